// The script class Osc as the engine learns it, and the life of instances:
// the constructor's owner check, the destructor, and the unbound library.
#include <functional>
#include <set>

#include "scenario.h"

namespace osc::binding_test {
namespace {

constexpr const char* registration_file = "src/godot3/binding/class_registration.cpp";

// Registration order, which the checks below use as an index: frames is entry 6 of a load, and the
// second load starts at entry 7.
const std::vector<std::string> method_order = {"_ready",   "sine",           "square", "triangle",
                                               "sawtooth", "set_sample_rate", "frames"};

// Checks registration number `k` (from 0) of the engine's records.
void expect_registration(const Engine& engine, std::size_t k, void* handle) {
    const auto classes = engine.classes();
    const auto tags = engine.type_tags();
    const auto methods = engine.methods();
    // An assertion here leaves only this helper, but it does so before an out-of-range record is
    // read.
    ASSERT_GT(classes.size(), k);
    const standin::ClassRegistration& c = classes[k];
    EXPECT_EQ(c.handle, handle);
    EXPECT_EQ(c.name, "Osc");
    EXPECT_EQ(c.base, "Node");
    EXPECT_NE(c.create.create_func, nullptr);
    // The null data and free functions mean that the engine is given nothing to keep or release
    // for the class. The same holds for the destructor and for each method below.
    EXPECT_EQ(c.create.method_data, nullptr);
    EXPECT_EQ(c.create.free_func, nullptr);
    EXPECT_NE(c.destroy.destroy_func, nullptr);
    EXPECT_EQ(c.destroy.method_data, nullptr);
    EXPECT_EQ(c.destroy.free_func, nullptr);

    ASSERT_GT(tags.size(), k);
    EXPECT_EQ(tags[k].handle, handle);
    EXPECT_EQ(tags[k].class_name, "Osc");
    EXPECT_NE(tags[k].tag, nullptr);

    // Each load appends one run of seven methods, so registration k fills the entries from k * 7
    // and needs at least (k + 1) * 7 of them.
    ASSERT_GE(methods.size(), (k + 1) * method_order.size());
    std::set<void*> entries;
    for (std::size_t i = 0; i < method_order.size(); ++i) {
        const standin::MethodRegistration& m = methods[k * method_order.size() + i];
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.handle, handle);
        EXPECT_EQ(m.class_name, "Osc");
        EXPECT_EQ(m.name, method_order[i]);
        // 0 is the engine's disabled mode: no method can be called over the network.
        EXPECT_EQ(m.attributes.rpc_type, 0);
        EXPECT_NE(m.method.method, nullptr);
        EXPECT_EQ(m.method.method_data, nullptr);
        EXPECT_EQ(m.method.free_func, nullptr);
        entries.insert(reinterpret_cast<void*>(m.method.method));
    }
    // A set drops duplicates, so it reaches the full size only if every method has its own entry
    // function. Two names bound to the same function would make it smaller.
    EXPECT_EQ(entries.size(), method_order.size());
}

TEST(Registration, OneClassOscOnNodeWithSevenMethods) {
    struct Case {
        const char* name;
        // Held as a function so that each case builds its layout only when its scenario starts.
        std::function<Layout()> layout;
        bool reload;
    };
    const std::vector<Case> cases = {
        {"3.2.3 layout", [] { return Layout::godot_3_2_3(); }, false},
        {"3.5 layout", [] { return Layout::godot_3_5(); }, false},
        {"after an unload and a new load", [] { return Layout::godot_3_2_3(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s(c.layout());
        s.load();
        std::size_t k = 0;
        if (c.reload) {
            s.unload();
            s.load();
            // After the reload the first load's records are still there, so the new ones are
            // number 1 and every total below is doubled.
            k = 1;
        }
        const auto classes = s.engine.classes();
        ASSERT_EQ(classes.size(), k + 1);
        ASSERT_EQ(s.engine.type_tags().size(), k + 1);
        ASSERT_EQ(s.engine.methods().size(), (k + 1) * method_order.size());
        expect_registration(s.engine, k, s.engine.handle());
        if (c.reload) {
            // The same class, tag and entries as the first time.
            const auto tags = s.engine.type_tags();
            EXPECT_EQ(tags[0].tag, tags[1].tag);
            EXPECT_EQ(classes[0].create.create_func, classes[1].create.create_func);
            // Both are frames: entry 6 of the first load and 7 + 6 = 13 of the second.
            EXPECT_EQ(s.engine.methods()[6].method.method, s.engine.methods()[13].method.method);
        }
        // No tool class, property or signal: those entries are traps.
        EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
        s.unload();
    }
}

TEST(Registration, ArgumentsAreDescribedRightAfterTheirMethod) {
    Scenario s;
    s.load();
    struct Expected {
        const char* method;
        std::vector<std::pair<std::string, int>> arguments;  // name, engine type
    };
    const std::vector<Expected> expected = {
        {"set_sample_rate", {{"sample_rate", 3}}},
        {"frames", {{"frequency", 3}, {"duration", 2}, {"bend_factor", 3}}},
    };
    const auto described = s.engine.argument_information();
    // Only the two methods that take arguments are described. The other five must not send an
    // empty description.
    ASSERT_EQ(described.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].method);
        EXPECT_EQ(described[i].handle, s.engine.handle());
        EXPECT_EQ(described[i].class_name, "Osc");
        EXPECT_EQ(described[i].method, expected[i].method);
        ASSERT_EQ(described[i].arguments.size(), expected[i].arguments.size());
        for (std::size_t a = 0; a < expected[i].arguments.size(); ++a) {
            EXPECT_EQ(described[i].arguments[a].name, expected[i].arguments[a].first);
            EXPECT_EQ(described[i].arguments[a].type, expected[i].arguments[a].second);
            EXPECT_EQ(described[i].arguments[a].hint, 0);
            EXPECT_EQ(described[i].arguments[a].hint_string, "");
        }
    }
    // Each description follows its method's registration; the strings made
    // for them are gone again.
    std::vector<std::string> order;
    for (const standin::Call& call : s.engine.calls()) {
        if (call.function == "godot_nativescript_register_method") order.push_back("method");
        if (call.function == "godot_nativescript_set_method_argument_information") order.push_back("arguments");
    }
    // set_sample_rate is sixth in the order and frames seventh, so five plain registrations come
    // first and then two pairs of method and arguments.
    EXPECT_EQ(order, (std::vector<std::string>{"method", "method", "method", "method", "method",
                                               "method", "arguments", "method", "arguments"}));
    EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
}

// ------------------------------------------------------------ construction

struct OwnerCase {
    const char* name;
    const char* owner_class;  // null: a null owner
    // The byte the engine writes as the answer to its class check. Left empty, the answer follows
    // the class of the owner.
    std::optional<std::uint8_t> result_byte;
    // When false, the engine leaves the result untouched. The owner must then be refused, so the
    // library has to start from "no" and not from whatever was in memory.
    bool writes = true;
    bool accepted;
};

TEST(Construction, TheOwnerMustBeANode) {
    // In the byte cases the owner is a real Node, so only the byte can decide: 0x03 and 0xff have
    // the lowest bit set and pass, 0x02 does not.
    const std::vector<OwnerCase> cases = {
        {"null owner", nullptr, {}, true, false},
        {"Node", "Node", {}, true, true},
        {"Node2D", "Node2D", {}, true, true},
        {"Spatial", "Spatial", {}, true, true},
        {"Object", "Object", {}, true, false},
        {"Reference", "Reference", {}, true, false},
        {"Resource", "Resource", {}, true, false},
        {"result byte 0x03", "Node", 0x03, true, true},
        {"result byte 0xff", "Node", 0xff, true, true},
        {"result byte 0x02: only the lowest bit counts", "Node", 0x02, true, false},
        {"the engine writes no result", "Node", {}, false, false},
    };
    const std::string null_owner = std::string(tag) + "error constructing Osc: owner pointer is null";
    const std::string not_node =
        std::string(tag) + "error constructing Osc: incompatible owner type, expecting Node";

    Scenario s;
    s.load();
    for (const OwnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        s.engine.is_class_result_byte = c.result_byte;
        s.engine.is_class_writes = c.writes;
        godot_object* owner = c.owner_class ? s.engine.object(c.owner_class) : nullptr;
        s.engine.clear_log();

        void* user_data = s.engine.construct(owner);

        std::vector<std::string> expected_calls;
        if (owner != nullptr) {
            // The class name is made as an engine string, used in one call and destroyed again,
            // whether or not the owner is accepted. A null owner makes none of these calls, since
            // there is no object to ask.
            expected_calls = {"godot_string_chars_to_utf8_with_len", "godot_method_bind_ptrcall",
                              "godot_string_destroy"};
            const auto ptrcalls = s.engine.ptrcalls();
            ASSERT_EQ(ptrcalls.size(), 1u);
            EXPECT_EQ(ptrcalls[0].bind, s.engine.is_class_bind());
            EXPECT_EQ(ptrcalls[0].object, owner);
            EXPECT_EQ(ptrcalls[0].argument, "Node");
        }
        // The error comes last, after the string is already released.
        if (!c.accepted) expected_calls.push_back("godot_print_error");
        EXPECT_EQ(s.engine.call_names(), expected_calls);

        const auto errors = s.engine.errors();
        if (c.accepted) {
            EXPECT_NE(user_data, nullptr);
            EXPECT_EQ(errors.size(), 0u);
            // An accepted instance belongs to the test and has to be given back. A refused one
            // returned null and leaves nothing to free.
            s.engine.destroy(owner, user_data);
        } else {
            EXPECT_EQ(user_data, nullptr);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].description, owner ? not_node : null_owner);
            EXPECT_EQ(errors[0].function, "<native>");
            EXPECT_EQ(errors[0].file, registration_file);
            // Instead of a fixed number, the reported line must be one that contains the OSC_HERE
            // marker, so the source can move without breaking this test.
            EXPECT_NE(source_line(registration_file, errors[0].line).find("OSC_HERE"), std::string::npos);
        }
        EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
    }
}

