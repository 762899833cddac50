// The engine binding: the three exported entry points, the registration of
// the script class Osc, each instance's storage (InstanceCell) and the
// method entry functions that turn engine calls into oscillator calls.
//
// This layer calls the engine only through src/engine and the sound only
// through src/oscillator. Nothing raised in it ever reaches the engine: every
// entry point, method entry and the constructor run inside `contain`.
#pragma once

#include <cstdio>
#include <exception>
#include <span>
#include <stdexcept>
#include <string_view>

#include "engine/engine.h"

namespace osc::lib {

// Begins every message the binding sends for its own checks.
inline constexpr std::string_view tag = "osc_gdnative: ";
inline constexpr std::string_view class_name = "Osc";
inline constexpr std::string_view base_class_name = "Node";
// The README section on per-instance storage that refusals point to.
inline constexpr std::string_view storage_docs = "README.md, section \"Per-instance storage\"";

// A failure raised inside the library; its text goes to standard error
// before the boundary's fixed error line.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline void write_failure_text(const char* what) noexcept {
    std::fprintf(stderr, "osc: failure: %s\n", what);
    std::fflush(stderr);
}

// Runs `body`, stopping everything it raises; true when it finished.
template <class Body>
bool contain(Body&& body) noexcept {
    try {
        body();
        return true;
    } catch (const std::exception& failure) {
        write_failure_text(failure.what());
    } catch (...) {
        write_failure_text("unknown failure");
    }
    return false;
}

// Registers the class Osc with its constructor, destructor, type tag and
// methods; the hook of godot_nativescript_init.
void init(void* handle);

// The entry function of each method, in registration order.
struct MethodRegistration {
    const char* name;
    godot_variant (*entry)(godot_object*, void*, void*, int, godot_variant**);
};
std::span<const MethodRegistration> method_registrations();

// The name GDScript users know for an engine type code: "float", "int", ...
std::string_view variant_type_name(int code);

}  // namespace osc::lib
