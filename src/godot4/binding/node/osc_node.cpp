// Registration of the class Osc and the life of its instances.
#include <memory>

#include "classes.h"
#include "osc_node.h"
#include "contain.h"
#include "values.h"

namespace osc::godot4 {
namespace {

using gdextension::api;
using gdextension::Interface;
using gdextension::report_error;
using gdextension::StringName;

ExtensionClass<> node_class;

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
    if (!node_class.registered()) return nullptr;
    const Constructed made = construct_object<OscNode>(node_class.base(), node_class.name());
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
// (calls_in_progress.h). 1024 nodes' storage is about 400 KiB (each
// oscillator carries the voice a crossfade fades from).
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

bool register_class() {
    if (!Interface::bind_builtins()) return false;
    node_class.register_class(script::class_name, script::base_class_name,
                              ClassHooks{.create = &create_instance, .free = &free_instance, .notification = &notification});
    register_methods(node_class.name());
    return true;
}

void unregister_class() {
    if (!node_class.registered()) return;
    node_class.unregister_class(AfterUnregistering::ForgetVirtuals);
    // No call can reach a node now.
    retired.flush();
}

}  // namespace osc::godot4