TEST(Construction, ARefusedInstanceIsReportedOnceWhenFreed) {
    Scenario s;
    s.load();
    godot_object* reference = s.engine.object("Reference");
    void* user_data = s.engine.construct(reference);
    ASSERT_EQ(user_data, nullptr);
    s.engine.clear_log();

    // The engine also frees an object whose constructor refused it, and then passes the null it
    // was given. That must end in one error line and no other engine call.
    s.engine.destroy(reference, user_data);
    const auto errors = s.engine.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].description,
              std::string(tag) + "user data pointer for Osc is null (did the constructor fail?)");
    EXPECT_EQ(errors[0].file, registration_file);
    EXPECT_EQ(s.engine.call_names(), std::vector<std::string>{"godot_print_error"});
}

TEST(Construction, FreedOnAnotherThreadWithoutAReport) {
    Scenario s;
    s.load();
    godot_object* node = s.engine.object("Node");
    void* user_data = s.engine.construct(node);
    ASSERT_NE(user_data, nullptr);
    s.engine.clear_log();
    // Unlike a method call, which is refused on another thread, freeing there is allowed. It must
    // not reach the engine at all, not even with a message.
    std::thread([&] { s.engine.destroy(node, user_data); }).join();
    EXPECT_EQ(s.engine.call_names(), std::vector<std::string>{});
}

