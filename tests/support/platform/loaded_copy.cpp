/*
 * Copies the built library to a fresh temporary path, loads that copy and holds its handle and
 * address range until destruction, which unloads the library before it removes any file still
 * left.
 */
#include "loaded_copy.h"

#include <filesystem>
#include <stdexcept>

#include "platform.h"

namespace osc::standin {

LoadedCopy::LoadedCopy(const std::string& built_file) {
    namespace fs = std::filesystem;
    const platform::TempFile copy =
        platform::make_temp_file("osc-load-", fs::path(built_file).extension().string());
    // Only the name is needed: the copy is written through the path, over the empty file.
    platform::close_file(copy.fd);
    fs::copy_file(built_file, copy.path, fs::copy_options::overwrite_existing);

    try {
        const platform::LoadedLibrary loaded = platform::load_library(copy.path);
        handle_ = loaded.handle;
        begin_ = loaded.begin;
        end_ = loaded.end;
    } catch (...) {
        // No destructor runs for an object whose constructor threw, so the copy is removed here.
        platform::remove_file(copy.path);
        throw;
    }
    if (platform::removes_open_files) {
        platform::remove_file(copy.path);
    } else {
        copy_ = copy.path;
    }
}

LoadedCopy::~LoadedCopy() {
    if (handle_ != nullptr) platform::unload_library(handle_);
    if (!copy_.empty()) platform::remove_file(copy_);
}

void* LoadedCopy::entry(const char* name) const {
    void* address = platform::find_entry(handle_, name);
    if (address == nullptr) throw std::runtime_error(std::string("the library lacks ") + name);
    return address;
}

}  // namespace osc::standin
