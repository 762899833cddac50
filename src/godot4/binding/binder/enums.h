// The enums of Osc as the engine knows them, made from the core's tables
// (shapes.h, modes.h, noise_colors.h) by engine_enum.h, how a property of either is
// described to the engine, after the engine's own enum properties (an int
// whose class name is the enum, with an enum hint), and the one check of a
// number set as either, which every class's setter makes.
//
//   Osc.Shape  SHAPE_SINE, SHAPE_SQUARE, ... (the numbers of the core's
//              Waveform); the node's selector methods, one for each shape
//   Osc.Mode   MODE_STEP, MODE_CYCLE (the numbers of the core's Mode)
//   Osc.NoiseColor  NOISE_COLOR_WHITE, NOISE_COLOR_PINK, NOISE_COLOR_BROWN
//              (the numbers of the core's NoiseColor)
//
// Osc.shape and Osc.mode, and the same properties of every other class of
// the library (AudioStreamOsc), take them; AudioStreamOsc.noise_color takes
// Osc.NoiseColor.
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
#include "noise_colors.h"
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

using Value = bind::EnumValue<Enum>;

// The shape a setter was given; none, after the one line that refuses it,
// for a number that is no shape (the shape then stays as it was).
inline std::optional<Waveform> accepted(const bind::Site& site, Value value) {
    const std::optional<Waveform> waveform = waveform_of(value.value);
    if (!waveform) refuse(value.value, site.function, site.declared);
    return waveform;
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

using Value = bind::EnumValue<Enum>;

// The mode a setter was given, as for the shape.
inline std::optional<Mode> accepted(const bind::Site& site, Value value) {
    const std::optional<Mode> next = mode_of(value.value);
    if (!next) refuse(value.value, site.function, site.declared);
    return next;
}

}  // namespace mode

namespace noise_color {

inline constexpr const char* enum_name = "NoiseColor";
struct Enum {
    static constexpr const char* class_name = "Osc.NoiseColor";
};

inline constexpr auto words = enum_words(noise_colors, "NOISE_COLOR_", Enum::class_name, "noise colour");
inline constexpr bind::Hint hint{gdextension::PROPERTY_HINT_ENUM, words.hint_string.c_str()};

inline constexpr std::int64_t number(NoiseColor c) { return static_cast<std::int64_t>(c); }

inline std::optional<NoiseColor> color_of(std::int64_t value) {
    if (value < 0 || value >= static_cast<std::int64_t>(noise_color_count)) return std::nullopt;
    return noise_colors[static_cast<std::size_t>(value)].color;
}

inline void refuse(std::int64_t value, const char* function, SourcePosition declared) {
    refuse_enum_value(words, "noise colour", value, function, declared);
}

inline void register_enum(GDExtensionConstStringNamePtr class_name) {
    register_enum_constants(class_name, enum_name, words.constant_names.data(), noise_color_count);
}

using Value = bind::EnumValue<Enum>;

// The colour a setter was given, as for the shape.
inline std::optional<NoiseColor> accepted(const bind::Site& site, Value value) {
    const std::optional<NoiseColor> next = color_of(value.value);
    if (!next) refuse(value.value, site.function, site.declared);
    return next;
}

}  // namespace noise_color

}  // namespace osc::godot4
