// The class Osc as Godot 4 sees it: an extension class on Node, registered
// at the scene level, its instances' storage and its script methods.
//
// src/godot4/binding is the Godot 4 binding layer: it calls the engine only
// through src/godot4/api and the sound only through src/oscillator, and
// takes the class's names and methods from src/script; none of those knows
// of it (the build gives each layer only its own headers and those of the
// layers it may call).
#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "calls_in_progress.h"
#include "contain.h"
#include "interface.h"
#include "osc_class.h"

namespace osc::godot4 {

// Begins every message the binding sends for its own checks.
inline constexpr std::string_view tag = "osc_gdextension: ";

// The storage of one Osc node, the instance pointer the engine hands back
// with every call. Calls may come from any thread; each holds the lock for
// as long as it reads or changes the oscillator, so concurrent calls on
// one node take turns. Every call, from its first look at the storage to
// its last, is counted in `calls`; free_instance refuses the calls that
// come after it has begun, waits for those in progress to finish, and
// retires the storage (calls_in_progress.h).
struct Voice {
    CallCount calls;
    std::mutex lock;
    Osc osc;
    // The banner is printed once, when the node first becomes ready.
    bool announced = false;
};

// Runs the whole of a method's work inside `contain`: nothing raised
// reaches the engine, which sees one line naming the method (`function`,
// declared at `declared`) instead.
template <class Body>
void guarded(const char* function, SourcePosition declared, Body&& body) {
    if (!contain(body)) {
        gdextension::report_error({tag, "method panicked (check stderr for output)"}, function, declared);
    }
}

// The one line of a call refused because its node is being freed: the
// call does nothing and returns what a refused call returns (an empty
// block, nothing set).
inline void refuse_while_freed(std::string_view method, const char* function, SourcePosition declared) {
    gdextension::report_error({tag, "Osc.", method, "() was called while the node is being freed: the call is refused"},
                              function, declared);
}

// A variant call's count, checked as the engine checks those of its own
// methods: false, with the call error saying why, when it is not `wanted`.
inline bool count_accepted(GDExtensionInt count, GDExtensionInt wanted, GDExtensionCallError& error) {
    if (count == wanted) return true;
    error.error = count < wanted ? GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS : GDEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS;
    error.expected = static_cast<int32_t>(wanted);
    return false;
}

// An engine object of the class `base`, made by the engine, with a new
// Instance of ours as the instance of our class `class_name`: what a
// class's create_instance (or a method that makes an object) hands the
// engine. `object` is null when the engine made none, and when ours could
// not be made (running out of memory refuses the object instead of ending
// the game): `failed` then says so, for the caller's error line, and the
// engine's object is destroyed again.
struct Constructed {
    GDExtensionObjectPtr object = nullptr;
    bool failed = false;
};
template <class Instance, class... Arguments>
Constructed construct_object(GDExtensionConstStringNamePtr base, GDExtensionConstStringNamePtr class_name,
                             Arguments&&... arguments) {
    const auto& engine = gdextension::api();
    GDExtensionObjectPtr object = engine.classdb_construct_object(base);
    if (object == nullptr) return {};
    const bool done = contain([&] {
        auto instance = std::make_unique<Instance>(std::forward<Arguments>(arguments)...);
        engine.object_set_instance(object, class_name, instance.get());
        instance.release();
    });
    if (done) return {object, false};
    engine.object_destroy(object);
    return {nullptr, true};
}

// The engine's ready notification for nodes (Node.NOTIFICATION_READY).
inline constexpr int notification_ready = 13;

// Registers the class, its methods and (in the editor) its class
// reference; false, after saying why, when the engine lacks what it takes.
bool register_class();
// Loads the class reference into the editor's help, where the engine can.
void register_class_reference();
// Takes the class away again and lets go of the names it kept.
void unregister_class();

// The methods' registration records, for register_class.
void register_methods(GDExtensionConstStringNamePtr class_name);
// The properties shape and sample_rate, their accessors and the enum
// Shape (properties.cpp), after the methods.
void register_properties(GDExtensionConstStringNamePtr class_name);

}  // namespace osc::godot4