// ------------------------------------------------------------ unbound

TEST(Unbound, NoEngineCallAtAll) {
    Scenario s;
    s.load();
    godot_object* node = s.engine.object("Node");
    void* user_data = s.engine.construct(node);
    ASSERT_NE(user_data, nullptr);
    s.unload();
    s.engine.clear_log();

    // Neither a valid nor a null owner may be reported now, because printing an error would itself
    // be an engine call.
    EXPECT_EQ(s.engine.construct(node), nullptr);
    EXPECT_EQ(s.engine.construct(nullptr), nullptr);
    for (const std::string& name : method_order) {
        SCOPED_TRACE(name);
        const Outcome outcome = s.engine.call(name, node, user_data);
        // Without the engine's functions no proper nil can be made, so the result is a variant of
        // zero bytes, even when owner and user data are null.
        EXPECT_TRUE(outcome.all_zero);
        EXPECT_TRUE(s.engine.call(name, nullptr, nullptr).all_zero);
    }
    godot_variant* no_arguments = nullptr;
    // The argument list holds a single null pointer although argc says 3, so the call has to
    // return before it reads argv.
    EXPECT_TRUE(s.engine.call_raw("frames", node, user_data, 3, &no_arguments).all_zero);
    // The unbound destructor still gives back the cell (LeakSanitizer and
    // the library heap test see it go); it calls nothing of the engine.
    s.engine.destroy(node, user_data);
    // With the library loaded, null user data is reported when freed. Unbound, it must pass in
    // silence.
    s.engine.destroy(node, nullptr);
    EXPECT_EQ(s.engine.call_names(), std::vector<std::string>{});

    // A new load binds again and serves new instances.
    s.load();
    {
        Instance again(s.engine);
        EXPECT_EQ(again.call("frames", {s.engine.real(440.0), s.engine.integer(4),
                                        s.engine.real(0.5)}).frames.size(), 4u);
    }
    EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
}

}  // namespace
}  // namespace osc::binding_test
