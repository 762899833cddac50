// The script class Osc as the engine sees it: its names, its registration
// (the hook of godot_nativescript_init) and the entry function of each
// script method.
//
// src/lib is the binding layer: it calls the engine only through src/engine
// and the sound only through src/oscillator, and neither of those knows of
// it (the build gives each layer only its own headers and those of the
// layers it may call).
#pragma once

#include <climits>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine.h"

namespace osc::lib {

inline constexpr const char* class_name = "Osc";
inline constexpr const char* base_class_name = "Node";
// The README section on per-instance storage that refusals point to.
inline constexpr std::string_view storage_docs = "README.md, section \"Per-instance storage\"";

// Registers the class Osc with its constructor, destructor, type tag and
// methods.
void init(void* handle);

// How a script argument is converted: only an engine real, narrowed to a
// float, or only an engine integer, cut to 32 bits.
enum class ArgumentType { F32, I32 };

struct Parameter {
    const char* name;
    ArgumentType type;
    // A count of frames: more than this many are refused before the engine
    // is asked for storage.
    std::int32_t most_frames = INT32_MAX;
};

// A script method as registration needs it, in registration order.
struct MethodRegistration {
    const char* name;
    godot_variant (*entry)(godot_object*, void*, void*, int, godot_variant**);
    std::span<const Parameter> parameters;
};
std::span<const MethodRegistration> method_registrations();

}  // namespace osc::lib
