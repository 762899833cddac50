#include "library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace osc::standin {
namespace {

struct ImageSearch {
    const char* path;
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

int find_image(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<ImageSearch*>(data);
    if (info->dlpi_name == nullptr || std::string(info->dlpi_name) != search->path) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const std::uintptr_t from = info->dlpi_addr + segment.p_vaddr;
        const std::uintptr_t to = from + segment.p_memsz;
        if (search->begin == 0 || from < search->begin) search->begin = from;
        if (to > search->end) search->end = to;
    }
    return 1;
}

template <class Function>
Function entry(void* handle, const char* name) {
    void* address = ::dlsym(handle, name);
    if (address == nullptr) throw std::runtime_error(std::string("libosc.so lacks ") + name);
    return reinterpret_cast<Function>(address);
}

}  // namespace

Library::Library(const std::string& built_file) {
    namespace fs = std::filesystem;
    std::string copy = (fs::temp_directory_path() / "osc-load-XXXXXX.so").string();
    const int fd = ::mkstemps(copy.data(), 3);
    if (fd < 0) throw std::runtime_error("cannot make a copy of " + built_file);
    ::close(fd);
    fs::copy_file(built_file, copy, fs::copy_options::overwrite_existing);

    handle_ = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* error = handle_ ? nullptr : ::dlerror();
    if (handle_ != nullptr) {
        ImageSearch search{copy.c_str()};
        ::dl_iterate_phdr(&find_image, &search);
        begin_ = search.begin;
        end_ = search.end;
    }
    fs::remove(copy);
    if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen failed: ") + error);

    init_ = entry<decltype(init_)>(handle_, "godot_gdnative_init");
    nativescript_init_ = entry<decltype(nativescript_init_)>(handle_, "godot_nativescript_init");
    terminate_ = entry<decltype(terminate_)>(handle_, "godot_gdnative_terminate");
}

Library::~Library() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

}  // namespace osc::standin
