// What a stand-in engine needs of the operating system, in one place:
// loading a shared library the way the engine does on this platform, and
// the files that standard error is captured in. One implementation per platform,
// chosen by the build: platform_posix.cpp (dlopen; Linux) and
// platform_windows.cpp (LoadLibraryW, GetProcAddress; Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace osc::standin::platform {

// A loaded library and the addresses its image spans.
struct LoadedLibrary {
    void* handle = nullptr;
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// Loads the library at `path`, resolving everything now; throws
// std::runtime_error with the loader's own message when it cannot.
LoadedLibrary load_library(const std::string& path);
// The address of an exported function, or nullptr.
void* find_entry(void* handle, const char* name);
void unload_library(void* handle);

// Whether a file may be removed while it is open or loaded (POSIX: yes,
// Windows: no, so it is removed once closed).
extern const bool removes_open_files;

// A new empty file in the temporary folder, open for reading and writing
// in binary mode, named `stem` + something unique + `suffix`.
struct TempFile {
    int fd = -1;
    std::string path;
};
TempFile make_temp_file(const std::string& stem, const std::string& suffix);
void remove_file(const std::string& path);

// File descriptors of the C library (standard error is 2).
int duplicate(int fd);
void redirect(int from, int onto);
void close_file(int fd);
// The position of the next write through `fd`, or -1 where it has none.
long position(int fd);
// Reads up to `size` bytes at `offset` and leaves every descriptor of the
// file where it was; the count read, 0 at the end.
long read_at(int fd, char* buffer, std::size_t size, long offset);

}  // namespace osc::standin::platform
