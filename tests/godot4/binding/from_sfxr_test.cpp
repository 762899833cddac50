// AudioStreamOsc.from_sfxr and generate as the engine meets them: a static method, called
// with no instance, that takes a String (a typed call's String, a variant
// call's String, StringName or NodePath) and gives a new AudioStreamOsc
// through the engine's Ref or an Object variant, whose one reference the
// engine's holder takes over, so that its last one frees it once. A text
// that is no sound gives null with one line; so does an engine that makes
// no stream, and an engine failure on the way is contained. generate(kind,
// seed) takes a String and an int the same way: each kind's sound from a
// seed (its 64 bits as they are), or null and one line for no kind.
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "scenario.h"
#include "settings.h"
#include "sfxr.h"
#include "sfxr_generate.h"

namespace osc::godot4_test {
namespace {

using standin4::MethodRegistration;
using standin4::Property;
using voice::setting_count;
using voice::setting_rows;

constexpr GDExtensionVariantType integer_type = GDEXTENSION_VARIANT_TYPE_INT;

// A sine of about 440 Hz, as sfxr.me's "json" download writes it.
const std::string sine_json =
    R"({"wave_type":2,"p_env_attack":0,"p_env_sustain":0.3,"p_env_punch":0,"p_env_decay":0.4,)"
    R"("p_base_freq":0.35173364,"p_freq_limit":0,"p_freq_ramp":0,"p_freq_dramp":0,"p_vib_strength":0,)"
    R"("p_vib_speed":0,"p_arp_mod":0,"p_arp_speed":0,"p_duty":0,"p_duty_ramp":0,"p_repeat_speed":0,)"
    R"("p_pha_offset":0,"p_pha_ramp":0,"p_lpf_freq":1,"p_lpf_ramp":0,"p_lpf_resonance":0,"p_hpf_freq":0,)"
    R"("p_hpf_ramp":0})";

std::string line_at(const std::string& description, const char* marker,
                    const char* function = "AudioStreamOsc::from_sfxr") {
    return stream_line(description, function, marker);
}

// The line of a text the reader refuses: its own words for what is wrong.
std::string refused_line(std::string_view text) {
    return line_at("from_sfxr: " + voice::sfxr::read(text).error, "// report: stream.sfxr_refused");
}

constexpr Path paths[] = {Path::Ptrcall, Path::Call};

class FromSfxr : public Started {
protected:
    // from_sfxr(text) through `path` with no instance, as the engine calls
    // a static method: the object it gave (null for none), whose reference
    // the caller holds.
    GDExtensionObjectPtr from_sfxr(Path path, std::string_view text) {
        if (path == Path::Ptrcall) return s.engine.ptrcall_object("from_sfxr", nullptr, {s.engine.string_argument(text)});
        const CallOutcome outcome = s.engine.call("from_sfxr", nullptr, {s.engine.string(text)});
        EXPECT_EQ(outcome.error.error, GDEXTENSION_CALL_OK);
        // An Object, null or not, as the engine's own Ref results are; a
        // call that failed leaves the engine's Nil.
        EXPECT_TRUE(outcome.result.untouched || outcome.result.type == object_type) << outcome.result.type;
        return outcome.result.object;
    }

