// The table of the wave shapes: one row each, in Waveform's order. Every
// list of the shapes a binding shows (the selector methods, the enum's
// constants, the inspector's names, the text that refuses a number that is
// no shape) is made from it. A new shape is a Waveform, its row here and
// its samples (generate_sample, oscillator.h).
#pragma once

#include <cstddef>
#include <iterator>

#include "oscillator.h"

namespace osc {

struct ShapeRow {
    Waveform waveform;
    // Lower case: the name of the method that selects it; upper case, the
    // engine's constant (SHAPE_SINE).
    const char* name;
    // The inspector's name.
    const char* title;
};

inline constexpr ShapeRow shapes[] = {
    {Waveform::Sine, "sine", "Sine"},
    {Waveform::Square, "square", "Square"},
    {Waveform::Triangle, "triangle", "Triangle"},
    {Waveform::Sawtooth, "sawtooth", "Sawtooth"},
    {Waveform::Noise, "noise", "Noise"},
};
inline constexpr std::size_t shape_count = std::size(shapes);

// Row i is the shape numbered i.
constexpr bool shapes_in_order() {
    for (std::size_t i = 0; i < shape_count; ++i) {
        if (static_cast<std::size_t>(shapes[i].waveform) != i) return false;
    }
    return true;
}
static_assert(shapes_in_order(), "the table of shapes follows Waveform's numbers");

}  // namespace osc
