// The engine's function tables as the stand-in lays them out in memory: a
// description (Layout) that a test damages in a line or two, and the bytes
// built from it (Tables), with the engine's exact header and offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gdnative_api.gen.h"
#include "gdnative_types.h"

namespace osc::standin {

using Version = godot_gdnative_api_version;

// API type numbers the engine writes into each table header.
namespace api_type {
inline constexpr std::uint32_t core = 0;
inline constexpr std::uint32_t nativescript = 1;
inline constexpr std::uint32_t pluginscript = 2;
inline constexpr std::uint32_t android = 3;
inline constexpr std::uint32_t arvr = 4;
inline constexpr std::uint32_t videodecoder = 5;
inline constexpr std::uint32_t net = 6;
}  // namespace api_type

// One table: its engine name, header and entries in the engine's order.
struct TableLayout {
    std::string name;
    std::uint32_t type = 0;
    Version version{};
    std::vector<void*> entries;
    std::vector<std::string> entry_names;
};

// The required table `index` (0..9, the library's order), filled with the
// stand-in's fakes and traps.
TableLayout required_table(std::size_t index);
// Tables the library does not require: Android 1.1 (3.2.3), and the core
// 1.3 and ARVR 1.2 tables that Godot 3.5 and 3.6 add. Entries are traps.
TableLayout android_table();
TableLayout core_1_3_table();
TableLayout arvr_1_2_table();

// The engine's offer: chains[0] is the core chain (its first table carries
// the extension list), the others are the extension chains in their order.
class Layout {
public:
    // core 1.0 -> 1.1 -> 1.2; nativescript 1.0 -> 1.1, pluginscript 1.0,
    // android 1.1, arvr 1.1, videodecoder 0.1, net 3.1 -> 3.2.
    static Layout godot_3_2_3();
    // The same plus core 1.3 after core 1.2 and arvr 1.2 after arvr 1.1.
    static Layout godot_3_5();

    std::vector<std::vector<TableLayout>> chains;

    // Damage. Each names a table or a function and throws std::out_of_range
    // when it is not in the layout, so a mistyped scenario cannot pass.
    TableLayout& table(std::string_view name);
    Layout& remove(std::string_view table_name);
    Layout& set_version(std::string_view table_name, Version version);
    // Puts `table` on the chain of `after`, right behind it.
    Layout& insert_after(std::string_view after, TableLayout table);
    Layout& add_chain(std::vector<TableLayout> chain);
    // Every entry of that name, in every table.
    Layout& clear_entry(std::string_view function);
    Layout& set_entry(std::string_view function, void* address);
};

// The bytes of a layout: header {u32 type; u32 major, minor; next} of 24
// bytes, the core head's u32 num_extensions @24 and extension list @32 with
// its functions @40, every other table's functions @24.
class Tables {
public:
    explicit Tables(const Layout& layout);
    const godot_gdnative_core_api_struct_head* core() const { return core_; }

private:
    std::vector<std::unique_ptr<std::uint64_t[]>> memory_;
    const godot_gdnative_core_api_struct_head* core_ = nullptr;
};

// The stand-in's function for each entry of osc::gdnative::EngineFunctions:
// a working fake for the functions the library calls, a trap for the rest.
void* default_entry(std::size_t index);

// Functions the stand-in fakes though the library never calls them, so our
// engine declarations leave them opaque; typed here for the stand-in.
using godot_pool_vector2_array_append_function = void (*)(godot_pool_vector2_array* self,
                                                          const godot_vector2* value);

}  // namespace osc::standin
