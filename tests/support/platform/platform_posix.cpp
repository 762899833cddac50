// The stand-in's platform seam on Linux (see platform.h).
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform.h"

namespace osc::standin::platform {
namespace {

struct ImageSearch {
    const char* path;
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// Callback of dl_iterate_phdr: 0 moves on to the next loaded object, 1 ends the walk. The name
// must equal the path text given to dlopen, character for character.
int find_image(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<ImageSearch*>(data);
    if (info->dlpi_name == nullptr || std::string(info->dlpi_name) != search->path) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const std::uintptr_t from = info->dlpi_addr + segment.p_vaddr;
        const std::uintptr_t to = from + segment.p_memsz;
        // A begin of 0 means no segment was seen yet. The span includes gaps: segments 0x1000 to
        // 0x1500 and 0x3000 to 0x3800 give 0x1000 to 0x3800.
        if (search->begin == 0 || from < search->begin) search->begin = from;
        if (to > search->end) search->end = to;
    }
    return 1;
}

}  // namespace

LoadedLibrary load_library(const std::string& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(std::string("dlopen failed: ") + ::dlerror());
    // If no loaded object has this name, both addresses stay 0 and the load still counts as a
    // success.
    ImageSearch search{path.c_str()};
    ::dl_iterate_phdr(&find_image, &search);
    return {handle, search.begin, search.end};
}

void* find_entry(void* handle, const char* name) { return ::dlsym(handle, name); }

void unload_library(void* handle) { ::dlclose(handle); }

const bool removes_open_files = true;

TempFile make_temp_file(const std::string& stem, const std::string& suffix) {
    std::string path = (std::filesystem::temp_directory_path() / (stem + "XXXXXX" + suffix)).string();
    // mkstemps fills in the six X in place and needs the suffix length to find them.
    const int fd = ::mkstemps(path.data(), static_cast<int>(suffix.size()));
    if (fd < 0) throw std::runtime_error("cannot make a temporary file " + path);
    return {fd, path};
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

int duplicate(int fd) { return ::dup(fd); }
void redirect(int from, int onto) { ::dup2(from, onto); }
void close_file(int fd) { ::close(fd); }
long position(int fd) { return static_cast<long>(::lseek(fd, 0, SEEK_CUR)); }

long read_at(int fd, char* buffer, std::size_t size, long offset) {
    // pread takes its own offset, so the position that writes through the redirected descriptor
    // share does not move.
    return static_cast<long>(::pread(fd, buffer, size, offset));
}

}  // namespace osc::standin::platform
