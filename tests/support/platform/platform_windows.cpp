// The stand-in's platform seam on Windows (see platform.h): the engine
// loads a GDNative or GDExtension library with LoadLibraryW and finds its
// entry points with GetProcAddress. A loaded or open file cannot be removed, and the
// descriptors of one file share one position.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "platform.h"

namespace osc::standin::platform {
namespace {

std::string last_error_text() {
    const DWORD code = ::GetLastError();
    char* text = nullptr;
    ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = "error " + std::to_string(code) + (text ? std::string(": ") + text : "");
    if (text != nullptr) ::LocalFree(text);
    return message;
}

// Whether the process `id` is still running.
bool running(DWORD id) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr) return false;
    DWORD code = 0;
    const bool alive = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return alive;
}

}  // namespace

LoadedLibrary load_library(const std::string& path) {
    const std::wstring wide = std::filesystem::path(path).wstring();
    HMODULE module = ::LoadLibraryW(wide.c_str());
    if (module == nullptr) throw std::runtime_error("LoadLibraryW failed: " + last_error_text());
    // The image begins at the module handle; its headers give its size.
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return {module, base, base + nt->OptionalHeader.SizeOfImage};
}

void* find_entry(void* handle, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name));
}

void unload_library(void* handle) { ::FreeLibrary(static_cast<HMODULE>(handle)); }

const bool removes_open_files = false;

TempFile make_temp_file(const std::string& stem, const std::string& suffix) {
    static std::mt19937_64 random{std::random_device{}() ^ ::GetCurrentProcessId()};
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    // A loaded copy of the library cannot be removed, and it stays loaded
    // until its process ends (the library pins itself). So each file names
    // the process that made it, and the files of processes that have ended
    // are removed here.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(stem) || !name.ends_with(suffix)) continue;
        const auto owner = std::strtoul(name.c_str() + stem.size(), nullptr, 10);
        if (owner != 0 && !running(static_cast<DWORD>(owner))) {
            std::filesystem::remove(entry.path(), ignored);
        }
    }
    const std::string owner = std::to_string(::GetCurrentProcessId()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path path =
            folder / (stem + owner + std::to_string(random() % 1000000000) + suffix);
        const int fd = ::_wopen(path.wstring().c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY,
                                _S_IREAD | _S_IWRITE);
        if (fd >= 0) return {fd, path.string()};
    }
    throw std::runtime_error("cannot make a temporary file in " + folder.string());
}

void remove_file(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

int duplicate(int fd) { return ::_dup(fd); }
void redirect(int from, int onto) { ::_dup2(from, onto); }
void close_file(int fd) { ::_close(fd); }
long position(int fd) { return static_cast<long>(::_lseeki64(fd, 0, SEEK_CUR)); }

long read_at(int fd, char* buffer, std::size_t size, long offset) {
    const __int64 saved = ::_lseeki64(fd, 0, SEEK_CUR);
    if (saved < 0 || ::_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    const int n = ::_read(fd, buffer, static_cast<unsigned>(size));
    ::_lseeki64(fd, saved, SEEK_SET);
    return n;
}

}  // namespace osc::standin::platform
