// The storage of our classes' instances: an engine object of the base
// class, made by the engine, with an instance of ours tied to it.
#pragma once

#include <memory>
#include <utility>

#include "contain.h"
#include "interface.h"

namespace osc::godot4 {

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

}  // namespace osc::godot4
