// The enums of Osc as the engine knows them, made from the core's tables
// (shapes.h, modes.h) by engine_enum.h, and how a property of either is
// described to the engine, after the engine's own enum properties: an int
// whose class name is the enum, with an enum hint.
//
//   Osc.Shape  SHAPE_SINE, SHAPE_SQUARE, ... (the numbers of the core's
//              Waveform); the node's selector methods, one for each shape
//   Osc.Mode   MODE_STEP, MODE_CYCLE (the numbers of the core's Mode)
//
// Osc.shape and Osc.mode, and the same properties of every other class of
// the library (AudioStreamOsc), take them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "binder.h"
#include "engine_enum.h"
#include "fixed_text.h"
#include "modes.h"
#include "oscillator.h"
#include "shapes.h"

namespace osc::godot4 {

namespace shape {

// Registered on the class Osc under this name; a property or argument of
// the enum names it as Osc.Shape (the binder's tag of the enum).
inline constexpr const char* enum_name = "Shape";
struct Enum {
    static constexpr const char* class_name = "Osc.Shape";
};

inline constexpr auto words = enum_words(shapes, "SHAPE_", Enum::class_name, "shape");
inline constexpr bind::Hint hint{gdextension::PROPERTY_HINT_ENUM, words.hint_string.c_str()};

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
    refuse_enum_value(words, "shape", value, function, declared);
}

// The enum's constants, on the class `class_name`.
inline void register_enum(GDExtensionConstStringNamePtr class_name) {
    register_enum_constants(class_name, enum_name, words.constant_names.data(), shape_count);
}

}  // namespace shape

namespace mode {

inline constexpr const char* enum_name = "Mode";
struct Enum {
    static constexpr const char* class_name = "Osc.Mode";
};

inline constexpr auto words = enum_words(modes, "MODE_", Enum::class_name, "mode");
inline constexpr bind::Hint hint{gdextension::PROPERTY_HINT_ENUM, words.hint_string.c_str()};

inline constexpr std::int64_t number(Mode m) { return static_cast<std::int64_t>(m); }

inline std::optional<Mode> mode_of(std::int64_t value) {
    if (value < 0 || value >= static_cast<std::int64_t>(mode_count)) return std::nullopt;
    return modes[static_cast<std::size_t>(value)].mode;
}

inline void refuse(std::int64_t value, const char* function, SourcePosition declared) {
    refuse_enum_value(words, "mode", value, function, declared);
}

inline void register_enum(GDExtensionConstStringNamePtr class_name) {
    register_enum_constants(class_name, enum_name, words.constant_names.data(), mode_count);
}

}  // namespace mode

}  // namespace osc::godot4
