// The stand-in must lay the tables out as the engine does and must notice
// the faults the binding tests rely on it to notice.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "standin.h"

namespace osc::standin {
namespace {

using gdnative::EngineFunctions;
using gdnative::engine_function_count;
using gdnative::engine_function_names;

// The fields that open a table, gathered from their places in memory. This struct's own layout
// need not match the table's, since header_at copies field by field.
struct Header {
    std::uint32_t type;
    std::uint32_t major;
    std::uint32_t minor;
    const unsigned char* next;
};

// Reads a header at its documented offsets, not through our declarations.
Header header_at(const void* table) {
    const auto* base = static_cast<const unsigned char*>(table);
    Header h;
    std::memcpy(&h.type, base + 0, 4);
    std::memcpy(&h.major, base + 4, 4);
    std::memcpy(&h.minor, base + 8, 4);
    // The pointer starts at 16, not 12: three 4-byte fields end at 12 and an 8-byte pointer is
    // aligned to 8.
    std::memcpy(&h.next, base + 16, 8);
    return h;
}

// Reads the k-th function pointer of a table whose functions begin at `offset`. Pointers are taken
// to be 8 bytes: with offset 24, entry 2 is read at 24 + 8 * 2 = 40.
void* entry_at(const void* table, std::size_t offset, std::size_t k) {
    void* entry;
    std::memcpy(&entry, static_cast<const unsigned char*>(table) + offset + 8 * k, 8);
    return entry;
}

std::size_t index_of(std::string_view name) {
    for (std::size_t i = 0; i < engine_function_count; ++i) {
        if (engine_function_names[i] == name) return i;
    }
    // A misspelt name throws here, so a test cannot go on with the wrong entry.
    throw std::out_of_range(std::string(name));
}

// The default entry of an engine function, typed as our declarations say.
template <auto Member>
auto fake(std::string_view name) {
    EngineFunctions f{};
    void* entry = default_entry(index_of(name));
    // Copies the address into the member that has the right signature, which gives the caller a
    // typed function pointer. Nothing checks that `name` and `Member` are the same function, so a
    // caller must give both alike.
    std::memcpy(reinterpret_cast<unsigned char*>(&(f.*Member)), &entry, sizeof entry);
    return f.*Member;
}

// One chain of tables linked through `next`: the type of its head, and the version of each table
// in link order.
struct ChainExpectation {
    std::uint32_t type;
    std::vector<Version> versions;
};

// Follows the tables as a reader of raw memory would: the core chain first, then one chain per
// extension in the order of the extension array. Position 0 of the result is therefore core, and
// extension e is at e + 1.
std::vector<ChainExpectation> chains_of(const Tables& tables) {
    std::vector<ChainExpectation> chains;
    auto walk = [](const void* head) {
        ChainExpectation chain{header_at(head).type, {}};
        for (const void* t = head; t != nullptr; t = header_at(t).next) {
            chain.versions.push_back({header_at(t).major, header_at(t).minor});
        }
        return chain;
    };
    chains.push_back(walk(tables.core()));
    std::uint32_t count;
    const void* const* extensions;
    // Only the core head has these two fields: the extension count at 24 and the pointer to the
    // extension array at 32. They push its functions back to offset 40.
    std::memcpy(&count, reinterpret_cast<const unsigned char*>(tables.core()) + 24, 4);
    std::memcpy(&extensions, reinterpret_cast<const unsigned char*>(tables.core()) + 32, 8);
    for (std::uint32_t e = 0; e < count; ++e) chains.push_back(walk(extensions[e]));
    return chains;
}

// Order matters, both of the tables within a chain and, through the vector comparison in the
// tests, of the chains themselves.
bool operator==(const ChainExpectation& a, const ChainExpectation& b) {
    if (a.type != b.type || a.versions.size() != b.versions.size()) return false;
    for (std::size_t i = 0; i < a.versions.size(); ++i) {
        if (a.versions[i].major != b.versions[i].major || a.versions[i].minor != b.versions[i].minor) {
            return false;
        }
    }
    return true;
}

TEST(StandInLayout, ChainsOfEachEngineRelease) {
    const std::vector<ChainExpectation> v3_2_3 = {
        {0, {{1, 0}, {1, 1}, {1, 2}}}, {1, {{1, 0}, {1, 1}}}, {2, {{1, 0}}}, {3, {{1, 1}}},
        {4, {{1, 1}}},                 {5, {{0, 1}}},         {6, {{3, 1}, {3, 2}}},
    };
    std::vector<ChainExpectation> v3_5 = v3_2_3;
    // 3.5 keeps the 3.2.3 tables and lengthens two chains at their ends: core gains 1.3, and the
    // chain of type 4 gains 1.2.
    v3_5[0].versions.push_back({1, 3});
    v3_5[4].versions.push_back({1, 2});

    EXPECT_TRUE(chains_of(Tables(Layout::godot_3_2_3())) == v3_2_3);
    EXPECT_TRUE(chains_of(Tables(Layout::godot_3_5())) == v3_5);
}

TEST(StandInLayout, EntriesSitAtTheEnginesOffsets) {
    const Tables tables(Layout::godot_3_2_3());
    const void* core = tables.core();
    // Core 1.0: functions from offset 40, in the engine's order.
    EXPECT_EQ(entry_at(core, 40, 0), default_entry(0));
    // Index 743 is the last of core 1.0; the numbering runs on into core 1.1, whose first entry is
    // 744.
    EXPECT_EQ(entry_at(core, 40, 743), default_entry(743));
    // Every later table: functions from offset 24.
    const void* core_1_1 = header_at(core).next;
    EXPECT_EQ(entry_at(core_1_1, 24, 0), default_entry(744));
    const void* core_1_2 = header_at(core_1_1).next;
    // Entry 17 of core 1.2 has index 796, so that table starts at 796 - 17 = 779.
    EXPECT_EQ(entry_at(core_1_2, 24, 17), default_entry(796));

    const void* const* extensions;
    std::memcpy(&extensions, static_cast<const unsigned char*>(core) + 32, 8);
    // extensions[5] is the chain of type 6, because core is not in this array. Its second table is
    // version 3.2.
    const void* net_3_2 = header_at(extensions[5]).next;
    EXPECT_EQ(entry_at(net_3_2, 24, 2), default_entry(836));
}

TEST(StandInLayout, EveryEntryIsItsOwnFunction) {
    std::set<void*> distinct;
    // A trap knows its name only through its own function, so two entries with one address would
    // report the wrong name.
    for (std::size_t i = 0; i < engine_function_count; ++i) distinct.insert(default_entry(i));
    EXPECT_EQ(distinct.size(), engine_function_count);
    EXPECT_FALSE(distinct.contains(nullptr));
}

TEST(StandInLayout, DamageNamesWhatExists) {
    Layout layout = Layout::godot_3_2_3();
    // 3.2.3 has no core 1.3 table. Removing something absent throws, so a test cannot believe it
    // damaged a layout that it left whole.
    EXPECT_THROW(layout.remove("godot_gdnative_core_1_3_api_struct"), std::out_of_range);
    EXPECT_THROW(layout.clear_entry("godot_no_such_function"), std::out_of_range);
    EXPECT_NO_THROW(layout.clear_entry("godot_print").remove("godot_gdnative_ext_net_3_2_api_struct"));
    // The index over all functions also serves within the first core table, because its functions
    // are numbered from 0.
    EXPECT_EQ(layout.table("godot_gdnative_core_api_struct").entries[index_of("godot_print")], nullptr);
}

// ------------------------------------------------------------- accounting

TEST(StandInAccounting, NoticesMisusedStrings) {
    Engine engine;
    const auto make = fake<&EngineFunctions::godot_string_chars_to_utf8_with_len>(
        "godot_string_chars_to_utf8_with_len");
    const auto destroy = fake<&EngineFunctions::godot_string_destroy>("godot_string_destroy");

    // The length is passed in bytes, without a terminating zero: 4 for "kept".
    godot_string kept = make("kept", 4);
    godot_string twice = make("twice", 5);
    destroy(&twice);
    destroy(&twice);
    godot_string path;
    // Copies the handle, not the text, so the destroy below acts on the engine's own string. The
    // temporary Tables lives until the end of this statement.
    std::memcpy(&path, engine.init_options(Tables(Layout::godot_3_2_3())).active_library_path,
                sizeof path);
    destroy(&path);

    const std::vector<std::string> problems = engine.problems();
    // Stops the test unless there are exactly three problems, since the lines below index them.
    // Misuse comes first, in the order of the calls; strings still held come last, although "kept"
    // was made first.
    ASSERT_EQ(problems.size(), 3u) << ::testing::PrintToString(problems);
    EXPECT_NE(problems[0].find("godot_string_destroy on a string that is not live"), std::string::npos);
    EXPECT_NE(problems[1].find("does not own"), std::string::npos);
    EXPECT_EQ(problems[2], "library string still live: \"kept\"");
    // Comes after problems() was read, because the string had to be live there.
    destroy(&kept);
}

TEST(StandInAccounting, ReturnedArrayOutlivesTheLibrarysHandle) {
    Engine engine;
    const auto array_new = fake<&EngineFunctions::godot_pool_vector2_array_new>("godot_pool_vector2_array_new");
    const auto append = reinterpret_cast<godot_pool_vector2_array_append_function>(
        default_entry(index_of("godot_pool_vector2_array_append")));
    const auto array_destroy = fake<&EngineFunctions::godot_pool_vector2_array_destroy>("godot_pool_vector2_array_destroy");
    const auto wrap = fake<&EngineFunctions::godot_variant_new_pool_vector2_array>("godot_variant_new_pool_vector2_array");

    godot_pool_vector2_array array;
    array_new(&array);
    // Both numbers are exact in binary, so the checks below can compare floats for equality.
    const godot_vector2 frame{0.25f, -0.5f};
    append(&array, &frame);
    godot_variant value;
    wrap(&value, &array);
    // Ends only the library's handle. The variant holds its own reference to the array, so the
    // frame can still be read.
    array_destroy(&array);
    EXPECT_EQ(engine.live_library_values(), 2u);  // the value and its reference

    // Reads the contents before destroying the value, which leaves nothing live for problems() to
    // list.
    const Outcome outcome = engine.receive(value);
    ASSERT_EQ(outcome.type, 24);
    ASSERT_EQ(outcome.frames.size(), 1u);
    EXPECT_EQ(outcome.frames[0].x, 0.25f);
    EXPECT_EQ(outcome.frames[0].y, -0.5f);
    EXPECT_EQ(engine.problems(), std::vector<std::string>{});

    engine.receive(value);  // a second time: no longer live
    EXPECT_EQ(engine.problems(), std::vector<std::string>{"the library returned a value that is not live"});
}

TEST(StandInAccounting, TrapsNameTheirEntry) {
    Engine engine;
    // A trap takes no arguments and returns nothing, so it can be called through this type
    // whatever the entry's real signature is.
    reinterpret_cast<void (*)()>(default_entry(0))();
    reinterpret_cast<void (*)()>(default_entry(836))();
    EXPECT_EQ(engine.problems(),
              (std::vector<std::string>{"unexpected call of godot_color_new_rgba",
                                        "unexpected call of godot_net_bind_webrtc_data_channel"}));
}

TEST(StandInAccounting, ArgumentsAreTheEnginesOwn) {
    Engine engine;
    const auto destroy = fake<&EngineFunctions::godot_variant_destroy>("godot_variant_destroy");
    const auto get_type = fake<&EngineFunctions::godot_variant_get_type>("godot_variant_get_type");
    godot_variant argument = engine.of_type(24);
    // Reading an engine-owned value is allowed and adds no problem; only the destroy below does.
    EXPECT_EQ(get_type(&argument), 24);
    destroy(&argument);
    EXPECT_EQ(engine.problems(),
              std::vector<std::string>{"godot_variant_destroy of a value the library does not own"});
}

}  // namespace
}  // namespace osc::standin