    std::array<std::uint64_t, setting_count> settings_bits(GDExtensionObjectPtr object) {
        return stream_settings(s.engine, object);
    }
};

TEST_F(FromSfxr, RegisteredStaticTakingAStringAndGivingAnAudioStreamOsc) {
    const std::vector<MethodRegistration> found = methods_named(s.engine, "from_sfxr");
    ASSERT_EQ(found.size(), 1u);
    const MethodRegistration& m = found[0];
    EXPECT_EQ(m.class_name, stream_class);
    EXPECT_EQ(m.flags, static_cast<std::uint32_t>(GDEXTENSION_METHOD_FLAGS_DEFAULT | GDEXTENSION_METHOD_FLAG_STATIC));
    EXPECT_NE(m.call, nullptr);
    EXPECT_NE(m.ptrcall, nullptr);
    EXPECT_EQ(m.arguments, (std::vector<Property>{Property{string_type, "text", "", 0, "", usage_default}}));
    EXPECT_EQ(m.argument_metadata, std::vector{GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE});
    EXPECT_TRUE(m.has_return_value);
    // Typed by its class, so that GDScript infers an AudioStreamOsc.
    EXPECT_EQ(m.return_value, (Property{object_type, "", stream_class, 0, "", usage_default}));
    EXPECT_EQ(m.return_metadata, GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE);
    EXPECT_EQ(m.default_argument_count, 0u);
}

// ------------------------------------------------------------- refusals

TEST_F(FromSfxr, ATextThatIsNoSoundIsNullWithOneLineSayingWhy) {
    const char* texts[] = {"not a sound", "", "{}", "#", "{\"wave_type\":2}", "   "};
    for (const Path path : paths) {
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(path_name(path)) + " of \"" + text + "\"");
            ASSERT_FALSE(voice::sfxr::read(text).sound) << "a case that is no sound";
            s.engine.clear_log();
            EXPECT_EQ(from_sfxr(path, text), nullptr);
            EXPECT_EQ(described(s.engine.errors()), std::vector<std::string>{refused_line(text)});
            EXPECT_EQ(s.engine.count("classdb_construct_object"), 0u);
            EXPECT_EQ(s.engine.live_library_values(), kept_names);
        }
    }
}

// As the engine's own String parameters: a StringName or a NodePath is
// read as its text; anything else, a missing or an extra argument is the
// engine's call error, with no line of ours.
TEST_F(FromSfxr, AVariantCallIsCheckedAsTheEnginesOwnStringParameters) {
    const CallOutcome name = s.engine.call("from_sfxr", nullptr, {s.engine.string_name("not a sound")});
    EXPECT_EQ(name.error.error, GDEXTENSION_CALL_OK);
    const CallOutcome path = s.engine.call("from_sfxr", nullptr, {s.engine.of_type(GDEXTENSION_VARIANT_TYPE_NODE_PATH)});
    EXPECT_EQ(path.error.error, GDEXTENSION_CALL_OK);
    EXPECT_EQ(described(s.engine.errors()), (std::vector<std::string>{refused_line("not a sound"), refused_line("")}));
    s.engine.clear_log();

    const struct {
        const char* what;
        std::vector<Variant> arguments;
        GDExtensionCallErrorType error;
        int32_t expected;
    } refused[] = {
        {"an int", {s.engine.integer(1)}, GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT, string_type},
        {"null", {s.engine.nil()}, GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT, string_type},
        {"an Object", {s.engine.of_type(object_type)}, GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT, string_type},
        {"no argument", {}, GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS, 1},
        {"two", {s.engine.string(sine_json), s.engine.string(sine_json)}, GDEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS, 1},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const CallOutcome outcome = s.engine.call("from_sfxr", nullptr, c.arguments);
        EXPECT_EQ(outcome.error.error, c.error);
        EXPECT_EQ(outcome.error.expected, c.expected);
        if (c.error == GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT) {
            EXPECT_EQ(outcome.error.argument, 0);
        }
        EXPECT_TRUE(outcome.result.untouched);
    }
    EXPECT_EQ(s.engine.errors().size(), 0u);
    EXPECT_EQ(s.engine.count("String(Variant)"), 0u);
    EXPECT_EQ(s.engine.live_library_values(), kept_names);
}

