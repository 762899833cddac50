// Loads the class references (class_references.h) into the editor's help.
#include "class_references.h"
#include "osc_node.h"
#include "stream.h"

namespace osc::godot4 {
namespace {

// Engines before 4.3 have no way to take a class reference; the classes
// work the same.
void load(const char* reference) {
    const auto load = gdextension::api().editor_help_load_xml_from_utf8_chars;
    if (load != nullptr) load(reference);
}

}  // namespace

void register_class_reference() { load(doc_classes::Osc); }

void register_stream_class_reference() {
    load(doc_classes::AudioStreamOsc);
    load(doc_classes::AudioStreamPlaybackOsc);
}

}  // namespace osc::godot4
