// Registration of the class Osc and the life of its instances.
#include <memory>

#include "osc_node.h"
#include "shape.h"
#include "contain.h"
#include "values.h"

namespace osc::godot4 {
namespace {

using gdextension::api;
using gdextension::Interface;
using gdextension::report_error;
using gdextension::StringName;

// The names the engine knows the class and its base by, kept from
// registration to deinitialization: every new instance is tied to the
// class by name. They live on the heap, not in a static object: were the
// engine to end without deinitializing the library, the C++ runtime would
// otherwise destroy them at exit, through an engine already gone.
struct ClassNames {
    StringName osc{script::class_name};
    StringName base{script::base_class_name};
};
ClassNames* names = nullptr;

// The engine's ready notification prints the banner, once per node.
void notification(GDExtensionClassInstancePtr instance, int32_t what) {
    if (what != notification_ready || instance == nullptr) return;
    auto& node = *static_cast<OscNode*>(instance);
    const bool done = contain([&] {
        {
            // The storage outlives this block; the printing needs none of it.
            // A node being freed is never announced.
            const CallCount::InProgress in_progress(node.calls);
            if (in_progress.refused()) return;
            const std::lock_guard<std::mutex> hold(node.lock);
            if (node.announced) return;
            node.announced = true;
        }
        gdextension::print_line(script::banner);
    });
    if (!done) {
        report_error({tag, "printing the banner failed (check stderr for output)"}, "Osc::_notification",
                     OSC_HERE);  // report: gdextension.banner_failed
    }
}

// A Node from the engine, with a new OscNode as its instance.
GDExtensionObjectPtr create_instance(void* /*class_userdata*/) {
    if (names == nullptr) return nullptr;
    const Constructed made = construct_object<OscNode>(names->base.get(), names->osc.get());
    if (made.failed) {
        report_error({tag, "error constructing Osc: constructor panicked (check stderr for output)"},
                     "Osc::Osc", OSC_HERE);  // report: gdextension.constructor_failed
    }
    return made.object;
}

// The engine frees the node, perhaps while other threads are still inside
// its methods or about to call one (a typed call holds no lock of the
// engine's): the storage is retired once the calls in progress are out,
// and kept a while longer for the latecomers that the node refuses
// (calls_in_progress.h). 1024 nodes' storage is about 100 KiB.
Graveyard<OscNode, 1024> retired;

void dispose_node(void* node) { retired.take(static_cast<OscNode*>(node)); }

void free_instance(void* /*class_userdata*/, GDExtensionClassInstancePtr instance) {
    if (instance == nullptr) return;
    auto* node = static_cast<OscNode*>(instance);
    // False when the free comes from inside a call on the node (a script
    // the engine ran from that call): the call deletes it as it leaves.
    if (node->calls.retire(&dispose_node, node)) dispose_node(node);
}

}  // namespace

void register_enum_constants(GDExtensionConstStringNamePtr class_name, const char* enum_name,
                             const FixedText<48>* constant_names, std::size_t count) {
    const StringName name_of_enum(enum_name);
    for (std::size_t i = 0; i < count; ++i) {
        const StringName name(constant_names[i].c_str());
        api().classdb_register_extension_class_integer_constant(Interface::library(), class_name, name_of_enum.get(),
                                                                name.get(), static_cast<GDExtensionInt>(i),
                                                                /*is_bitfield=*/0);
    }
}

bool register_class() {
    if (!Interface::bind_builtins()) return false;
    delete names;
    names = new ClassNames;
    GDExtensionClassCreationInfo info{};
    info.is_virtual = 0;
    info.is_abstract = 0;
    info.notification_func = &notification;
    info.create_instance_func = &create_instance;
    info.free_instance_func = &free_instance;
    api().classdb_register_extension_class(Interface::library(), names->osc.get(),
                                           names->base.get(), &info);
    register_methods(names->osc.get());
    return true;
}

void unregister_class() {
    if (names == nullptr) return;
    // The names go whatever happens to the unregistering.
    const std::unique_ptr<ClassNames> kept(names);
    names = nullptr;
    api().classdb_unregister_extension_class(Interface::library(), kept->osc.get());
    // No call can reach a node now.
    retired.flush();
}

}  // namespace osc::godot4