// The engine failing as the text is read: one line, null, and the String
// made of the variant destroyed all the same.
TEST_F(FromSfxr, AnEngineFailureReadingTheTextIsContained) {
    for (const char* function : {"string_to_utf8_chars", "String(Variant)"}) {
        for (const Path path : paths) {
            if (path == Path::Ptrcall && std::string_view(function) == "String(Variant)") continue;
            SCOPED_TRACE(std::string(function) + " through " + path_name(path));
            s.engine.fail(function);
            s.engine.clear_log();
            std::string text;
            GDExtensionObjectPtr made = nullptr;
            {
                const StderrCapture stderr_text;
                made = from_sfxr(path, sine_json);
                text = stderr_text.text();
            }
            s.engine.clear_hooks();
            EXPECT_EQ(made, nullptr);
            EXPECT_EQ(described(s.engine.errors()),
                      std::vector<std::string>{line_at("method panicked (check stderr for output)", "// call: stream.from_sfxr")});
            EXPECT_NE(text.find("osc: failure: the engine failed"), std::string::npos) << text;
            EXPECT_EQ(s.engine.count("classdb_construct_object"), 0u);
            EXPECT_EQ(s.engine.violations(), std::vector<std::string>{});
            EXPECT_EQ(s.engine.live_library_values(), kept_names);
        }
    }
}

// ------------------------------------------------------------- a sound

// The bits settings_bits reads of a stream playing `sound`.
std::array<std::uint64_t, setting_count> bits_of(const voice::sfxr::Sound& sound) {
    return settings_as_read(voice::sfxr::settings_of(sound));
}

TEST_F(FromSfxr, ASoundIsANewStreamThatItsLastReferenceFreesOnce) {
    const std::optional<voice::sfxr::Sound> sound = voice::sfxr::read(sine_json).sound;
    ASSERT_TRUE(sound) << voice::sfxr::read(sine_json).error;
    const voice::NoteSettings want = voice::sfxr::settings_of(*sound);
    const std::array<std::uint64_t, setting_count> want_bits = bits_of(*sound);
    for (const Path path : paths) {
        SCOPED_TRACE(path_name(path));
        s.engine.clear_log();
        GDExtensionObjectPtr stream = from_sfxr(path, sine_json);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(s.engine.class_of(stream), "AudioStream");
        EXPECT_EQ(s.engine.instance_class_of(stream), stream_class);
        EXPECT_EQ(s.engine.references(stream), 1);
        EXPECT_EQ(s.engine.errors().size(), 0u);
        EXPECT_EQ(settings_bits(stream), want_bits);
        EXPECT_EQ(want.shape, Waveform::Sine);
        EXPECT_NEAR(want.frequency, 440.0, 4.0);
        s.engine.unreference(stream);
        EXPECT_TRUE(s.engine.freed(stream));
        EXPECT_EQ(s.engine.violations(), std::vector<std::string>{});
    }
}

// The text arrives whole, as UTF-8 (a key the reader ignores, past a
// character of several bytes), and the whitespace around it is the
// reader's to ignore.
TEST_F(FromSfxr, TheTextArrivesWholeAsUtf8) {
    std::string text = sine_json;
    text.insert(1, "\"name\":\"L\xc3\xa2ser \xe2\x98\x84\",");
    text = " \n\t" + text + "\n ";
    ASSERT_TRUE(voice::sfxr::read(text).sound) << voice::sfxr::read(text).error;
    for (const Path path : paths) {
        SCOPED_TRACE(path_name(path));
        GDExtensionObjectPtr stream = from_sfxr(path, text);
        ASSERT_NE(stream, nullptr);
        s.engine.unreference(stream);
    }
    EXPECT_EQ(s.engine.errors().size(), 0u);
}

