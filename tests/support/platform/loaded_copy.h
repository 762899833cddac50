// A built library loaded as an engine loads it on this platform (dlopen,
// LoadLibraryW: platform.h), for the stand-in engines of both Godot
// generations.
//
// Each LoadedCopy is a private copy of the file loaded under a new path, so
// it is a new load with fresh statics even in a process that loaded the
// library before (the libraries stay loaded once loaded).
#pragma once

#include <cstdint>
#include <string>

namespace osc::standin {

class LoadedCopy {
public:
    explicit LoadedCopy(const std::string& built_file);
    ~LoadedCopy();
    LoadedCopy(const LoadedCopy&) = delete;
    LoadedCopy& operator=(const LoadedCopy&) = delete;

    // The address of an exported function; throws std::runtime_error when
    // the library does not export it.
    void* entry(const char* name) const;

    // The loaded image (its code and data), for tests that watch its heap.
    std::uintptr_t image_begin() const { return begin_; }
    std::uintptr_t image_end() const { return end_; }

private:
    void* handle_ = nullptr;
    std::uintptr_t begin_ = 0;
    std::uintptr_t end_ = 0;
    // The loaded copy, where it can only be removed after unloading.
    std::string copy_;
};

}  // namespace osc::standin
