// The script class Osc as the engine sees it: its names, its registration
// (the hook of godot_nativescript_init) and the entry function of each
// script method.
//
// src/godot3/binding is the Godot 3 binding layer: it calls the engine only
// through src/godot3/api and the sound only through src/oscillator, and
// takes the class's names and methods from src/script; none of those knows
// of it (the build gives each layer only its own headers and those of the
// layers it may call).
#pragma once

#include <span>
#include <string_view>

#include "engine.h"
#include "osc_class.h"

namespace osc::godot3 {

using script::base_class_name;
using script::class_name;
using script::Parameter;

// Begins every message the binding sends for its own checks.
inline constexpr std::string_view tag = "osc_gdnative: ";
// The section of the Godot 3 docs on per-instance storage that refusals
// point to.
inline constexpr std::string_view storage_docs = "docs/godot3.md, section \"Per-instance storage\"";

// Registers the class Osc with its constructor, destructor, type tag and
// methods.
void init(void* handle);

// A script method as registration needs it, in registration order.
struct MethodRegistration {
    const char* name;
    godot_variant (*entry)(godot_object*, void*, void*, int, godot_variant**);
    std::span<const Parameter> parameters;
};
std::span<const MethodRegistration> method_registrations();

}  // namespace osc::godot3
