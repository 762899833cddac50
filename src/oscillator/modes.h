// The table of the oscillator's modes, one row each in Mode's order, as
// shapes.h is for the shapes: every list of them a binding shows is made
// from it.
#pragma once

#include <cstddef>
#include <iterator>

#include "oscillator.h"

namespace osc {

struct ModeRow {
    Mode mode;
    // Lower case; upper case, the engine's constant (MODE_STEP).
    const char* name;
    // The inspector's name: what the mode sounds like.
    const char* title;
};

inline constexpr ModeRow modes[] = {
    {Mode::Step, "step", "Step (the 1.x sound)"},
    {Mode::Cycle, "cycle", "Cycle (plain shapes)"},
};
inline constexpr std::size_t mode_count = std::size(modes);

constexpr bool modes_in_order() {
    for (std::size_t i = 0; i < mode_count; ++i) {
        if (static_cast<std::size_t>(modes[i].mode) != i) return false;
    }
    return true;
}
static_assert(modes_in_order(), "the table of modes follows Mode's numbers");

}  // namespace osc
