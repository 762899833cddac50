/*
 * Loads the built library through LoadedCopy and keeps its exported entry points as typed pointers
 * for the header's inline calls.
 */
#include "library.h"

namespace osc::standin {

Library::Library(const std::string& built_file) : copy_(built_file) {
    init_ = reinterpret_cast<decltype(init_)>(copy_.entry("godot_gdnative_init"));
    nativescript_init_ =
        reinterpret_cast<decltype(nativescript_init_)>(copy_.entry("godot_nativescript_init"));
    terminate_ = reinterpret_cast<decltype(terminate_)>(copy_.entry("godot_gdnative_terminate"));
}

}  // namespace osc::standin