// An engine that makes no AudioStream, and a stream of ours that cannot be
// tied to the one it made (which is destroyed again): null and one line.
TEST_F(FromSfxr, NoStreamWhenTheEngineMakesNoneOrOursCannotBeMade) {
    for (const Path path : paths) {
        SCOPED_TRACE(path_name(path));
        s.engine.construct_fails = true;
        s.engine.clear_log();
        EXPECT_EQ(from_sfxr(path, sine_json), nullptr);
        s.engine.construct_fails = false;
        EXPECT_EQ(described(s.engine.errors()),
                  std::vector<std::string>{line_at("from_sfxr: the engine made no AudioStream for an AudioStreamOsc",
                                                   "// report: stream.sfxr_no_stream")});

        s.engine.fail("object_set_instance");
        s.engine.clear_log();
        {
            const StderrCapture stderr_text;
            EXPECT_EQ(from_sfxr(path, sine_json), nullptr);
        }
        s.engine.clear_hooks();
        EXPECT_EQ(described(s.engine.errors()),
                  std::vector<std::string>{line_at("from_sfxr: making the stream failed (check stderr for output)",
                                                   "// report: stream.sfxr_failed")});
        EXPECT_EQ(s.engine.count("object_destroy"), 1u);
        EXPECT_EQ(s.engine.violations(), std::vector<std::string>{});
    }
}

// -------------------------------------------------------------- generate

using voice::sfxr::Kind;
constexpr Kind kinds[] = {Kind::PickUp, Kind::Laser, Kind::Explosion, Kind::PowerUp,
                          Kind::Hit,    Kind::Jump,  Kind::Blip,      Kind::Random};

class Generate : public FromSfxr {
protected:
    // generate(kind, seed) through `path` with no instance.
    GDExtensionObjectPtr generate(Path path, std::string_view kind, std::int64_t seed) {
        if (path == Path::Ptrcall) {
            return s.engine.ptrcall_object("generate", nullptr, {s.engine.string_argument(kind), seed});
        }
        const CallOutcome outcome = s.engine.call("generate", nullptr, {s.engine.string(kind), s.engine.integer(seed)});
        EXPECT_EQ(outcome.error.error, GDEXTENSION_CALL_OK);
        EXPECT_TRUE(outcome.result.untouched || outcome.result.type == object_type) << outcome.result.type;
        return outcome.result.object;
    }

    // The settings of a stream generate made, after which its one
    // reference goes and frees it.
    std::array<std::uint64_t, setting_count> generated_bits(Path path, Kind kind, std::int64_t seed) {
        GDExtensionObjectPtr stream = generate(path, voice::sfxr::kind_name(kind), seed);
        if (stream == nullptr) {
            ADD_FAILURE() << "no stream";
            return {};
        }
        EXPECT_EQ(s.engine.instance_class_of(stream), stream_class);
        EXPECT_EQ(s.engine.references(stream), 1);
        const std::array<std::uint64_t, setting_count> bits = settings_bits(stream);
        s.engine.unreference(stream);
        EXPECT_TRUE(s.engine.freed(stream));
        return bits;
    }
};

TEST_F(Generate, RegisteredStaticTakingAStringAndAnIntAndGivingAnAudioStreamOsc) {
    const std::vector<MethodRegistration> found = methods_named(s.engine, "generate");
    ASSERT_EQ(found.size(), 1u);
    const MethodRegistration& m = found[0];
    EXPECT_EQ(m.class_name, stream_class);
    EXPECT_EQ(m.flags, static_cast<std::uint32_t>(GDEXTENSION_METHOD_FLAGS_DEFAULT | GDEXTENSION_METHOD_FLAG_STATIC));
    EXPECT_NE(m.call, nullptr);
    EXPECT_NE(m.ptrcall, nullptr);
    EXPECT_EQ(m.arguments, (std::vector<Property>{Property{string_type, "kind", "", 0, "", usage_default},
                                                  Property{integer_type, "seed", "", 0, "", usage_default}}));
    EXPECT_EQ(m.argument_metadata, (std::vector{GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE,
                                                GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_INT64}));
    EXPECT_TRUE(m.has_return_value);
    EXPECT_EQ(m.return_value, (Property{object_type, "", stream_class, 0, "", usage_default}));
    EXPECT_EQ(m.default_argument_count, 0u);
}

