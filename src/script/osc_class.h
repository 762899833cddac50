// The class Osc as every engine binding registers it: its names, the script
// methods with their parameters, the frame ceiling, the banner, and the
// words both bindings use when they refuse a block. Each binding maps this
// onto its own engine's registration, values and error lines.
//
// src/script is shared by the Godot 3 (src/godot3) and Godot 4 (src/godot4)
// bindings; it builds on the oscillator core and, like it, knows no engine.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "oscillator.h"
#include "shapes.h"

namespace osc::script {

inline constexpr const char* class_name = "Osc";
inline constexpr const char* base_class_name = "Node";

// The banner every node prints once, as it first becomes ready: the line
// scripts and players have always seen from this class, so it stays.
inline constexpr std::string_view banner = "DAS IST TARVELON.";

// One block is never larger than this (2^24 frames, 128 MiB): Godot 3.2
// crashes instead of failing when it cannot get the storage for a large
// array, so a larger block is refused before the engine is asked for any.
inline constexpr std::int64_t max_block_frames = std::int64_t{1} << 24;

// The refusal of a block above the ceiling reads, after the binding's tag:
// ceiling_words[0] COUNT ceiling_words[1] LIMIT ceiling_words[2].
inline constexpr std::string_view ceiling_words[] = {
    "cannot make a block of ",
    " frames: one block holds at most ",
    " frames; render longer sounds in several blocks: the phase carries on",
};

// The kind of value a parameter takes: a float (the oscillator computes in
// single precision) or a count of frames.
enum class ValueType { Float, Int };

struct Parameter {
    const char* name;
    ValueType type;
    // A count of frames: more than this many are refused before the engine
    // is asked for storage.
    std::int64_t most_frames = INT64_MAX;
};

// What a script method does with the node's oscillator.
enum class Operation { Sine, Square, Triangle, Sawtooth, SetSampleRate, Frames };

struct Method {
    const char* name;
    Operation operation;
    std::span<const Parameter> parameters;
};

inline constexpr Parameter set_sample_rate_parameters[] = {
    {"sample_rate", ValueType::Float},
};
inline constexpr Parameter frames_parameters[] = {
    {"frequency", ValueType::Float},
    {"duration", ValueType::Int, max_block_frames},
    {"bend_factor", ValueType::Float},
};

// The selectors take their names from the table of shapes. The Godot 3
// class keeps these four, its users' games were written against them: the
// table's later rows (the noise) have no Method and no Operation here, so a
// Godot 3 node can neither select nor play them. The Godot 4 node binds one
// selector for every row itself.
inline constexpr Method sine{shapes[0].name, Operation::Sine, {}};
inline constexpr Method square{shapes[1].name, Operation::Square, {}};
inline constexpr Method triangle{shapes[2].name, Operation::Triangle, {}};
inline constexpr Method sawtooth{shapes[3].name, Operation::Sawtooth, {}};
static_assert(shapes[0].waveform == Waveform::Sine && shapes[1].waveform == Waveform::Square &&
              shapes[2].waveform == Waveform::Triangle && shapes[3].waveform == Waveform::Sawtooth);
inline constexpr Method set_sample_rate{"set_sample_rate", Operation::SetSampleRate,
                                        set_sample_rate_parameters};
// Returns the next `duration` frames as the engine's array of Vector2.
inline constexpr Method frames{"frames", Operation::Frames, frames_parameters};

// The six in registration order (the banner is each engine's own affair: a
// `_ready` method in Godot 3, the ready notification in Godot 4).
inline constexpr const Method* methods[] = {&sine,     &square,          &triangle,
                                            &sawtooth, &set_sample_rate, &frames};

// Runs one of the five methods that change a setting; the phase carries on.
inline void change_setting(Operation operation, Osc& osc, float value) {
    switch (operation) {
    case Operation::Sine: osc.sine(); break;
    case Operation::Square: osc.square(); break;
    case Operation::Triangle: osc.triangle(); break;
    case Operation::Sawtooth: osc.sawtooth(); break;
    case Operation::SetSampleRate: osc.set_sample_rate(value); break;
    case Operation::Frames: break;
    }
}

}  // namespace osc::script
