// The class Osc as ClassDB learns it, at the scene level only, and away
// again at its end; the life of a node; the banner of its first ready.
#include <set>

#include "scenario.h"

namespace osc::godot4_test {
namespace {

using standin4::Property;

Property argument(GDExtensionVariantType type, std::string name) {
    return Property{type, std::move(name), "", 0, "", usage_default};
}

// An argument or result of the enum Osc.Shape, as the engine describes its
// own (an int typed by the enum's name).
Property shape_value(std::string name) {
    // Properties are compared whole, so the enum's name and its flag both count: the usage is 6 |
    // 65536 = 65542.
    return Property{int_type, std::move(name), "Osc.Shape", 0, "", usage_default | usage_class_is_enum};
}
Property mode_value(std::string name) {
    return Property{int_type, std::move(name), "Osc.Mode", 0, "", usage_default | usage_class_is_enum};
}
Property noise_color_value(std::string name) {
    return Property{int_type, std::move(name), "Osc.NoiseColor", 0, "", usage_default | usage_class_is_enum};
}

// Metadata gives the width of the native parameter, not of the value passed: a real_is_float
// argument still arrives as a double in a typed call.
constexpr auto real_is_float = GDEXTENSION_METHOD_ARGUMENT_METADATA_REAL_IS_FLOAT;
constexpr auto int_is_int64 = GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_INT64;
constexpr auto no_metadata = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
constexpr std::uint32_t normal = GDEXTENSION_METHOD_FLAGS_DEFAULT;
// The flags are compared for equality, so a getter registered without the const flag fails, and so
// does a setter registered with it.
constexpr std::uint32_t getter = GDEXTENSION_METHOD_FLAGS_DEFAULT | GDEXTENSION_METHOD_FLAG_CONST;

// One method as it should be registered. `metadata` runs parallel to `arguments`, one entry for
// each, and an empty `returned` means no return value. The last two fields have defaults, so a row
// for a plain setter can stop at std::nullopt.
struct ExpectedMethod {
    const char* name;
    std::vector<Property> arguments;
    std::vector<GDExtensionClassMethodArgumentMetadata> metadata;
    std::optional<Property> returned;
    GDExtensionClassMethodArgumentMetadata return_metadata = no_metadata;
    std::uint32_t flags = normal;
};

// The order is part of the expectation, as row i is held against Osc's i-th registration. The 16
// rows are the same 16 that method_count starts from, so a method added to Osc needs a row at its
// place here and a change there.
const std::vector<ExpectedMethod> expected_methods = {
    {"sine", {}, {}, std::nullopt},
    {"square", {}, {}, std::nullopt},
    {"triangle", {}, {}, std::nullopt},
    {"sawtooth", {}, {}, std::nullopt},
    {"noise", {}, {}, std::nullopt},
    {"set_sample_rate", {argument(float_type, "sample_rate")}, {real_is_float}, std::nullopt},
    {"frames",
     {argument(float_type, "frequency"), argument(int_type, "duration"), argument(float_type, "bend_factor")},
     {real_is_float, int_is_int64, real_is_float},
     argument(array_type, "")},
    // The properties' accessors (set_sample_rate is the one above).
    {"set_shape", {shape_value("shape")}, {no_metadata}, std::nullopt},
    {"get_shape", {}, {}, shape_value(""), no_metadata, getter},
    {"get_sample_rate", {}, {}, argument(float_type, ""), real_is_float, getter},
    {"set_mode", {mode_value("mode")}, {no_metadata}, std::nullopt},
    {"get_mode", {}, {}, mode_value(""), no_metadata, getter},
    {"set_band_limited", {argument(bool_type, "band_limited")}, {no_metadata}, std::nullopt},
    {"get_band_limited", {}, {}, argument(bool_type, ""), no_metadata, getter},
    {"set_noise_color", {noise_color_value("noise_color")}, {no_metadata}, std::nullopt},
    {"get_noise_color", {}, {}, noise_color_value(""), no_metadata, getter},
};

TEST(Registration, AtTheSceneLevelOnlyAndAwayAtItsEnd) {
    Scenario s;
    ASSERT_EQ(s.load(), 1);
    // Drops the calls made by the load, or the core step would seem to have asked something of the
    // engine.
    s.engine.clear_log();
    // The state after one step. Both counts are running totals, not what the step itself added.
    struct Step {
        bool up;
        GDExtensionInitializationLevel level;
        std::size_t classes;
        std::size_t unregistered;
        bool calls;  // whether the step asks anything of the engine
    };
    // The class count stays at class_count on the way down because the engine records
    // unregistrations in a list of their own. The levels go down in the reverse of the order they
    // came up.
    const Step steps[] = {
        {true, core_level, 0, 0, false},   {true, servers_level, 0, 0, false},
        {true, scene_level, class_count, 0, true},   {true, editor_level, class_count, 0, true},
        {false, editor_level, class_count, 0, false}, {false, scene_level, class_count, class_count, true},
        {false, servers_level, class_count, class_count, false}, {false, core_level, class_count, class_count, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.up ? "initialize " : "deinitialize ") + std::to_string(step.level));
        if (step.up) {
            s.initialize(step.level);
        } else {
            s.deinitialize(step.level);
        }
        EXPECT_EQ(s.engine.classes().size(), step.classes);
        // Methods, properties and constants come all together with the classes: none before the
        // scene level, the full number from then on.
        EXPECT_EQ(s.engine.methods().size(), step.classes == 0 ? 0 : method_count);
        EXPECT_EQ(s.engine.properties().size(), step.classes == 0 ? 0 : property_count);
        EXPECT_EQ(s.engine.constants().size(), step.classes == 0 ? 0 : constant_count);
        EXPECT_EQ(s.engine.unregistrations().size(), step.unregistered);
        EXPECT_EQ(s.engine.call_names().empty(), !step.calls);
        s.engine.clear_log();
    }
    const auto unregistered = s.engine.unregistrations();
    ASSERT_EQ(unregistered.size(), class_count);
    // The order of unregistration is left open. With the size already checked, three different
    // names in the set also mean that no class was unregistered twice.
    std::set<std::string> names;
    for (const auto& u : unregistered) {
        names.insert(u.name);
        EXPECT_EQ(u.library, s.engine.library_token());
    }
    EXPECT_EQ(names, (std::set<std::string>{"Osc", "AudioStreamOsc", "AudioStreamPlaybackOsc"}));
    EXPECT_EQ(s.engine.errors().size(), 0u);
    // Every name it made, the two it kept for its nodes among them, is gone.
    EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
}

TEST(Registration, OscOnNodeNeitherVirtualNorAbstract) {
    Scenario s;
    s.start();
    const auto classes = s.engine.classes();
    ASSERT_EQ(classes.size(), class_count);
    const auto& c = classes[0];  // the first registered
    EXPECT_EQ(c.library, s.engine.library_token());
    EXPECT_EQ(c.name, "Osc");
    EXPECT_EQ(c.base, "Node");
    const GDExtensionClassCreationInfo& info = c.info;
    EXPECT_EQ(info.is_virtual, 0);
    EXPECT_EQ(info.is_abstract, 0);
    EXPECT_NE(info.create_instance_func, nullptr);
    EXPECT_NE(info.free_instance_func, nullptr);
    // The ready notification that prints the banner reaches a node through this function.
    EXPECT_NE(info.notification_func, nullptr);
    // No dynamic properties (its two are registered with ClassDB), virtuals,
    // reference counting or text of its own.
    EXPECT_EQ(info.set_func, nullptr);
    EXPECT_EQ(info.get_func, nullptr);
    EXPECT_EQ(info.get_property_list_func, nullptr);
    EXPECT_EQ(info.free_property_list_func, nullptr);
    EXPECT_EQ(info.property_can_revert_func, nullptr);
    EXPECT_EQ(info.property_get_revert_func, nullptr);
    EXPECT_EQ(info.to_string_func, nullptr);
    EXPECT_EQ(info.reference_func, nullptr);
    EXPECT_EQ(info.unreference_func, nullptr);
    EXPECT_EQ(info.get_virtual_func, nullptr);
    EXPECT_EQ(info.get_rid_func, nullptr);
    s.stop();
}

TEST(Registration, TheMethodsInOrderWithTheirArgumentsAndReturn) {
    Scenario s;
    s.start();
    // The engine's list covers the stream's classes too; the filter keeps Osc's methods in the
    // order they were registered.
    std::vector<standin4::MethodRegistration> methods;
    for (const auto& m : s.engine.methods()) {
        if (m.class_name == "Osc") methods.push_back(m);
    }
    // Stops here on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ(methods.size(), expected_methods.size());
    // Gathers the distinct pointers: two methods sharing one would leave 15 in the set for 16
    // methods. The call and ptrcall functions themselves may be shared.
    std::set<void*> userdata;
    for (std::size_t i = 0; i < methods.size(); ++i) {
        const standin4::MethodRegistration& m = methods[i];
        const ExpectedMethod& want = expected_methods[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(m.library, s.engine.library_token());
        EXPECT_EQ(m.class_name, "Osc");
        EXPECT_EQ(m.name, want.name);
        EXPECT_NE(m.call, nullptr);
        EXPECT_NE(m.ptrcall, nullptr);
        EXPECT_EQ(m.flags, want.flags);
        EXPECT_EQ(m.arguments, want.arguments);
        EXPECT_EQ(m.argument_metadata, want.metadata);
        EXPECT_EQ(m.default_argument_count, 0u);
        EXPECT_EQ(m.has_return_value, want.returned.has_value());
        EXPECT_EQ(m.return_value, want.returned);
        EXPECT_EQ(m.return_metadata, want.return_metadata);
        userdata.insert(m.userdata);
    }
    // Each method its own.
    EXPECT_EQ(userdata.size(), methods.size());
    // A single null pointer would still count as distinct, so the size check alone would let it
    // through.
    EXPECT_FALSE(userdata.contains(nullptr));
    s.stop();
    EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
}

// ----------------------------------------------------------------- lifetime

TEST_F(Started, ANodeIsAnEngineNodeTiedToItsOwnVoice) {
    Node a(s.engine);
    ASSERT_NE(a.object(), nullptr);
    // The engine's object is constructed as the base class, and becomes an Osc by the instance set
    // on it afterwards.
    EXPECT_EQ(s.engine.class_of(a.object()), "Node");
    EXPECT_EQ(s.engine.instance_class_of(a.object()), "Osc");
    EXPECT_NE(a.instance(), nullptr);
    // Checked before the second node is made, whose creation would add to the log.
    EXPECT_EQ(s.engine.call_names(),
              (std::vector<std::string>{"classdb_construct_object", "object_set_instance"}));

    // A second node holds an oscillator of its own.
    Modelled b(s.engine);
    EXPECT_NE(b.node().instance(), a.instance());
    // Moves only the first node on by 100 frames; if the two shared an oscillator, b would no
    // longer match its untouched model.
    EXPECT_EQ(a.ptrcall("frames", {440.0, std::int64_t{100}, 0.5}).frames.size(), 100u);
    b.expect_as_model();
    EXPECT_EQ(s.engine.errors().size(), 0u);
}

TEST_F(Started, FreeingANodeGivesItsVoiceBackAndAsksNothingOfTheEngine) {
    // Many nodes made and freed: the address sanitizer's leak check sees any
    // voice not given back.
    for (int i = 0; i < 50; ++i) {
        // Created directly and not through Node, whose destructor would free the object a second
        // time.
        GDExtensionObjectPtr object = s.engine.create();
        ASSERT_NE(object, nullptr);
        // Clears the calls of the creation, so whatever is logged next comes from the free.
        s.engine.clear_log();
        s.engine.free(object);
        EXPECT_EQ(s.engine.call_names(), std::vector<std::string>{});
    }
}

TEST_F(Started, NoNodeWhenTheEngineCannotConstructOne) {
    s.engine.construct_fails = true;
    EXPECT_EQ(s.engine.create(), nullptr);
    // With no object there is nothing to tie an instance to, so object_set_instance must not
    // follow.
    EXPECT_EQ(s.engine.call_names(), std::vector<std::string>{"classdb_construct_object"});
    s.engine.construct_fails = false;
    // The failure must leave nothing behind that spoils the next creation.
    Modelled node(s.engine);
    node.expect_as_model();
}

// ------------------------------------------------------------------- banner

TEST_F(Started, TheBannerOnceANodeOnItsFirstReadyOnly) {
    // Godot's NOTIFICATION_READY. The list below includes both its neighbours, 12 and 14.
    constexpr std::int32_t ready = 13;
    Modelled a(s.engine);
    Modelled b(s.engine);
    // Other notifications (postinitialize, enter and exit tree, process,
    // predelete, ...) print nothing.
    for (const std::int32_t what : {0, 1, 10, 11, 12, 14, 16, 17, 18, 2000, -1}) {
        s.engine.notify(a.node().object(), what);
    }
    EXPECT_EQ(s.engine.prints(), std::vector<std::string>{});
    s.engine.notify(a.node().object(), ready);
    // The engine can send ready to a node more than once; the second must print nothing.
    s.engine.notify(a.node().object(), ready);
    EXPECT_EQ(s.engine.prints(), std::vector<std::string>{"DAS IST TARVELON."});
    // The banner is remembered per node, not per library: b still prints after a has, so three
    // ready notifications give two lines.
    s.engine.notify(b.node().object(), ready);
    EXPECT_EQ(s.engine.prints(), (std::vector<std::string>{"DAS IST TARVELON.", "DAS IST TARVELON."}));
    EXPECT_EQ(s.engine.count("print"), 2u);
    EXPECT_EQ(s.engine.errors().size(), 0u);
    // Ready changes nothing else, and leaves no value behind.
    EXPECT_EQ(s.engine.live_library_values(), kept_names);  // only the names kept
    a.expect_as_model();
    b.expect_as_model();
}

}  // namespace
}  // namespace osc::godot4_test
