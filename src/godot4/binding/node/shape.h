// The enum Osc.Shape: the four wave shapes as the engine knows them, the
// constants Osc.SHAPE_SINE to Osc.SHAPE_SAWTOOTH (0 to 3, the numbers of
// the oscillator's Waveform), and how a property of that type is described
// to the engine (Osc.shape, and any other class of this library whose
// property holds a shape), after the engine's own enum properties:
// an int whose class_name is the enum, with an enum hint.
#pragma once

#include <cstdint>
#include <optional>

#include "binder.h"
#include "decimal.h"
#include "oscillator.h"

namespace osc::godot4::shape {

// Registered on the class Osc under this name; a property or argument of
// the enum names it as Osc.Shape (the binder's tag of the enum).
inline constexpr const char* enum_name = "Shape";
struct Enum {
    static constexpr const char* class_name = "Osc.Shape";
};

struct Constant {
    const char* name;
    Waveform waveform;
};
inline constexpr Constant constants[] = {
    {"SHAPE_SINE", Waveform::Sine},
    {"SHAPE_SQUARE", Waveform::Square},
    {"SHAPE_TRIANGLE", Waveform::Triangle},
    {"SHAPE_SAWTOOTH", Waveform::Sawtooth},
};
// The inspector's names of the constants, in their order.
inline constexpr const char* hint_string = "Sine,Square,Triangle,Sawtooth";
inline constexpr bind::Hint hint{gdextension::PROPERTY_HINT_ENUM, hint_string};

static_assert(static_cast<int>(Waveform::Sine) == 0 && static_cast<int>(Waveform::Square) == 1 &&
              static_cast<int>(Waveform::Triangle) == 2 && static_cast<int>(Waveform::Sawtooth) == 3);

// The refusal of a number that is no shape reads, after the binding's tag:
// refusal_words[0] NUMBER refusal_words[1]. The same words for every class
// whose property holds a shape.
inline constexpr const char* refusal_words[] = {
    "cannot set the shape to ",
    ": an Osc.Shape is SHAPE_SINE (0), SHAPE_SQUARE (1), SHAPE_TRIANGLE (2) or SHAPE_SAWTOOTH (3); "
    "the shape stays as it was",
};

inline constexpr std::int64_t number(Waveform waveform) { return static_cast<std::int64_t>(waveform); }

// The shape numbered `value`; none for a number that is no shape.
inline std::optional<Waveform> waveform_of(std::int64_t value) {
    for (const Constant& c : constants) {
        if (number(c.waveform) == value) return c.waveform;
    }
    return std::nullopt;
}

// The one line refusing `value`, which is no shape, reported as the
// method `function` declared at `declared`.
inline void refuse(std::int64_t value, const char* function, SourcePosition declared) {
    gdextension::report_error({tag, refusal_words[0], Decimal(value).text(), refusal_words[1]}, function, declared);
}

// The enum's constants, on the class `class_name`.
void register_enum(GDExtensionConstStringNamePtr class_name);

}  // namespace osc::godot4::shape
