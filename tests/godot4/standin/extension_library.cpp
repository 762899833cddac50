#include "extension_library.h"

namespace osc::standin4 {

// entry_symbol of addons-godot4/osc/osc.gdextension.
ExtensionLibrary::ExtensionLibrary(const std::string& built_file)
    : copy_(built_file),
      init_(reinterpret_cast<GDExtensionInitializationFunction>(copy_.entry("osc_library_init"))) {}

}  // namespace osc::standin4
