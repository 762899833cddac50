// Preloaded before the AddressSanitizer runtime into a real Godot 4 engine
// that runs a sanitized library (tests/CMakeLists.txt, OSC_SANITIZE=address):
// Godot 4 opens extensions with RTLD_DEEPBIND, which the sanitizer refuses
// (a deep-bound library would call the C library's malloc, not the
// sanitizer's). This dlopen comes first in the search order and hands the
// call to the next one, the sanitizer's, without that flag. Built without
// the sanitizer, and never part of a release.
#include <dlfcn.h>

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
    using Open = void* (*)(const char*, int);
    // Looked up each time (the engine opens a few libraries): no guarded
    // static, so the shim needs nothing of the C++ runtime.
    const auto next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    if (next == nullptr) return nullptr;
    return next(file, mode & ~RTLD_DEEPBIND);
}
