// Loading and unloading libosc.so: the binding of the engine's tables, its
// reports when the engine falls short, and the three entry points' hooks.
#include <functional>

#include "scenario.h"

namespace osc::binding_test {
namespace {

using standin::Version;

constexpr const char* godot4_refusal =
    "GodotEngine v4.* is not yet supported. See "
    "https://docs.godotengine.org/en/stable/tutorials/scripting/gdextension/what_is_gdextension.html";

constexpr const char* entry_file = "src/godot3/binding/entry_points.cpp";

// Searches the source for the marker, so the expected position follows the declaration when code
// above it is added or removed.
int entry_line() { return line_holding(entry_file, "OSC_HERE"); }

struct Mismatch {
    // The table type as decimal text, such as "6" for the net tables or "0" for core.
    std::string what;
    Version want;
    Version have;
};

// One offer of tables and its expected outcome. The defaulted members let a row stop early: a row
// that ends after binds expects no report, and a refused row with both lists empty expects
// silence. The layout is a function, so it is built only when its case runs.
struct BindCase {
    const char* name;
    std::function<Layout()> layout;
    bool binds;
    std::vector<std::string> loading_errors = {};
    std::vector<Mismatch> mismatches = {};
    // Changes the init options before the call; left empty when the row uses them as they come.
    std::function<void(godot_gdnative_init_options&)> options = {};
};

const std::vector<BindCase> bind_cases = {
    {"the 3.2.3 layout", [] { return Layout::godot_3_2_3(); }, true},
    {"the 3.5 layout, core 1.3 after 1.2 and arvr 1.2", [] { return Layout::godot_3_5(); }, true},
    {"a null entry in a table the library does not require",
     [] {
         // The second hole is in core 1.3: that table may stand on the chain without its functions
         // being needed.
         return Layout::godot_3_5()
             .clear_entry("godot_android_get_env")
             .clear_entry("godot_gdnative_core_1_3_api_struct[0]");
     },
     true},
    {"core 1.3 without core 1.2",
     [] { return Layout::godot_3_5().remove("godot_gdnative_core_1_2_api_struct"); }, false,
     {godot4_refusal}},
    {"core 1.3 without 1.2 is refused before any table is located",
     [] {
         // Three faults at once, of which only the refusal may be reported. A search for tables
         // would have named type 6, and a check of entries would have named godot_print.
         return Layout::godot_3_5()
             .remove("godot_gdnative_core_1_2_api_struct")
             .remove("godot_gdnative_ext_net_api_struct")
             .clear_entry("godot_print");
     },
     false, {godot4_refusal}},
    {"net 3.1 without net 3.2",
     [] { return Layout::godot_3_2_3().remove("godot_gdnative_ext_net_3_2_api_struct"); }, false, {},
     {{"6", {3, 2}, {3, 1}}}},
    {"no net extension",
     [] {
         // Both net tables have to go to get this error. With net 3.1 left in place, as in the row
         // before, the same search ends in a version mismatch.
         return Layout::godot_3_2_3()
             .remove("godot_gdnative_ext_net_api_struct")
             .remove("godot_gdnative_ext_net_3_2_api_struct");
     },
     false, {"Couldn't find API struct with type 6"}},
    {"no pluginscript extension",
     [] { return Layout::godot_3_2_3().remove("godot_gdnative_ext_pluginscript_api_struct"); }, false,
     {"Couldn't find API struct with type 2"}},
    {"no core 1.0: the head is core 1.1",
     [] { return Layout::godot_3_2_3().remove("godot_gdnative_core_api_struct"); }, false, {},
     {{"0", {1, 0}, {1, 2}}}},
    {"nativescript 1.1 of another version",
     [] { return Layout::godot_3_2_3().set_version("godot_gdnative_ext_nativescript_1_1_api_struct", {1, 5}); },
     false, {}, {{"1", {1, 1}, {1, 5}}}},
    {"core 1.2 of another version: the last of three mismatches is named",
     [] { return Layout::godot_3_2_3().set_version("godot_gdnative_core_1_2_api_struct", {1, 7}); },
     false, {}, {{"0", {1, 2}, {1, 7}}}},
    {"two other net versions on one chain: the later is named",
     [] {
         // The net chain becomes 3.1, 3.3, 3.4. Each of them replaces the one noted before while
         // 3.2 is sought, so 3.4 is reported.
         Layout layout = Layout::godot_3_2_3().set_version("godot_gdnative_ext_net_3_2_api_struct", {3, 3});
         standin::TableLayout net_3_4 = standin::required_table(9);
         net_3_4.name = "net 3.4";
         net_3_4.version = {3, 4};
         return layout.insert_after("godot_gdnative_ext_net_3_2_api_struct", net_3_4);
     },
     false, {}, {{"6", {3, 2}, {3, 4}}}},
    {"a mismatch on a later extension chain replaces an earlier one",
     [] {
         // Net 3.1 stays on the first chain and is met first, but 3.0 on the added chain comes
         // later and is the one reported, though 3.1 is closer to 3.2.
         standin::TableLayout net_3_0 = standin::required_table(8);
         net_3_0.name = "net 3.0";
         net_3_0.version = {3, 0};
         return Layout::godot_3_2_3().remove("godot_gdnative_ext_net_3_2_api_struct").add_chain({net_3_0});
     },
     false, {}, {{"6", {3, 2}, {3, 0}}}},
    {"a chain is searched only when its head has the type sought",
     [] {
         // The net 3.2 table is present, but behind an android head, so the search passes that
         // chain by and still reports 3.1.
         Layout layout = Layout::godot_3_2_3().remove("godot_gdnative_ext_net_3_2_api_struct");
         return layout.insert_after("godot_gdnative_ext_android_api_struct", standin::required_table(9));
     },
     false, {}, {{"6", {3, 2}, {3, 1}}}},
    {"an extension table on the core chain is not found there",
     [] {
         // The nativescript 1.1 table hangs on the core chain, which the search for extensions
         // doesn't walk; 1.0 remains the last of its type found.
         Layout layout = Layout::godot_3_2_3().remove("godot_gdnative_ext_nativescript_1_1_api_struct");
         return layout.insert_after("godot_gdnative_core_1_2_api_struct", standin::required_table(4));
     },
     false, {}, {{"1", {1, 1}, {1, 0}}}},
    {"the first exact match wins: a later copy is never examined",
     [] {
         // The copy's null first entry would be reported if the copy were examined. Net 3.1 goes
         // in front of it so that the added chain has a head of the right type and is not skipped
         // for that reason.
         standin::TableLayout copy = standin::required_table(9);
         copy.entries[0] = nullptr;
         return Layout::godot_3_2_3().add_chain({standin::required_table(8), copy});
     },
     true},
    {"a null first entry of core 1.0",
     [] { return Layout::godot_3_2_3().clear_entry("godot_color_new_rgba"); }, false,
     {"API function missing: godot_gdnative_core_api_struct.godot_color_new_rgba"}},
    {"a null last entry of net 3.2",
     [] { return Layout::godot_3_2_3().clear_entry("godot_net_bind_webrtc_data_channel"); }, false,
     {"API function missing: godot_gdnative_ext_net_3_2_api_struct.godot_net_bind_webrtc_data_channel"}},
    {"null entries in two tables: the earlier table is named",
     [] {
         // The nativescript entry is cleared first, yet core 1.1 is named: the order of the tables
         // decides, not the order in which the layout was damaged.
         return Layout::godot_3_2_3()
             .clear_entry("godot_nativescript_set_type_tag")
             .clear_entry("godot_string_rsplit");
     },
     false, {"API function missing: godot_gdnative_core_1_1_api_struct.godot_string_rsplit"}},
    {"null entries in one table: the earlier entry is named",
     [] { return Layout::godot_3_2_3().clear_entry("godot_print").clear_entry("godot_variant_new_nil"); },
     false, {"API function missing: godot_gdnative_core_api_struct.godot_variant_new_nil"}},
    {"no loading-error report function: silence",
     [] { return Layout::godot_3_2_3().remove("godot_gdnative_ext_videodecoder_api_struct"); }, false, {},
     {}, [](godot_gdnative_init_options& o) { o.report_loading_error = nullptr; }},
    {"no loading-error report function: the Godot 4 refusal is silent too",
     [] { return Layout::godot_3_5().remove("godot_gdnative_core_1_2_api_struct"); }, false, {}, {},
     [](godot_gdnative_init_options& o) { o.report_loading_error = nullptr; }},
    {"no mismatch report function: silence",
     [] { return Layout::godot_3_2_3().set_version("godot_gdnative_ext_arvr_api_struct", {1, 0}); }, false,
     {}, {}, [](godot_gdnative_init_options& o) { o.report_version_mismatch = nullptr; }},
    {"no mismatch report function: a loading failure is still reported",
     [] { return Layout::godot_3_2_3().remove("godot_gdnative_ext_arvr_api_struct"); }, false,
     {"Couldn't find API struct with type 4"}, {},
     [](godot_gdnative_init_options& o) { o.report_version_mismatch = nullptr; }},
};

TEST(Binding, EachEngineOfferGetsItsOneReport) {
    for (const BindCase& c : bind_cases) {
        SCOPED_TRACE(c.name);
        Scenario s(c.layout());
        // Calling an empty std::function throws, so rows without changes are skipped.
        if (c.options) c.options(s.options);

        // Only init is called, so its reports and the load hook's calls can be checked before any
        // class is registered.
        s.library.init(&s.options);
        const auto loading = s.engine.loading_errors();
        const auto mismatches = s.engine.mismatches();
        // An assertion rather than an expectation, because the loop indexes the expected list by
        // the same i.
        ASSERT_EQ(loading.size(), c.loading_errors.size());
        for (std::size_t i = 0; i < loading.size(); ++i) {
            EXPECT_EQ(loading[i].what, c.loading_errors[i]);
            EXPECT_EQ(loading[i].library, s.engine.library_object());
        }
        ASSERT_EQ(mismatches.size(), c.mismatches.size());
        for (std::size_t i = 0; i < mismatches.size(); ++i) {
            EXPECT_EQ(mismatches[i].what, c.mismatches[i].what);
            EXPECT_EQ(mismatches[i].want.major, c.mismatches[i].want.major);
            EXPECT_EQ(mismatches[i].want.minor, c.mismatches[i].want.minor);
            EXPECT_EQ(mismatches[i].have.major, c.mismatches[i].have.major);
            EXPECT_EQ(mismatches[i].have.minor, c.mismatches[i].have.minor);
            EXPECT_EQ(mismatches[i].library, s.engine.library_object());
        }
        // The library sends no console line of its own for a failed binding.
        EXPECT_EQ(described(s.engine.errors()), std::vector<std::string>{});

        if (c.binds) {
            // The load hook ran: is_class looked up, the library path copied.
            EXPECT_EQ(s.engine.call_names(),
                      (std::vector<std::string>{"godot_method_bind_get_method",
                                                "godot_string_new_copy", "godot_string_destroy"}));
        } else {
            // Nothing but the report, then the later entry points do nothing.
            EXPECT_EQ(s.engine.calls().size(), c.loading_errors.size() + c.mismatches.size());
            // The reports are calls in the log themselves, so they are cleared before the entry
            // points are expected to add none.
            s.engine.clear_log();
            s.library.nativescript_init(s.engine.handle());
            s.unload();
            EXPECT_EQ(s.engine.call_names(), std::vector<std::string>{});
        }
        // For a bound row this is the first registration and gives one class. For a refused row it
        // is another try after the unload and still gives none.
        s.library.nativescript_init(s.engine.handle());
        EXPECT_EQ(s.engine.classes().size(), c.binds ? 1u : 0u);
        EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
    }
}

// The hook's three calls are pinned in order. The value shared by the last two shows that the
// string destroyed is the one the hook itself made.
TEST(Binding, LoadHookCopiesTheLibraryPathAndReleasesIt) {
    Scenario s;
    s.library.init(&s.options);
    const auto calls = s.engine.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].function, "godot_method_bind_get_method");
    EXPECT_EQ(calls[1].function, "godot_string_new_copy");
    EXPECT_EQ(calls[2].function, "godot_string_destroy");
    EXPECT_EQ(calls[1].value, calls[2].value);  // the copy, not the engine's string
    ASSERT_EQ(s.engine.lookups().size(), 1u);
    EXPECT_EQ(s.engine.lookups()[0].class_name, "Object");
    EXPECT_EQ(s.engine.lookups()[0].method, "is_class");
    EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
}

