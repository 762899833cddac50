// The built library (libosc.so, libosc.dll), loaded as the engine loads it
// on this platform (loaded_copy.h), reached only through its three exported
// entry points.
//
// Each Library is a fresh load with fresh statics (EngineApi unbound, no
// is_class bind looked up yet) even in a process that loaded the library
// before.
#pragma once

#include <cstdint>
#include <string>

#include "gdnative_types.h"
#include "loaded_copy.h"

namespace osc::standin {

class Library {
public:
    explicit Library(const std::string& built_file);
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void init(godot_gdnative_init_options* options) const { init_(options); }
    void nativescript_init(void* handle) const { nativescript_init_(handle); }
    void terminate(godot_gdnative_terminate_options* options) const { terminate_(options); }
    // The entry point itself, to call after this Library has let go of the
    // file (the library must still be there).
    void (*nativescript_init_entry() const)(void*) { return nativescript_init_; }

    // The loaded image (its code and data), for tests that watch its heap.
    std::uintptr_t image_begin() const { return copy_.image_begin(); }
    std::uintptr_t image_end() const { return copy_.image_end(); }

private:
    LoadedCopy copy_;
    void (*init_)(godot_gdnative_init_options*) = nullptr;
    void (*nativescript_init_)(void*) = nullptr;
    void (*terminate_)(godot_gdnative_terminate_options*) = nullptr;
};

}  // namespace osc::standin
