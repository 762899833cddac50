// The enum Osc.Shape: the four wave shapes as the engine knows them, the
// constants Osc.SHAPE_SINE to Osc.SHAPE_SAWTOOTH (0 to 3, the numbers of
// the oscillator's Waveform), and how a property of that type is described
// to the engine (Osc.shape, and any other class of this library whose
// property holds a shape), after the engine's own enum properties:
// an int whose class_name is the enum, with an enum hint.
#pragma once

#include <cstdint>
#include <optional>

#include "oscillator.h"

namespace osc::godot4::shape {

// Registered on the class Osc under this name; a property or argument of
// the enum names it as Osc.Shape.
inline constexpr const char* enum_name = "Shape";
inline constexpr const char* class_name = "Osc.Shape";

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

static_assert(static_cast<int>(Waveform::Sine) == 0 && static_cast<int>(Waveform::Square) == 1 &&
              static_cast<int>(Waveform::Triangle) == 2 && static_cast<int>(Waveform::Sawtooth) == 3);

// Of the engine's PropertyHint and PropertyUsageFlags.
inline constexpr std::uint32_t property_hint_none = 0;
inline constexpr std::uint32_t property_hint_range = 1;
inline constexpr std::uint32_t property_hint_enum = 2;
inline constexpr std::uint32_t property_usage_default = 6;
inline constexpr std::uint32_t property_usage_class_is_enum = 65536;
// How an enum property, argument or return value is used: shown, stored,
// and typed as the enum.
inline constexpr std::uint32_t enum_usage = property_usage_default | property_usage_class_is_enum;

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

}  // namespace osc::godot4::shape
