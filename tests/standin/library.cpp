/*
 * Loads a private temporary copy of a built library, finds its three entry points, and unloads it
 * on destruction.
 */
#include "library.h"

#include <filesystem>
#include <stdexcept>

#include "platform.h"

namespace osc::standin {
namespace {

template <class Function>
Function entry(void* handle, const char* name) {
    void* address = platform::find_entry(handle, name);
    // Fails at load, by name, rather than at a later call through null.
    if (address == nullptr) throw std::runtime_error(std::string("the library lacks ") + name);
    return reinterpret_cast<Function>(address);
}

}  // namespace

Library::Library(const std::string& built_file) {
    namespace fs = std::filesystem;
    const platform::TempFile copy =
        platform::make_temp_file("osc-load-", fs::path(built_file).extension().string());
    // Only the path is needed; the copy then overwrites the empty file.
    platform::close_file(copy.fd);
    fs::copy_file(built_file, copy.path, fs::copy_options::overwrite_existing);

    try {
        const platform::LoadedLibrary loaded = platform::load_library(copy.path);
        handle_ = loaded.handle;
        begin_ = loaded.begin;
        end_ = loaded.end;
    } catch (...) {
        // A constructor that throws gets no destructor call, so the copy is removed here.
        platform::remove_file(copy.path);
        throw;
    }
    if (platform::removes_open_files) {
        platform::remove_file(copy.path);
    } else {
        // Where a loaded file cannot be removed, the path is kept for the destructor.
        copy_ = copy.path;
    }

    init_ = entry<decltype(init_)>(handle_, "godot_gdnative_init");
    nativescript_init_ = entry<decltype(nativescript_init_)>(handle_, "godot_nativescript_init");
    terminate_ = entry<decltype(terminate_)>(handle_, "godot_gdnative_terminate");
}

Library::~Library() {
    // Unloading comes first, since the file may be held until then.
    if (handle_ != nullptr) platform::unload_library(handle_);
    if (!copy_.empty()) platform::remove_file(copy_);
}

}  // namespace osc::standin
