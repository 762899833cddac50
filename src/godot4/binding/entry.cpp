// The one function the engine finds by name (the .gdextension's
// entry_symbol), and the initialization callbacks it hands back. Each runs
// the library's own work inside `contain`, so nothing raised reaches the
// engine.
#include "osc_node.h"
#include "contain.h"
#include "stay_loaded.h"
#include "stream.h"

namespace osc::godot4 {
namespace {

using gdextension::Interface;

// Classes are registered at the scene level; the editor level only adds
// the class reference to the editor's help.
void initialize(void* /*userdata*/, GDExtensionInitializationLevel level) {
    if (!Interface::is_loaded()) return;
    if (level == GDEXTENSION_INITIALIZATION_SCENE) {
        if (!contain([] { register_class(); })) {
            gdextension::report_error({tag, "registering the class Osc failed (check stderr for output)"},
                                      "initialize", OSC_HERE);  // report: gdextension.register_failed
        }
        if (!contain([] { register_stream_classes(); })) {
            gdextension::report_error({tag, "registering the class AudioStreamOsc failed (check stderr for output)"},
                                      "initialize", OSC_HERE);  // report: stream.register_failed
        }
    } else if (level == GDEXTENSION_INITIALIZATION_EDITOR) {
        if (!contain([] {
                register_class_reference();
                register_stream_class_reference();
            })) {
            gdextension::report_error({tag, "loading the class reference failed (check stderr for output)"},
                                      "initialize", OSC_HERE);  // report: gdextension.reference_failed
        }
    }
}

void deinitialize(void* /*userdata*/, GDExtensionInitializationLevel level) {
    if (!Interface::is_loaded() || level != GDEXTENSION_INITIALIZATION_SCENE) return;
    if (!contain([] { unregister_stream_classes(); })) {
        gdextension::report_error({tag, "unregistering the class AudioStreamOsc failed (check stderr for output)"},
                                  "deinitialize", OSC_HERE);  // report: stream.unregister_failed
    }
    if (!contain([] { unregister_class(); })) {
        gdextension::report_error({tag, "unregistering the class Osc failed (check stderr for output)"},
                                  "deinitialize", OSC_HERE);  // report: gdextension.unregister_failed
    }
    Interface::clear();
}

}  // namespace
}  // namespace osc::godot4

extern "C" {
[[gnu::visibility("default")]] GDExtensionBool osc_library_init(
    GDExtensionInterfaceGetProcAddress get_proc_address, GDExtensionClassLibraryPtr library,
    GDExtensionInitialization* initialization);
}

GDExtensionBool osc_library_init(GDExtensionInterfaceGetProcAddress get_proc_address,
                                 GDExtensionClassLibraryPtr library,
                                 GDExtensionInitialization* initialization) {
    osc::platform::stay_loaded();
    if (initialization == nullptr) return 0;
    if (!osc::gdextension::Interface::load(get_proc_address, library)) return 0;
    initialization->minimum_initialization_level = GDEXTENSION_INITIALIZATION_SCENE;
    initialization->userdata = nullptr;
    initialization->initialize = &osc::godot4::initialize;
    initialization->deinitialize = &osc::godot4::deinitialize;
    return 1;
}
