// The built library shows the engine its three entry points and nothing
// else, read from the file itself: the ELF dynamic symbol table of
// libosc.so (x86-64, arm64), the PE export table of libosc.dll. The formats
// are read here byte by byte, so the same test runs on every target.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "files.h"

namespace {

using Bytes = std::string;
using osc::test_support::read_file;

// A little-endian unsigned field of `size` bytes at `offset`.
std::uint64_t field(const Bytes& bytes, std::size_t offset, std::size_t size) {
    if (offset > bytes.size() || size > bytes.size() - offset) throw std::out_of_range("file cut short");
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

std::string text_at(const Bytes& bytes, std::size_t offset) {
    if (offset >= bytes.size()) throw std::out_of_range("name outside the file");
    const char* begin = bytes.data() + offset;
    return std::string(begin, strnlen(begin, bytes.size() - offset));
}

// ELF64: the names of the symbols the file defines for other objects to use
// (global or weak, not undefined), from its SHT_DYNSYM section.
std::set<std::string> elf_exports(const Bytes& bytes) {
    constexpr std::uint32_t sht_dynsym = 11;
    constexpr std::size_t symbol_size = 24;
    const std::uint64_t section_table = field(bytes, 0x28, 8);
    const std::uint64_t section_size = field(bytes, 0x3a, 2);
    const std::uint64_t section_count = field(bytes, 0x3c, 2);
    std::set<std::string> names;
    for (std::uint64_t i = 0; i < section_count; ++i) {
        const std::size_t section = section_table + i * section_size;
        if (field(bytes, section + 4, 4) != sht_dynsym) continue;
        const std::uint64_t link = field(bytes, section + 40, 4);
        const std::uint64_t strings = field(bytes, section_table + link * section_size + 24, 8);
        const std::uint64_t offset = field(bytes, section + 24, 8);
        const std::uint64_t size = field(bytes, section + 32, 8);
        for (std::uint64_t k = 0; k < size / symbol_size; ++k) {
            const std::size_t symbol = offset + k * symbol_size;
            const std::uint64_t binding = field(bytes, symbol + 4, 1) >> 4;  // STB_LOCAL 0
            const std::uint64_t section_index = field(bytes, symbol + 6, 2);  // SHN_UNDEF 0
            if (section_index == 0 || binding == 0) continue;
            names.insert(text_at(bytes, strings + field(bytes, symbol, 4)));
        }
    }
    return names;
}

// PE32+: the names in the export directory (optional header data directory
// 0), and the number of exports, named or by ordinal only.
struct PeExports {
    std::set<std::string> names;
    std::uint64_t functions = 0;
};

PeExports pe_exports(const Bytes& bytes) {
    const std::uint64_t pe = field(bytes, 0x3c, 4);
    if (field(bytes, pe, 4) != 0x00004550) throw std::runtime_error("no PE signature");
    const std::uint64_t section_count = field(bytes, pe + 6, 2);
    const std::uint64_t optional_size = field(bytes, pe + 20, 2);
    const std::size_t optional = pe + 24;
    if (field(bytes, optional, 2) != 0x20b) throw std::runtime_error("not PE32+");
    const std::uint64_t export_rva = field(bytes, optional + 112, 4);
    const std::size_t sections = optional + optional_size;
    // A relative virtual address as an offset into the file.
    auto file_offset = [&](std::uint64_t rva) -> std::size_t {
        for (std::uint64_t i = 0; i < section_count; ++i) {
            const std::size_t section = sections + i * 40;
            const std::uint64_t address = field(bytes, section + 12, 4);
            const std::uint64_t raw_size = field(bytes, section + 16, 4);
            if (rva >= address && rva < address + raw_size) return rva - address + field(bytes, section + 20, 4);
        }
        throw std::out_of_range("address outside every section");
    };
    PeExports exports;
    if (export_rva == 0) return exports;
    const std::size_t directory = file_offset(export_rva);
    exports.functions = field(bytes, directory + 20, 4);
    const std::uint64_t name_count = field(bytes, directory + 24, 4);
    const std::size_t names = file_offset(field(bytes, directory + 32, 4));
    for (std::uint64_t i = 0; i < name_count; ++i) {
        exports.names.insert(text_at(bytes, file_offset(field(bytes, names + 4 * i, 4))));
    }
    return exports;
}

const std::set<std::string> entry_points{"godot_gdnative_init", "godot_gdnative_terminate",
                                         "godot_nativescript_init"};

TEST(Exports, ExactlyTheThreeEntryPoints) {
    const Bytes bytes = read_file(OSC_LIBRARY_FILE);
    ASSERT_GT(bytes.size(), 0x40u);
    if (std::memcmp(bytes.data(), "\x7f" "ELF", 4) == 0) {
        ASSERT_EQ(bytes[4], 2) << "not a 64-bit ELF file";
        ASSERT_EQ(bytes[5], 1) << "not a little-endian ELF file";
        EXPECT_EQ(elf_exports(bytes), entry_points);
    } else {
        ASSERT_EQ(std::memcmp(bytes.data(), "MZ", 2), 0) << "neither ELF nor PE";
        const PeExports exports = pe_exports(bytes);
        EXPECT_EQ(exports.names, entry_points);
        EXPECT_EQ(exports.functions, entry_points.size()) << "exports by ordinal only";
    }
}

}  // namespace
