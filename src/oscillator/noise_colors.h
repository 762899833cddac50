// The table of the noise's colours, one row each in NoiseColor's order, as
// shapes.h is for the shapes: every list of them a binding shows is made
// from it.
#pragma once

#include <cstddef>
#include <iterator>

#include "oscillator.h"

namespace osc {

struct NoiseColorRow {
    NoiseColor color;
    // Lower case; upper case, the engine's constant (NOISE_COLOR_PINK).
    const char* name;
    // The inspector's name: how its power falls.
    const char* title;
};

inline constexpr NoiseColorRow noise_colors[] = {
    {NoiseColor::White, "white", "White"},
    {NoiseColor::Pink, "pink", "Pink (-3 dB/octave)"},
    {NoiseColor::Brown, "brown", "Brown (-6 dB/octave)"},
};
inline constexpr std::size_t noise_color_count = std::size(noise_colors);

constexpr bool noise_colors_in_order() {
    for (std::size_t i = 0; i < noise_color_count; ++i) {
        if (static_cast<std::size_t>(noise_colors[i].color) != i) return false;
    }
    return true;
}
static_assert(noise_colors_in_order(), "the table of noise colours follows NoiseColor's numbers");

}  // namespace osc
