// The entry point and the levels: what osc_library_init asks of the engine
// and answers, what stops the load or the registration (each with its one
// line), and the class reference the editor level loads.
#include <map>
#include <set>
#include <stdexcept>

#include "class_reference_xml.h"
#include "scenario.h"
#include "settings.h"

namespace osc::godot4_test {
namespace {

// Runs the library against a scripted engine and checks what reaches that engine when it loads,
// registers and tears down. Each test builds its own Scenario, takes away a function or a built-in
// if it needs to, then drives load, start or single levels and reads the engine's logs. Loading
// comes first and only looks up functions; built-ins matter later, at registration, so the two
// kinds of loss are tested apart. Expected error lines are built by one helper and compared whole,
// place in the source included. The last tests parse the XML that the editor level hands over and
// compare it with tables written here.
constexpr const char* interface_file = "src/godot4/api/interface.cpp";

// Every interface function the library cannot do without, spelled here so
// that one made optional by mistake shows.
const std::vector<std::string> required_functions = {
    "print_error",
    "variant_destroy",
    "variant_get_type",
    "variant_can_convert_strict",
    "get_variant_from_type_constructor",
    "get_variant_to_type_constructor",
    "variant_get_ptr_constructor",
    "variant_get_ptr_destructor",
    "variant_get_ptr_builtin_method",
    "variant_get_ptr_utility_function",
    "string_new_with_utf8_chars",
    "string_to_utf8_chars",
    "packed_vector2_array_operator_index",
    "packed_string_array_operator_index_const",
    "classdb_construct_object",
    "classdb_register_extension_class",
    "classdb_register_extension_class_method",
    "classdb_register_extension_class_property",
    "classdb_register_extension_class_integer_constant",
    "classdb_unregister_extension_class",
    "object_set_instance",
    "object_destroy",
    "classdb_register_extension_class_property_group",
    "ref_set_object",
    "global_get_singleton",
    "classdb_get_method_bind",
    "object_method_bind_ptrcall",
};
// Kept out of required_functions because the library must load and register without it; the tests
// below add it to the known names or remove it by this constant.
constexpr const char* editor_help = "editor_help_load_xml_from_utf8_chars";

// The line the library sends when the engine lacks something it needs.
std::string missing_line(const std::string& what) {
    // The whole line is built, place included, and the line number is found by searching
    // interface_file for the marker text, so code may move within that file but the marker must
    // stay. A missing function and a missing built-in are expected at this same place. For
    // example, "interface function object_destroy" gives "this engine has no interface function
    // object_destroy, which the library needs" and so on.
    return line_from(std::string(tag) + "this engine has no " + what +
                         ", which the library needs; it needs Godot 4.1 or later",
                     "osc_library_init", interface_file,
                     line_holding(interface_file, "interface_position = OSC_HERE"));
}

// Reads the engine's log straight after load(), before any level is initialized, so whatever is in
// it was caused by loading alone.
TEST(Entry, LoadsAndAsksForTheSceneLevel) {
    Scenario s;
    // 1 is the answer for success and 0 for refusal. The test stops here on a refusal, since the
    // fields read next would then say nothing.
    ASSERT_EQ(s.load(), 1);
    // The scene level is enough for the editor's work as well, because the editor level comes
    // after it.
    EXPECT_EQ(s.initialization.minimum_initialization_level, scene_level);
    EXPECT_NE(s.initialization.initialize, nullptr);
    EXPECT_NE(s.initialization.deinitialize, nullptr);

    // Loading only looks up functions, every one the library knows of.
    std::set<std::string> looked_up;
    for (const standin4::Call& call : s.engine.calls()) {
        EXPECT_EQ(call.function, "get_proc_address");
        // A set, so neither the order of the lookups nor a repeated one matters, only which names
        // were asked for.
        looked_up.insert(call.text);
    }
    // The 27 required names and the three optional ones added below make 30.
    std::set<std::string> known(required_functions.begin(), required_functions.end());
    known.insert(editor_help);
    known.insert("packed_byte_array_operator_index");
    known.insert("packed_byte_array_operator_index_const");
    // Equality works both ways: a function the library starts to look up must be added here, and
    // one it no longer looks up must be taken out.
    EXPECT_EQ(looked_up, known);
    EXPECT_EQ(s.engine.errors().size(), 0u);
}

// Removes one function at a time, each from a fresh Scenario, so that a failure belongs to the
// name in the trace and to no earlier removal.
TEST(Entry, EachRequiredFunctionMissingStopsTheLoadWithALineNamingIt) {
    for (const std::string& name : required_functions) {
        SCOPED_TRACE(name);
        Scenario s;
        s.engine.remove_function(name);
        EXPECT_EQ(s.load(), 0);
        // Without print_error there is nowhere to say it.
        const std::vector<std::string> expected =
            name == "print_error" ? std::vector<std::string>{}
                                  : std::vector<std::string>{missing_line("interface function " + name)};
        // The whole list is compared, so a second line, or a further complaint that follows from
        // the first, fails the test too.
        EXPECT_EQ(described(s.engine.errors()), expected);
        // Nothing asked of the engine but the lookups and the line.
        for (const std::string& call : s.engine.call_names()) {
            // Order and number are left open: the library may go on looking up names after the
            // missing one, but it may not call anything it has already found except print_error.
            EXPECT_TRUE(call == "get_proc_address" || call == "print_error") << call;
        }
        EXPECT_EQ(s.engine.classes().size(), 0u);
        EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
    }
}

// Starts as the editor does with the help loader gone: the full counts of classes, methods and
// properties must still be there, no reference may arrive, and nothing is reported, since this
// loss is not an error.
TEST(Entry, WithoutTheEditorHelpItLoadsAsUsual) {
    Scenario s;
    s.engine.remove_function(editor_help);
    s.start(/*editor=*/true);
    EXPECT_EQ(s.engine.classes().size(), class_count);
    EXPECT_EQ(s.engine.methods().size(), method_count);
    EXPECT_EQ(s.engine.properties().size(), property_count);
    EXPECT_EQ(s.engine.class_references().size(), 0u);
    {
        // The inner scope destroys the node before s.stop(), so the library is not stopped under a
        // live node.
        Node node(s.engine);
        // The duration counts frames, so asking for 3 must give 3; this shows that ordinary calls
        // work without the help.
        EXPECT_EQ(node.ptrcall("frames", {440.0, std::int64_t{3}, 0.5}).frames.size(), 3u);
    }
    EXPECT_EQ(s.engine.errors().size(), 0u);
    s.stop();
    EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
}

// Loading asks nothing of the engine but function addresses, so a missing built-in cannot show
// until registration. Each case removes one and expects a single line and nothing registered.
TEST(Entry, EachBuiltinMissingStopsTheRegistrationWithALineNamingIt) {
    // Three built-ins share this wording: the line doesn't say which of them is missing, so only
    // the trace tells these cases apart.
    const std::string names = "constructor or destructor of String or StringName";
    const std::vector<std::pair<Builtin, std::string>> cases = {
        {Builtin::VariantFromString, "built-in variant constructor from String"},
        {Builtin::VariantFromPackedVector2Array, "built-in variant constructor from PackedVector2Array"},
        {Builtin::VariantFromInt, "built-in variant constructor from int"},
        {Builtin::VariantFromFloat, "built-in variant constructor from float"},
        {Builtin::VariantFromObject, "built-in variant constructor from Object"},
        {Builtin::IntFromVariant, "built-in int constructor from a variant"},
        {Builtin::FloatFromVariant, "built-in float constructor from a variant"},
        {Builtin::StringFromVariant, "built-in String constructor from a variant"},
        {Builtin::StringNameFromString, names},
        {Builtin::PackedVector2ArrayNew, "built-in PackedVector2Array()"},
        {Builtin::PackedVector2ArrayCopy, "built-in PackedVector2Array(PackedVector2Array)"},
        {Builtin::StringDestructor, names},
        {Builtin::StringNameDestructor, names},
        {Builtin::PackedVector2ArrayDestructor, "built-in PackedVector2Array destructor"},
        {Builtin::PackedVector2ArrayResize, "built-in PackedVector2Array.resize"},
        {Builtin::PackedVector2ArraySize, "built-in PackedVector2Array.size"},
        {Builtin::Print, "built-in utility function print"},
        {Builtin::VariantFromBool, "built-in variant constructor from bool"},
        {Builtin::BoolFromVariant, "built-in bool constructor from a variant"},
        {Builtin::VariantFromPackedStringArray, "built-in variant constructor from PackedStringArray"},
        {Builtin::PackedStringArrayFromVariant, "built-in PackedStringArray constructor from a variant"},
        {Builtin::PackedStringArrayNew, "built-in PackedStringArray()"},
        {Builtin::PackedStringArrayCopy, "built-in PackedStringArray(PackedStringArray)"},
        {Builtin::PackedStringArrayDestructor, "built-in PackedStringArray destructor"},
        {Builtin::PackedStringArraySize, "built-in PackedStringArray.size"},
        {Builtin::PackedStringArrayPushBack, "built-in PackedStringArray.push_back"},
    };
    // A PackedByteArray's stop only AudioStreamOsc.bake and from_sfxr_data
    // (bake_test.cpp, from_sfxr_test.cpp).
    ASSERT_EQ(cases.size() + standin4::optional_builtin_count, standin4::builtin_count);
    for (const auto& [builtin, what] : cases) {
        SCOPED_TRACE(standin4::builtin_name(builtin));
        Scenario s;
        s.engine.remove_builtin(builtin);
        s.start();
        EXPECT_EQ(described(s.engine.errors()), std::vector<std::string>{missing_line(what)});
        // Registration is all or nothing: with a built-in missing, no class, method, property or
        // constant may be left half registered.
        EXPECT_EQ(s.engine.classes().size(), 0u);
        EXPECT_EQ(s.engine.methods().size(), 0u);
        EXPECT_EQ(s.engine.properties().size(), 0u);
        EXPECT_EQ(s.engine.constants().size(), 0u);
        // Stopping after a failed registration must work and must unregister nothing, since
        // nothing was registered.
        s.stop();
        EXPECT_EQ(s.engine.unregistrations().size(), 0u);
        // The names made to look methods up are gone again.
        EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
    }
}

// ------------------------------------------------------ the class reference

TEST(Entry, TheReaderOfTheClassReferenceRefusesBrokenXml) {
    // In order: an element never closed, a closing tag of another name, an unquoted value, an
    // attribute given twice, a bare ampersand, a bare less-than sign, and two roots. The tests
    // below rely on the reader to prove the XML well formed, so it must not let these pass.
    const char* broken[] = {
        "<class name=\"Osc\">",
        "<class name=\"Osc\"></klass>",
        "<class name=Osc></class>",
        "<class name=\"a\" name=\"b\"/>",
        "<class>a & b</class>",
        "<class>a < b</class>",
        "<class/><class/>",
    };
    for (const char* text : broken) {
        // The type matters: the tests below catch std::runtime_error to report a bad reference
        // with its message.
        EXPECT_THROW(XmlReader(text).document(), std::runtime_error) << text;
    }
    // The good case, so that a reader that refuses everything does not pass: a declaration, single
    // quotes, an empty child, entities and a newline after the root. The attribute's entity must
    // come out decoded, as one less-than sign.
    EXPECT_EQ(XmlReader("<?xml version=\"1.0\" ?>\n<a b='&lt;'><c/>x &amp; y</a>\n").document().attributes.at("b"),
              "<");
}

// What the reference must say of one method. The order of params counts, because each is compared
// with the parameter at the same position.
struct MethodDoc {
    std::string name;
    std::string returns;
    std::vector<std::pair<std::string, std::string>> params;  // name, type
};

// Goes through the levels by hand instead of calling start(), so that the number of references can
// be checked after each one.
TEST(Entry, TheEditorLevelLoadsTheClassReferenceOnce) {
    Scenario s;
    ASSERT_EQ(s.load(), 1);
    // Not while a game starts...
    for (const GDExtensionInitializationLevel level : {core_level, servers_level, scene_level}) {
        s.initialize(level);
        EXPECT_EQ(s.engine.class_references().size(), 0u) << level;
    }
    // ...once at the editor's level.
    s.initialize(editor_level);
    // Levels are taken down in the reverse order, so the editor's goes first and the other three
    // wait until the end of the test.
    s.deinitialize(editor_level);
    // Osc's first, then the audio stream's two (stream_test.cpp).
    const std::vector<std::string> references = s.engine.class_references();
    // Stops the test on a wrong count, because references[0] is read next.
    ASSERT_EQ(references.size(), 3u);
    EXPECT_EQ(s.engine.errors().size(), 0u);

    // Declared outside the try so that the checks after it can use it; a parse error ends the test
    // with the reader's message.
    Element root;
    try {
        root = XmlReader(references[0]).document();
    } catch (const std::runtime_error& e) {
        FAIL() << "the class reference is not well-formed XML: " << e.what();
    }
    EXPECT_EQ(root.name, "class");
    // Reading with brackets gives an empty string for an absent attribute, so a missing one fails
    // the comparison instead of throwing.
    EXPECT_EQ(root.attributes["name"], "Osc");
    EXPECT_EQ(root.attributes["inherits"], "Node");
    for (const char* section : {"brief_description", "description"}) {
        ASSERT_EQ(root.all(section).size(), 1u) << section;
        // Text made only of spaces, tabs and newlines counts as empty, so an indented but blank
        // section fails.
        EXPECT_NE(root.all(section)[0]->text.find_first_not_of(" \t\n"), std::string::npos) << section;
    }
    ASSERT_EQ(root.all("methods").size(), 1u);

    // Property accessors such as set_shape are not methods here, they appear only under the
    // members. set_sample_rate is the exception: it is listed here and is also the setter of
    // sample_rate.
    const std::vector<MethodDoc> expected = {
        {"frames", "PackedVector2Array", {{"frequency", "float"}, {"duration", "int"}, {"bend_factor", "float"}}},
        {"noise", "void", {}},
        {"sawtooth", "void", {}},
        {"set_sample_rate", "void", {{"sample_rate", "float"}}},
        {"sine", "void", {}},
        {"square", "void", {}},
        {"triangle", "void", {}},
    };
    const std::vector<const Element*> methods = root.all("methods")[0]->all("method");
    // With equal counts and each of the seven different names found below, there is no room for an
    // extra or a repeated method.
    ASSERT_EQ(methods.size(), expected.size());
    for (const MethodDoc& want : expected) {
        SCOPED_TRACE(want.name);
        // Looked up by name, so the methods may stand in any order in the XML.
        const Element* found = nullptr;
        for (const Element* m : methods) {
            if (m->attributes.at("name") == want.name) found = m;
        }
        ASSERT_NE(found, nullptr);
        ASSERT_EQ(found->all("return").size(), 1u);
        EXPECT_EQ(found->all("return")[0]->attributes.at("type"), want.returns);
        const std::vector<const Element*> params = found->all("param");
        ASSERT_EQ(params.size(), want.params.size());
        for (std::size_t i = 0; i < params.size(); ++i) {
            // A copy, because the element is const and the brackets may insert.
            auto attributes = params[i]->attributes;
            // The index written in the XML must match the position: for frames, 0 is frequency, 1
            // is duration and 2 is bend_factor.
            EXPECT_EQ(attributes["index"], std::to_string(i));
            EXPECT_EQ(attributes["name"], want.params[i].first);
            EXPECT_EQ(attributes["type"], want.params[i].second);
        }
        ASSERT_EQ(found->all("description").size(), 1u);
    }

    // The properties, as the engine writes its own: the accessors, the enum
    // by its class's name, the default.
    ASSERT_EQ(root.all("members").size(), 1u);
    // Compared by position, unlike the methods, so the XML must keep this order, which is
    // alphabetical.
    const std::vector<std::map<std::string, std::string>> members = {
        {{"name", "band_limited"}, {"type", "bool"}, {"setter", "set_band_limited"}, {"getter", "get_band_limited"},
         {"default", "false"}},
        {{"name", "mode"}, {"type", "int"}, {"setter", "set_mode"}, {"getter", "get_mode"}, {"enum", "Osc.Mode"},
         {"default", "0"}},
        {{"name", "noise_color"}, {"type", "int"}, {"setter", "set_noise_color"}, {"getter", "get_noise_color"},
         {"enum", "Osc.NoiseColor"}, {"default", "0"}},
        {{"name", "sample_rate"}, {"type", "float"}, {"setter", "set_sample_rate"}, {"getter", "get_sample_rate"},
         {"default", "48000.0"}},
        {{"name", "shape"}, {"type", "int"}, {"setter", "set_shape"}, {"getter", "get_shape"}, {"enum", "Osc.Shape"},
         {"default", "0"}},
    };
    const std::vector<const Element*> member_elements = root.all("members")[0]->all("member");
    ASSERT_EQ(member_elements.size(), members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        // The whole set of attributes is compared, so an unexpected one fails as a missing one
        // does; an enum on band_limited, say.
        EXPECT_EQ(member_elements[i]->attributes, members[i]);
        EXPECT_NE(member_elements[i]->text.find_first_not_of(" \t\n"), std::string::npos) << i;
    }
    ASSERT_EQ(root.all("constants").size(), 1u);
    // Also compared by position, grouped by enum. The enum is named bare here, "Shape", while a
    // member names it with its class, "Osc.Shape".
    const std::vector<std::map<std::string, std::string>> constants = {
        {{"name", "SHAPE_SINE"}, {"value", "0"}, {"enum", "Shape"}},
        {{"name", "SHAPE_SQUARE"}, {"value", "1"}, {"enum", "Shape"}},
        {{"name", "SHAPE_TRIANGLE"}, {"value", "2"}, {"enum", "Shape"}},
        {{"name", "SHAPE_SAWTOOTH"}, {"value", "3"}, {"enum", "Shape"}},
        {{"name", "SHAPE_NOISE"}, {"value", "4"}, {"enum", "Shape"}},
        {{"name", "MODE_STEP"}, {"value", "0"}, {"enum", "Mode"}},
        {{"name", "MODE_CYCLE"}, {"value", "1"}, {"enum", "Mode"}},
        {{"name", "NOISE_COLOR_WHITE"}, {"value", "0"}, {"enum", "NoiseColor"}},
        {{"name", "NOISE_COLOR_PINK"}, {"value", "1"}, {"enum", "NoiseColor"}},
        {{"name", "NOISE_COLOR_BROWN"}, {"value", "2"}, {"enum", "NoiseColor"}},
    };
    const std::vector<const Element*> constant_elements = root.all("constants")[0]->all("constant");
    ASSERT_EQ(constant_elements.size(), constants.size());
    for (std::size_t i = 0; i < constants.size(); ++i) {
        EXPECT_EQ(constant_elements[i]->attributes, constants[i]);
        EXPECT_NE(constant_elements[i]->text.find_first_not_of(" \t\n"), std::string::npos) << i;
    }
    // The phase is said not to be stored.
    EXPECT_NE(root.all("description")[0]->text.find("starts at phase 0"), std::string::npos);

    for (const GDExtensionInitializationLevel level : {scene_level, servers_level, core_level}) {
        s.deinitialize(level);
    }
    // Still three: taking the remaining levels down must not load the references a second time.
    EXPECT_EQ(s.engine.class_references().size(), 3u);
    EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
}

// The audio stream's two references, after Osc's: each class as the
// engine registered it, the stream's members with the setters, getters and
// defaults the library gives them.
TEST(Entry, TheStreamClassReferencesFollowOscs) {
    // Only what the editor start leaves behind is of interest here, so it uses start(); the test
    // above covers the levels one by one.
    Scenario s;
    s.start(/*editor=*/true);
    const std::vector<std::string> references = s.engine.class_references();
    ASSERT_EQ(references.size(), 3u);
    std::vector<Element> roots;
    // Starts at 1 to skip Osc's own reference, so roots[0] is references[1], the stream, and
    // roots[1] is references[2], its playback.
    for (std::size_t i = 1; i < references.size(); ++i) {
        try {
            roots.push_back(XmlReader(references[i]).document());
        } catch (const std::runtime_error& e) {
            FAIL() << "class reference " << i << " is not well-formed XML: " << e.what();
        }
    }
    EXPECT_EQ(roots[0].attributes["name"], "AudioStreamOsc");
    EXPECT_EQ(roots[0].attributes["inherits"], "AudioStream");
    EXPECT_EQ(roots[1].attributes["name"], "AudioStreamPlaybackOsc");
    EXPECT_EQ(roots[1].attributes["inherits"], "AudioStreamPlayback");
    for (const Element& root : roots) {
        for (const char* section : {"brief_description", "description"}) {
            ASSERT_EQ(root.all(section).size(), 1u) << section;
            EXPECT_NE(root.all(section)[0]->text.find_first_not_of(" \t\n"), std::string::npos) << section;
        }
    }
    ASSERT_EQ(roots[0].all("members").size(), 1u);
    std::map<std::string, std::map<std::string, std::string>> members;
    // Keyed by name, so the stream's members may stand in any order, unlike Osc's above.
    for (const Element* m : roots[0].all("members")[0]->all("member")) members[m->attributes.at("name")] = m->attributes;
    // Not all defaults match Osc's: mode is 1 here, the value of MODE_CYCLE, where Osc has 0,
    // MODE_STEP. The enums still carry Osc's name, because they belong to that class.
    const std::map<std::string, std::map<std::string, std::string>> expected = {
        {"bend_factor",
         {{"name", "bend_factor"}, {"type", "float"}, {"setter", "set_bend_factor"}, {"getter", "get_bend_factor"},
          {"default", "0.5"}}},
        {"frequency",
         {{"name", "frequency"}, {"type", "float"}, {"setter", "set_frequency"}, {"getter", "get_frequency"},
          {"default", "440.0"}}},
        {"mode",
         {{"name", "mode"}, {"type", "int"}, {"setter", "set_mode"}, {"getter", "get_mode"}, {"enum", "Osc.Mode"},
          {"default", "1"}}},
        {"seed",
         {{"name", "seed"}, {"type", "int"}, {"setter", "set_seed"}, {"getter", "get_seed"}, {"default", "0"}}},
        // Since 1.3: a flag, as the help shows a bool.
        {"vary_seed",
         {{"name", "vary_seed"}, {"type", "bool"}, {"setter", "set_vary_seed"}, {"getter", "get_vary_seed"},
          {"default", "false"}}},
        // The length's getter is AudioStream.get_length.
        {"length",
         {{"name", "length"}, {"type", "float"}, {"setter", "set_length"}, {"getter", "get_length"},
          {"default", "0.0"}}},
        {"vibrato_depth",
         {{"name", "vibrato_depth"}, {"type", "float"}, {"setter", "set_vibrato_depth"}, {"getter", "get_vibrato_depth"},
          {"default", "0.0"}}},
        {"vibrato_rate",
         {{"name", "vibrato_rate"}, {"type", "float"}, {"setter", "set_vibrato_rate"}, {"getter", "get_vibrato_rate"},
          {"default", "0.0"}}},
        {"sweep",
         {{"name", "sweep"}, {"type", "float"}, {"setter", "set_sweep"}, {"getter", "get_sweep"},
          {"default", "0.0"}}},
        {"release",
         {{"name", "release"}, {"type", "float"}, {"setter", "set_release"}, {"getter", "get_release"},
          {"default", "0.0"}}},
        {"attack",
         {{"name", "attack"}, {"type", "float"}, {"setter", "set_attack"}, {"getter", "get_attack"},
          {"default", "0.0"}}},
        {"shape",
         {{"name", "shape"}, {"type", "int"}, {"setter", "set_shape"}, {"getter", "get_shape"}, {"enum", "Osc.Shape"},
          {"default", "0"}}},
    };
    // 1.3's members as they were, vary_seed, and one for every other setting added since.
    for (const auto& [name, attributes] : expected) EXPECT_EQ(members[name], attributes) << name;
    // Ties the reference to the voice's own count of settings: the number of documented members
    // must move with it when a setting is added or removed.
    EXPECT_EQ(members.size(), voice::setting_count);
    s.stop();
    EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
}

}  // namespace
}  // namespace osc::godot4_test
