// The built library shows the engine its three entry points and nothing
// else: read from the ELF dynamic symbol table of the file itself.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<char> read_file(const char* path) {
    // A file that can't be opened yields an empty vector, not an error; the size check in the test
    // catches that.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class T>
T read_at(const std::vector<char>& bytes, std::size_t offset) {
    T value;
    if (offset + sizeof value > bytes.size()) throw std::out_of_range("ELF file cut short");
    // Copied rather than cast, since an offset in the file need not be aligned for T; T must be
    // trivially copyable.
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Names of the symbols the file defines for other objects to use.
std::set<std::string> defined_dynamic_symbols(const std::vector<char>& bytes) {
    const auto header = read_at<Elf64_Ehdr>(bytes, 0);
    std::set<std::string> names;
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const auto section = read_at<Elf64_Shdr>(bytes, header.e_shoff + i * header.e_shentsize);
        if (section.sh_type != SHT_DYNSYM) continue;
        // For a symbol table, sh_link is the index of the section holding its names, and st_name
        // is an offset into that section.
        const auto strings = read_at<Elf64_Shdr>(bytes, header.e_shoff + section.sh_link * header.e_shentsize);
        // A 240-byte table of 24-byte entries gives k from 0 to 9.
        for (std::size_t k = 0; k < section.sh_size / sizeof(Elf64_Sym); ++k) {
            const auto symbol = read_at<Elf64_Sym>(bytes, section.sh_offset + k * sizeof(Elf64_Sym));
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined symbols are imports. Weak definitions pass this filter, so an exported
            // weak symbol fails the test too.
            if (symbol.st_shndx == SHN_UNDEF || binding == STB_LOCAL) continue;
            names.insert(bytes.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

TEST(Exports, ExactlyTheThreeEntryPoints) {
    const std::vector<char> bytes = read_file(OSC_LIBRARY_FILE);
    // Both ASSERTs end the test early, before the header fields are used as offsets.
    ASSERT_GT(bytes.size(), sizeof(Elf64_Ehdr));
    ASSERT_EQ(std::memcmp(bytes.data(), ELFMAG, SELFMAG), 0);
    EXPECT_EQ(defined_dynamic_symbols(bytes),
              (std::set<std::string>{"godot_gdnative_init", "godot_gdnative_terminate",
                                     "godot_nativescript_init"}));
}

}  // namespace
