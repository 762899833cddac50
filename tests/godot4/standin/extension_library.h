// The built Godot 4 library (libosc.so, libosc.dll of osc_godot4), loaded
// as the engine loads a GDExtension on this platform (loaded_copy.h) and
// reached only through the entry symbol its osc.gdextension names.
//
// Each ExtensionLibrary is a fresh load with fresh statics (the interface
// unbound, no class names kept) even in a process that loaded the library
// before.
#pragma once

#include <string>

#include "gdextension_interface.gen.h"
#include "loaded_copy.h"

namespace osc::standin4 {

class ExtensionLibrary {
public:
    explicit ExtensionLibrary(const std::string& built_file);

    GDExtensionBool init(GDExtensionInterfaceGetProcAddress get_proc_address,
                         GDExtensionClassLibraryPtr library,
                         GDExtensionInitialization* initialization) const {
        return init_(get_proc_address, library, initialization);
    }

private:
    standin::LoadedCopy copy_;
    GDExtensionInitializationFunction init_ = nullptr;
};

}  // namespace osc::standin4
