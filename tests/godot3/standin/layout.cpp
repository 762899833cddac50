/*
 * Describes a set of engine function tables as plain data and then writes them out as raw memory
 * that a reader can walk like the real API structs. Factory functions fill each table with fakes
 * or traps, and the Layout methods look tables or entries up by name and alter them in place,
 * returning the layout so that calls chain. The Tables constructor then turns the finished layout
 * into linked blocks. It copies names, versions and addresses at that moment only, so changes to a
 * Layout must come before Tables is built from it.
 */
#include "layout.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "traps.h"

namespace osc::standin {
namespace {

using gdnative::engine_function_names;
using gdnative::required_tables;

constexpr std::size_t header_size = sizeof(godot_gdnative_api_struct);            // 24
constexpr std::size_t core_head_size = sizeof(godot_gdnative_core_api_struct_head);  // 40
// The constructor writes fields at fixed byte offsets, so a build where the structs have other
// sizes, such as one with 4-byte pointers, must stop here.
static_assert(header_size == 24 && core_head_size == 40);

// Address and name come from the same trap index, first + k, which keeps entries and entry_names
// parallel.
TableLayout trap_table(std::string name, std::uint32_t type, Version version, std::size_t first,
                     std::size_t count) {
    TableLayout table{std::move(name), type, version, {}, {}};
    for (std::size_t k = 0; k < count; ++k) {
        table.entries.push_back(trap_address(first + k));
        table.entry_names.emplace_back(trap_name(first + k));
    }
    return table;
}

// Returns the exception instead of throwing it, so the `throw` stays visible at the end of each
// caller that must return a reference.
std::out_of_range not_found(std::string_view what, std::string_view name) {
    return std::out_of_range("stand-in layout has no " + std::string(what) + " " +
                             std::string(name));
}

}  // namespace

TableLayout required_table(std::size_t index) {
    const gdnative::RequiredTable& wanted = required_tables[index];
    TableLayout table{wanted.name, wanted.type, wanted.version, {}, {}};
    for (std::size_t k = 0; k < wanted.count; ++k) {
        // wanted.first is where this table starts in the flat function list, so entry k of the
        // table is function first + k there.
        table.entries.push_back(default_entry(wanted.first + k));
        table.entry_names.emplace_back(engine_function_names[wanted.first + k]);
    }
    return table;
}

TableLayout android_table() {
    return trap_table("godot_gdnative_ext_android_api_struct", api_type::android, {1, 1},
                      android_first_trap, android_trap_count);
}

TableLayout core_1_3_table() {
    return trap_table("godot_gdnative_core_1_3_api_struct", api_type::core, {1, 3},
                      core_1_3_first_trap, core_1_3_trap_count);
}

TableLayout arvr_1_2_table() {
    return trap_table("godot_gdnative_ext_arvr_1_2_api_struct", api_type::arvr, {1, 2},
                      arvr_1_2_first_trap, arvr_1_2_trap_count);
}

Layout Layout::godot_3_2_3() {
    Layout layout;
    // Position matters: chains[c] becomes slot c - 1 of the extension list, so android at index 3
    // lands in slot 2.
    layout.chains = {
        {required_table(0), required_table(1), required_table(2)},  // core 1.0, 1.1, 1.2
        {required_table(3), required_table(4)},                     // nativescript 1.0, 1.1
        {required_table(5)},                                        // pluginscript 1.0
        {android_table()},                                          // android 1.1
        {required_table(6)},                                        // arvr 1.1
        {required_table(7)},                                        // videodecoder 0.1
        {required_table(8), required_table(9)},                     // net 3.1, 3.2
    };
    return layout;
}

Layout Layout::godot_3_5() {
    // Both additions extend existing chains, so the extension count stays at 6 as in 3.2.3.
    Layout layout = godot_3_2_3();
    layout.insert_after("godot_gdnative_core_1_2_api_struct", core_1_3_table());
    layout.insert_after("godot_gdnative_ext_arvr_api_struct", arvr_1_2_table());
    return layout;
}

// The reference points into a chain's vector, so a later insert_after or remove on that chain can
// invalidate it.
TableLayout& Layout::table(std::string_view name) {
    for (auto& chain : chains) {
        for (auto& table : chain) {
            if (table.name == name) return table;
        }
    }
    throw not_found("table", name);
}

Layout& Layout::remove(std::string_view table_name) {
    for (auto& chain : chains) {
        for (auto it = chain.begin(); it != chain.end(); ++it) {
            if (it->name == table_name) {
                chain.erase(it);
                // Returning at once matters, because erase invalidates the loop's iterators. Only
                // the first table of that name goes.
                return *this;
            }
        }
    }
    throw not_found("table", table_name);
}

Layout& Layout::set_version(std::string_view table_name, Version version) {
    table(table_name).version = version;
    return *this;
}

Layout& Layout::insert_after(std::string_view after, TableLayout added) {
    for (auto& chain : chains) {
        for (auto it = chain.begin(); it != chain.end(); ++it) {
            if (it->name == after) {
                chain.insert(it + 1, std::move(added));
                return *this;
            }
        }
    }
    throw not_found("table", after);
}

// An empty chain is accepted and still takes a slot in the extension list, with a null head.
Layout& Layout::add_chain(std::vector<TableLayout> chain) {
    chains.push_back(std::move(chain));
    return *this;
}

Layout& Layout::clear_entry(std::string_view function) { return set_entry(function, nullptr); }

// Keeps going after a match because several tables may hold the same function name. It relies on
// entries being at least as long as entry_names.
Layout& Layout::set_entry(std::string_view function, void* address) {
    bool found = false;
    for (auto& chain : chains) {
        for (auto& table : chain) {
            for (std::size_t k = 0; k < table.entry_names.size(); ++k) {
                if (table.entry_names[k] == function) {
                    table.entries[k] = address;
                    found = true;
                }
            }
        }
    }
    if (!found) throw not_found("function", function);
    return *this;
}

Tables::Tables(const Layout& layout) {
    // Whichever table stands first in chains[0] gets the larger core head, so that chain needs at
    // least one table.
    if (layout.chains.empty() || layout.chains[0].empty()) {
        throw std::invalid_argument("stand-in layout without a core head");
    }
    // Built back to front, so each table's `next` is known when it is written.
    std::vector<const godot_gdnative_api_struct*> heads(layout.chains.size(), nullptr);
    auto build = [this](const TableLayout& table, bool core_head, const void* next) {
        const std::size_t offset = core_head ? core_head_size : header_size;
        const std::size_t bytes = offset + table.entries.size() * sizeof(void*);
        // Rounds up to whole 8-byte words, which also aligns the pointers: a plain table with 3
        // entries takes 24 + 24 = 48 bytes, or 6 words. make_unique zeroes them, so padding and
        // unwritten fields read as 0. Growing memory_ moves only the owning pointers, so block
        // addresses already handed out stay valid.
        memory_.push_back(std::make_unique<std::uint64_t[]>((bytes + 7) / 8));
        auto* base = reinterpret_cast<unsigned char*>(memory_.back().get());
        std::memcpy(base + 0, &table.type, 4);
        std::memcpy(base + 4, &table.version.major, 4);
        std::memcpy(base + 8, &table.version.minor, 4);
        std::memcpy(base + 16, &next, 8);
        for (std::size_t k = 0; k < table.entries.size(); ++k) {
            std::memcpy(base + offset + k * sizeof(void*), &table.entries[k], sizeof(void*));
        }
        return base;
    };
    // The test runs before the decrement, so 7 chains give c = 6 down to 1 and leave the core
    // chain for later.
    for (std::size_t c = layout.chains.size(); c-- > 1;) {
        const void* next = nullptr;
        const auto& chain = layout.chains[c];
        for (std::size_t t = chain.size(); t-- > 0;) next = build(chain[t], false, next);
        heads[c] = static_cast<const godot_gdnative_api_struct*>(next);
    }

    // The core head lists the extension chains' heads.
    const std::size_t extension_count = layout.chains.size() - 1;
    // The extra word leaves a null after the last head and gives the list a real word even with no
    // extensions.
    memory_.push_back(std::make_unique<std::uint64_t[]>(extension_count + 1));
    auto* extensions = reinterpret_cast<const godot_gdnative_api_struct**>(memory_.back().get());
    for (std::size_t e = 0; e < extension_count; ++e) extensions[e] = heads[e + 1];

    const auto& core = layout.chains[0];
    const void* next = nullptr;
    // Stops at t = 1: three core tables build 2, then 1, and the head follows separately with its
    // wider offset.
    for (std::size_t t = core.size(); t-- > 1;) next = build(core[t], false, next);
    unsigned char* head = build(core[0], true, next);
    const auto count = static_cast<std::uint32_t>(extension_count);
    // These fields fill the gap between the 24-byte header and the functions at 40, which build
    // left zeroed.
    std::memcpy(head + 24, &count, 4);
    std::memcpy(head + 32, &extensions, 8);
    // Points into memory_, so it is valid only as long as the blocks this object owns.
    core_ = reinterpret_cast<const godot_gdnative_core_api_struct_head*>(head);
}

}  // namespace osc::standin
