// The enum Osc.Shape: the wave shapes as the engine knows them, all made
// from the core's table of shapes (shapes.h): the constants SHAPE_SINE and
// on (the numbers of the oscillator's Waveform), the inspector's names, the
// refusal of a number that is no shape, the node's selectors; and how a
// property of that type is described
// to the engine (Osc.shape, and any other class of this library whose
// property holds a shape), after the engine's own enum properties:
// an int whose class_name is the enum, with an enum hint.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "binder.h"
#include "decimal.h"
#include "fixed_text.h"
#include "oscillator.h"
#include "shapes.h"

namespace osc::godot4::shape {

// Registered on the class Osc under this name; a property or argument of
// the enum names it as Osc.Shape (the binder's tag of the enum).
inline constexpr const char* enum_name = "Shape";
struct Enum {
    static constexpr const char* class_name = "Osc.Shape";
};

// The constants' names, SHAPE_ and the shape's name in capitals, in the
// table's order (shapes.h).
inline constexpr auto constant_names = [] {
    std::array<FixedText<48>, shape_count> names{};
    for (std::size_t i = 0; i < shape_count; ++i) names[i].append("SHAPE_").append_upper(shapes[i].name);
    return names;
}();

// The inspector's names of the constants, in their order: "Sine,Square,...".
inline constexpr auto hint_string = [] {
    FixedText<256> text;
    for (std::size_t i = 0; i < shape_count; ++i) {
        if (i > 0) text.append(",");
        text.append(shapes[i].title);
    }
    return text;
}();
inline constexpr bind::Hint hint{gdextension::PROPERTY_HINT_ENUM, hint_string.c_str()};

// The refusal of a number that is no shape reads, after the binding's tag:
// refusal_words[0] NUMBER refusal_words[1], where the second lists every
// constant with its number ("SHAPE_SINE (0), ... or SHAPE_SAWTOOTH (3)").
// The same words for every class whose property holds a shape.
inline constexpr auto refusal_list = [] {
    FixedText<512> text;
    text.append(": an Osc.Shape is ");
    for (std::size_t i = 0; i < shape_count; ++i) {
        if (i > 0) text.append(i + 1 == shape_count ? " or " : ", ");
        text.append(constant_names[i].view()).append(" (").append_number(i).append(")");
    }
    text.append("; the shape stays as it was");
    return text;
}();
inline constexpr std::string_view refusal_words[] = {"cannot set the shape to ", refusal_list.view()};

// The node's selector of each shape, Osc::sine and so on: the function text
// of its error lines, and (after "::") its name.
inline constexpr auto selector_functions = [] {
    std::array<FixedText<48>, shape_count> functions{};
    for (std::size_t i = 0; i < shape_count; ++i) functions[i].append("Osc::").append(shapes[i].name);
    return functions;
}();

inline constexpr std::int64_t number(Waveform waveform) { return static_cast<std::int64_t>(waveform); }

// The shape numbered `value`; none for a number that is no shape.
inline std::optional<Waveform> waveform_of(std::int64_t value) {
    if (value < 0 || value >= static_cast<std::int64_t>(shape_count)) return std::nullopt;
    return shapes[static_cast<std::size_t>(value)].waveform;
}

// The one line refusing `value`, which is no shape, reported as the
// method `function` declared at `declared`.
inline void refuse(std::int64_t value, const char* function, SourcePosition declared) {
    gdextension::report_error({tag, refusal_words[0], Decimal(value).text(), refusal_words[1]}, function, declared);
}

// The enum's constants, on the class `class_name`.
void register_enum(GDExtensionConstStringNamePtr class_name);

}  // namespace osc::godot4::shape
