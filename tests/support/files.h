// A file's bytes, as the tests read a built library, a tool's output or a
// committed file whole.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace osc::test_support {

// Every byte of the file at `path`, unchanged; empty if it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace osc::test_support