// Each kind's stream plays the generator's sound of the seed, its 64 bits
// as they are (the negative ones and the extremes among them): the same
// seed the same settings, through either call, and another seed others.
TEST_F(Generate, EachKindIsTheGeneratorsSoundOfTheSeed) {
    constexpr std::int64_t seeds[] = {0, 1, -1, 1234567, std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::int64_t>::max()};
    for (const Kind kind : kinds) {
        for (const std::int64_t seed : seeds) {
            SCOPED_TRACE(std::string(voice::sfxr::kind_name(kind)) + " of " + std::to_string(seed));
            const auto want = bits_of(voice::sfxr::generate(kind, static_cast<std::uint64_t>(seed)));
            for (const Path path : paths) {
                SCOPED_TRACE(path_name(path));
                EXPECT_EQ(generated_bits(path, kind, seed), want);
            }
        }
        SCOPED_TRACE(voice::sfxr::kind_name(kind));
        EXPECT_NE(generated_bits(Path::Call, kind, 7), generated_bits(Path::Call, kind, 8));
        // A seed's bits, not its value cut to 32: 2^32 + 7 is not 7.
        EXPECT_NE(generated_bits(Path::Ptrcall, kind, 7), generated_bits(Path::Ptrcall, kind, (std::int64_t{1} << 32) + 7));
    }
    EXPECT_EQ(s.engine.errors().size(), 0u);
    EXPECT_EQ(s.engine.violations(), std::vector<std::string>{});
}

// No kind (a name's case or spaces differ too): null and one line naming
// the kinds, and no object made. An argument of another type is the
// engine's call error.
TEST_F(Generate, NoKindIsNullWithOneLineNamingTheKinds) {
    for (const char* kind : {"boom", "", "Explosion", " laser", "pickup "}) {
        for (const Path path : paths) {
            SCOPED_TRACE(std::string(path_name(path)) + " of \"" + kind + "\"");
            s.engine.clear_log();
            EXPECT_EQ(generate(path, kind, 3), nullptr);
            EXPECT_EQ(described(s.engine.errors()),
                      std::vector<std::string>{line_at(std::string("generate: '") + kind +
                                                           "' is no kind of sound; the kinds are pickup, laser, "
                                                           "explosion, powerup, hit, jump, blip and random",
                                                       "// report: stream.unknown_kind", "AudioStreamOsc::generate")});
            EXPECT_EQ(s.engine.count("classdb_construct_object"), 0u);
            EXPECT_EQ(s.engine.live_library_values(), kept_names);
        }
    }
    s.engine.clear_log();
    const CallOutcome swapped = s.engine.call("generate", nullptr, {s.engine.integer(3), s.engine.string("laser")});
    EXPECT_EQ(swapped.error.error, GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT);
    EXPECT_TRUE(swapped.result.untouched);
    const CallOutcome one = s.engine.call("generate", nullptr, {s.engine.string("laser")});
    EXPECT_EQ(one.error.error, GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS);
    EXPECT_EQ(s.engine.errors().size(), 0u);
    EXPECT_EQ(s.engine.count("classdb_construct_object"), 0u);
}

// An engine that makes no stream: null and one line, as from_sfxr's.
TEST_F(Generate, NoStreamWhenTheEngineMakesNone) {
    for (const Path path : paths) {
        SCOPED_TRACE(path_name(path));
        s.engine.construct_fails = true;
        s.engine.clear_log();
        EXPECT_EQ(generate(path, "explosion", 5), nullptr);
        s.engine.construct_fails = false;
        EXPECT_EQ(described(s.engine.errors()),
                  std::vector<std::string>{line_at("generate: the engine made no AudioStream for an AudioStreamOsc",
                                                   "// report: stream.sfxr_no_stream", "AudioStreamOsc::generate")});
        EXPECT_EQ(s.engine.violations(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace osc::godot4_test