// ----------------------------------------------------- hook failures

struct HookFailure {
    const char* name;
    // The text after the library's tag, which the test puts in front before comparing.
    std::string line;
    // Brings a new Scenario all the way to the failure, including any init that has to come first.
    std::function<void(Scenario&)> act;
    // Whether nativescript_init still registers the class afterwards. A failed load hook runs with
    // the tables already bound, whereas a failed unload hook doesn't stop the library from being
    // unbound.
    bool bound_after;
};

TEST(Binding, HookFailuresSendOneLineFromTheEntryPoints) {
    const std::vector<HookFailure> cases = {
        {"load hook without a library path", "gdnative_init callback panicked",
         [](Scenario& s) {
             // Only the path is taken away; the tables are complete, so the binding succeeds and
             // the failure comes from the hook.
             s.options.active_library_path = nullptr;
             s.library.init(&s.options);
         },
         true},
        {"unload hook with null options", "gdnative_terminate callback panicked",
         [](Scenario& s) {
             // Needed first: on an unbound library terminate returns without a report, even for
             // null options.
             s.library.init(&s.options);
             s.library.terminate(nullptr);
         },
         false},
    };
    for (const HookFailure& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        {
            // In place before act runs and gone at the end of this block, so it holds only the
            // text written during the failing call.
            const standin::StderrCapture stderr_text;
            c.act(s);
            EXPECT_NE(stderr_text.text(), "");
        }
        const auto errors = s.engine.errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(describe(errors[0]),
                  describe(line_from(std::string(tag) + c.line, entry_file, entry_line())));
        // The failure's own text went to standard error first.
        EXPECT_GT(errors[0].stderr_offset, 0);

        // A failed load hook leaves the binding in force; the unload cleans
        // up whatever its hook did.
        s.engine.clear_log();
        s.library.nativescript_init(s.engine.handle());
        EXPECT_EQ(s.engine.count("godot_nativescript_register_class"), c.bound_after ? 1u : 0u);
        // Stricter than the count above: an unbound library may not call the engine at all, not
        // just refrain from registering.
        if (!c.bound_after) {
            EXPECT_EQ(s.engine.call_names(), std::vector<std::string>{});
        }
        EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
    }
}

