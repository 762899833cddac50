// The table of the wave shapes: one row each, in Waveform's order. The
// Godot 4 library makes every list of the shapes it shows from it (the
// selector methods, the constants of Osc.Shape, the inspector's names, the
// text that refuses a number that is no shape), and osc-render its --shape
// names; the Godot 3 class names its four selectors after the first four
// rows (src/script/osc_class.h) and never shows a later one.
//
// A new shape takes, besides its row here:
// - a Waveform after Noise (the numbers are the engine's constants, which
//   scenes store: none may move) and a selector on Osc;
// - its samples in oscillator.h: the step rule's in generate_sample, and
//   the cycle mode's in cycle_sample<W> as a branch of its own (a shape
//   with none plays the last branch, the sawtooth's), branch-free as the
//   others are so that the chunk loops stay vectorized (tests/core checks
//   them); a shape that is no function of the phase needs a path of its
//   own, as the noise has (fill_noise_frames, and each test for
//   Waveform::Noise in oscillator.cpp and in the Godot 4 mix);
// - its row in the tables of the cycle mode's chunk loops (kernels() in
//   chunks.h; oscillator.cpp's static_assert fails without it);
// - a case in each switch on the shape: the run-time cycle_sample, the two
//   of oscillator.cpp that pick the cycle mode's chunk loop, osc-render's
//   select_shape, two in tests/core/cycle_mode_test.cpp. -Wswitch names
//   them all (CI builds with -Werror); without its case, the cycle mode
//   leaves the shape's frames unwritten and generate_sample gives 0;
// - the Godot 4 class reference: its selector and its constant documented
//   in src/godot4/binding/doc_classes/Osc.xml; and osc-render's usage text,
//   which lists the shapes;
// - the tests that name the shapes: noise_test.cpp's static_assert on this
//   table's length, and those of what the Godot 4 library registers
//   (tests/godot4: binding, engine, editor) and of osc-render's texts, fail
//   until they name it; those that go through the shapes cover it only
//   once it is in their lists: kShapes of tests/core/cycle_mode_test.cpp,
//   the shapes of tests/core/vector_path_test.cpp,
//   the grids of tests/platforms/digest_test.cpp (with the shape's lines
//   in digests.txt and compare_digests.py's lists), osc_render_test.cpp's
//   select_shape, the engine's model of the step rule
//   (tests/engine/osc_reference.py) and the benchmarks.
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