// Registration raises nothing an engine could provoke (it allocates nothing
// and the engine's functions cannot throw through the library), so its line
// is seen here only as the one position all three entry points share.
TEST(Binding, AllThreeEntryPointsReportFromOneDeclaration) {
    const int line = entry_line();
    ASSERT_NE(line, 0);
    // Ties the marker to the declaration that names the entry points, so a marker moved to some
    // other line fails here.
    EXPECT_NE(source_line(entry_file, line).find("entry_points"), std::string::npos);
}

// ----------------------------------------------------- unbound entry points

TEST(Binding, UnboundEntryPointsDoNothing) {
    // Nothing has been bound yet, so even null options must pass without a call. The same
    // terminate(nullptr) on a bound library sends an error line.
    Scenario s;
    s.library.nativescript_init(s.engine.handle());
    s.unload();
    s.library.terminate(nullptr);
    s.library.init(nullptr);
    EXPECT_EQ(s.engine.call_names(), std::vector<std::string>{});

    // After an unload, again nothing, not even for null options.
    s.load();
    s.unload();
    // The load and unload just above made calls of their own, which would hide whether the unbound
    // calls add any.
    s.engine.clear_log();
    s.library.nativescript_init(s.engine.handle());
    s.library.terminate(nullptr);
    s.unload();
    EXPECT_EQ(s.engine.call_names(), std::vector<std::string>{});
    EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
}

// ------------------------------------------------- repeated bindings

// A second engine's functions, to tell whose tables are in force.
std::vector<std::string> second_engine_lines;
// A table entry is a plain function pointer and can't carry a recorder with it, so what arrives
// goes into a variable at namespace scope. The parameters match the engine's function because the
// library calls it through the table.
void second_engine_print_error(const char* description, const char*, const char*, int) {
    second_engine_lines.emplace_back(description);
}
// Outlives each test, like the list of lines, so the tests that read them clear both first.
std::vector<std::string> second_engine_classes;
void second_engine_register_class(void*, const char* name, const char*, godot_instance_create_func,
                                  godot_instance_destroy_func) {
    second_engine_classes.emplace_back(name);
}

// Replaces two entries and leaves the others as the layout has them. Error lines and class
// registrations are thus enough to tell which binding is in use.
Layout second_engine(Layout layout) {
    return layout
        .set_entry("godot_print_error", reinterpret_cast<void*>(&second_engine_print_error))
        .set_entry("godot_nativescript_register_class",
                   reinterpret_cast<void*>(&second_engine_register_class));
}

// Three loads register the class three times but look is_class up once, so the result of the
// lookup outlives an unload.
TEST(Binding, IsClassIsLookedUpOncePerLoadOfTheLibrary) {
    Scenario s;
    s.load();
    s.unload();
    s.load();
    s.load();  // a second init without an unload
    EXPECT_EQ(s.engine.lookups().size(), 1u);
    EXPECT_EQ(s.engine.classes().size(), 3u);

    // A fresh load of the library is a fresh process as far as it knows.
    s.unload();
    const Library again(OSC_LIBRARY_FILE);
    again.init(&s.options);
    EXPECT_EQ(s.engine.lookups().size(), 2u);
    // Built by hand because s.unload() acts on the Scenario's own library, not on this second one.
    godot_gdnative_terminate_options terminate{false};
    again.terminate(&terminate);
    EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
}

TEST(Binding, ASecondBindingReplacesTheTables) {
    second_engine_lines.clear();
    second_engine_classes.clear();
    Scenario s;
    const Tables other(second_engine(Layout::godot_3_2_3()));
    // Made by the same engine object, so load-time reports still reach s.engine, while error lines
    // and registrations made through these tables go to the second engine's lists.
    auto other_options = s.engine.init_options(other);
    s.library.init(&s.options);
    s.library.init(&other_options);
    s.library.nativescript_init(s.engine.handle());
    // Null options make the unload hook fail on purpose: the resulting line goes out through
    // whichever tables are bound and so identifies them.
    s.library.terminate(nullptr);
    EXPECT_EQ(second_engine_classes, std::vector<std::string>{"Osc"});
    EXPECT_EQ(second_engine_lines,
              std::vector<std::string>{std::string(tag) + "gdnative_terminate callback panicked"});
    EXPECT_EQ(s.engine.classes().size(), 0u);
    EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
}

TEST(Binding, AFailedSecondBindingLeavesTheFirstInForce) {
    second_engine_lines.clear();
    second_engine_classes.clear();
    Scenario s;
    // Damaged only in its last entry, so every other table was examined.
    const Tables other(
        second_engine(Layout::godot_3_2_3()).clear_entry("godot_net_bind_webrtc_data_channel"));
    auto other_options = s.engine.init_options(other);
    s.library.init(&s.options);
    s.library.init(&other_options);
    // The second init reported its null entry, so the checks below really follow a refused binding
    // and not one that succeeded.
    ASSERT_EQ(s.engine.loading_errors().size(), 1u);

    s.library.nativescript_init(s.engine.handle());
    EXPECT_EQ(s.engine.classes().size(), 1u);
    // The forced failure sends its line through the first engine's tables. It also ends that
    // binding, which the last part of the test relies on.
    s.library.terminate(nullptr);
    EXPECT_EQ(s.engine.errors().size(), 1u);
    EXPECT_EQ(second_engine_lines, std::vector<std::string>{});
    EXPECT_EQ(second_engine_classes, std::vector<std::string>{});

    // ...and one after an unload leaves the library unbound.
    s.library.init(&other_options);
    // Removes the loading error the init above has just reported, leaving the log empty for the
    // registration attempt.
    s.engine.clear_log();
    s.library.nativescript_init(s.engine.handle());
    EXPECT_EQ(s.engine.call_names(), std::vector<std::string>{});
    EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
}

// The engine may let go of the library (dlclose, FreeLibrary) while its
// class is still registered and nodes still call it: the library stays in
// memory, and unbound it does nothing. Were it unmapped, the call below
// would crash this test.
TEST(Binding, TheLibraryStaysLoadedAfterTheEngineLetsGo) {
    // A bare function pointer, kept outside the block so that it can be called once the Scenario
    // and its hold on the library are gone.
    void (*nativescript_init)(void*) = nullptr;
    {
        Scenario s;
        s.load();
        s.unload();
        // Has to be read before the block ends, because s.library is destroyed there.
        nativescript_init = s.library.nativescript_init_entry();
    }
    // The Scenario's engine went with it, so a new one supplies a valid handle and would record
    // any call the unbound library made through it.
    Engine engine;
    nativescript_init(engine.handle());
    EXPECT_EQ(engine.call_names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace osc::binding_test
