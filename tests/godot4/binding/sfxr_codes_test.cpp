// AudioStreamOsc's sounds out to sfxr and back in, as the engine meets
// them: to_sfxr gives a String and sfxr_not_carried a PackedStringArray,
// into the engine's typed slot or its variant; mutated and regenerated
// take their locks as a PackedStringArray (typed), a PackedStringArray or
// an Array (untyped), or none (the registered default), and give a new
// stream whose one reference frees it once; from_sfxr_data takes a
// PackedByteArray. A lock, kind or file that is none gives null and one
// line; an engine failing on the way is contained with nothing left over.
#include <array>
#include <string>
#include <vector>

#include "scenario.h"
#include "settings.h"
#include "sfxr.h"
#include "sfxr_generate.h"
#include "sfxr_inverse.h"
#include "sfxr_locks.h"
#include "sfxr_write.h"

namespace osc::godot4_test {
namespace {

using standin4::MethodRegistration;
using standin4::Property;
using voice::NoteSettings;
using voice::setting_count;

// Short names for the types and metadata that the registration table below spells out once per
// argument.
constexpr GDExtensionVariantType strings_type = GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY;
constexpr GDExtensionVariantType bytes_type = GDEXTENSION_VARIANT_TYPE_PACKED_BYTE_ARRAY;
constexpr auto none = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
constexpr auto int64 = GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_INT64;
constexpr std::uint32_t const_flags = GDEXTENSION_METHOD_FLAGS_DEFAULT | GDEXTENSION_METHOD_FLAG_CONST;
constexpr std::uint32_t static_flags = GDEXTENSION_METHOD_FLAGS_DEFAULT | GDEXTENSION_METHOD_FLAG_STATIC;

// The two entries each registered method has: a typed call, whose arguments and result are raw
// typed slots, and a variant call, whose arguments are converted and counted first. Tests loop
// over both, since either could fail alone.
constexpr Path paths[] = {Path::Ptrcall, Path::Call};

// A version 101 .sfxr file: a sawtooth with a jump.
std::vector<std::uint8_t> sawtooth_file() {
    std::vector<std::uint8_t> bytes;
    // Writes a word lowest byte first, so 101 becomes the bytes 101, 0, 0, 0.
    // AFilesBytesThroughEitherCall relies on this when it changes the version by writing byte 0
    // alone.
    const auto word = [&](std::uint32_t w) {
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
    };
    // The float's bit pattern goes into the file. Passing the float straight to `word` would
    // convert its value instead and turn 0.4 into 0.
    const auto real = [&](float x) { word(std::bit_cast<std::uint32_t>(x)); };
    // The version decides which fields follow, so the order and number of the writes below belong
    // to 101. A field added or dropped shifts what the reader takes for those after it.
    word(101);
    word(1);
    // base, limit, ramp, dramp, duty, duty_ramp, vib_strength, vib_speed, vib_delay
    for (const float x : {0.4f, 0.0f, 0.1f, 0.0f, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f}) real(x);
    for (const float x : {0.0f, 0.2f, 0.3f, 0.1f}) real(x);  // attack, sustain, decay, punch
    // One byte, not a word. It sits at offset 60 (8 for the two words, 36 and 16 for the floats),
    // so the floats after it start at 61 and are not aligned to four bytes.
    bytes.push_back(0);                                       // filter_on
    // lpf_resonance, lpf_freq, lpf_ramp, hpf_freq, hpf_ramp, pha_offset, pha_ramp, repeat, arp_speed, arp_mod
    for (const float x : {0.0f, 1.0f, 0.0f, 0.05f, 0.0f, 0.0f, 0.0f, 0.0f, 0.6f, 0.3f}) real(x);
    // 101 bytes in all: 60 before the filter flag, the flag itself, and ten floats of 4 bytes.
    return bytes;
}

// Gives each test a live stream and, in `settings_`, the same settings on the C++ side. Tests work
// out what they expect by handing `settings_` to the voice::sfxr functions directly, then compare
// that with what comes back through the engine's calls.
class SfxrCodes : public Started {
protected:
    // A stream as ClassDB makes it, playing a laser turned to step mode.
    void SetUp() override {
        // The base goes first, because the lines after it already use the engine in `s`.
        Started::SetUp();
        stream_ = s.engine.create(stream_class);
        instance_ = s.engine.instance_of(stream_);
        set(voice::sfxr::settings_of(voice::sfxr::generate(voice::sfxr::Kind::Laser, 4)));
        // Making the stream and calling its setters leaves entries in the log. Tests count errors
        // and constructed objects from here, so those entries must be gone.
        s.engine.clear_log();
    }
    void TearDown() override {
        // The stream goes while the scenario is still up; the base's teardown comes after it.
        s.engine.free(stream_);
        Started::TearDown();
    }

    // The stream's settings, each through its setter.
    void set(const NoteSettings& settings) {
        // One 64-bit value a setting, in the order of `setting_rows`, so the same index serves
        // both below.
        const auto bits = voice::encode_all(settings);
        for (std::size_t i = 0; i < setting_count; ++i) {
            const voice::SettingRow& row = voice::setting_rows[i];
            // A number's 64 bits are those of a double and must be reinterpreted: 1.0 is stored as
            // 0x3FF0000000000000, which a plain cast would turn into a huge integer. The other
            // kinds are integers already.
            const PtrArgument value = row.kind == voice::SettingKind::Number
                                          ? PtrArgument{std::bit_cast<double>(bits[i])}
                                          : PtrArgument{static_cast<std::int64_t>(bits[i])};
            // The setter's name comes from the row, so the row `frequency` calls `set_frequency`,
            // and a setting added to the table is covered with no change here.
            s.engine.ptrcall("set_" + std::string(row.name), instance_, {value});
        }
        // Kept in step with the stream. Calling a setter directly would leave this copy stale and
        // the expected results wrong.
        settings_ = settings;
    }

    // A method's result that is an object, through `path`: null for none,
    // else a new AudioStreamOsc whose one reference the caller holds.
    GDExtensionObjectPtr object_of(Path path, std::string_view method, std::vector<PtrArgument> typed,
                                   std::vector<Variant> untyped, GDExtensionClassInstancePtr instance) {
        // Just one of the two argument lists is used: the typed one here, the variants below. A
        // caller that tests a single path can leave the other list empty.
        if (path == Path::Ptrcall) return s.engine.ptrcall_object(method, instance, std::move(typed));
        const CallOutcome outcome = s.engine.call(method, instance, std::move(untyped));
        EXPECT_EQ(outcome.error.error, GDEXTENSION_CALL_OK);
        // A null result may show in two ways: the slot left as it was, or an object value holding
        // null. Any other type is a failure.
        EXPECT_TRUE(outcome.result.untouched || outcome.result.type == object_type) << outcome.result.type;
        return outcome.result.object;
    }

    // The settings of a new stream, which then goes with its reference.
    std::array<std::uint64_t, setting_count> settings_then_free(GDExtensionObjectPtr made) {
        // Records the failure and returns zeros, so that a missing stream is reported without the
        // calls below running on null.
        if (made == nullptr) {
            ADD_FAILURE() << "no stream";
            return {};
        }
        EXPECT_EQ(s.engine.instance_class_of(made), stream_class);
        // Exactly one reference: with more, the stream would outlive the caller's release, and
        // with none nobody would own it.
        EXPECT_EQ(s.engine.references(made), 1);
        // Read before the reference is dropped, since that frees the object.
        const auto bits = stream_settings(s.engine, made);
        s.engine.unreference(made);
        EXPECT_TRUE(s.engine.freed(made));
        return bits;
    }

    // A refusal: no stream (`made` null), the one line `line`, no object
    // made and no value left.
    void expect_refused(GDExtensionObjectPtr made, const std::string& line) {
        EXPECT_EQ(made, nullptr);
        // The whole list is compared, so a second line fails as well as a wrong one. Both this and
        // the count below look at the log since it was last cleared; the caller must clear it
        // before the call under test.
        EXPECT_EQ(described(s.engine.errors()), std::vector<std::string>{line});
        EXPECT_EQ(s.engine.count("classdb_construct_object"), 0u);
        // `kept_names` is the number of library values expected to remain between calls. A higher
        // count means a string, array or variant made on the way was not destroyed.
        EXPECT_EQ(s.engine.live_library_values(), kept_names);
    }

    // A const method's results through a typed call (`typed`, made first)
    // and an untyped one: each accepted, of `type`.
    std::array<Outcome, 2> both_calls(const char* method, GDExtensionVariantType type, const Outcome& typed) {
        // The typed result is passed in because its helper depends on the type, `ptrcall_text` or
        // `ptrcall_strings`, while one variant call serves any method.
        const CallOutcome untyped = s.engine.call(method, instance_);
        EXPECT_EQ(untyped.error.error, GDEXTENSION_CALL_OK) << method;
        EXPECT_EQ(typed.type, type) << method;
        EXPECT_EQ(untyped.result.type, type) << method;
        return {typed, untyped.result};
    }

    GDExtensionObjectPtr stream_ = nullptr;
    GDExtensionClassInstancePtr instance_ = nullptr;
    // What `set` last gave the stream, and the starting point for the expected results.
    NoteSettings settings_;
};

TEST_F(SfxrCodes, RegisteredWithTheirTypesAndTheLocksDefault) {
    const Property seed{GDEXTENSION_VARIANT_TYPE_INT, "seed", "", 0, "", usage_default};
    const Property locked{strings_type, "locked", "", 0, "", usage_default};
    const Property stream{object_type, "", stream_class, 0, "", usage_default};
    const struct {
        const char* name;
        std::uint32_t flags;
        std::vector<Property> arguments;
        std::vector<GDExtensionClassMethodArgumentMetadata> metadata;
        Property result;
    } methods[] = {
        {"to_sfxr", const_flags, {}, {}, {string_type, "", "", 0, "", usage_default}},
        {"sfxr_not_carried", const_flags, {}, {}, {strings_type, "", "", 0, "", usage_default}},
        {"mutated", const_flags, {seed, locked}, {int64, none}, stream},
        {"regenerated", const_flags, {{string_type, "kind", "", 0, "", usage_default}, seed, locked},
         {none, int64, none}, stream},
        {"from_sfxr_data", static_flags, {{bytes_type, "data", "", 0, "", usage_default}}, {none}, stream},
    };
    for (const auto& want : methods) {
        SCOPED_TRACE(want.name);
        const std::vector<MethodRegistration> found = methods_named(s.engine, want.name);
        // An assertion that stops the test, as `found[0]` is read next. A count of 1 also catches
        // a name registered twice.
        ASSERT_EQ(found.size(), 1u);
        const MethodRegistration& m = found[0];
        EXPECT_EQ(m.class_name, stream_class);
        EXPECT_EQ(m.flags, want.flags);
        EXPECT_NE(m.call, nullptr);
        EXPECT_NE(m.ptrcall, nullptr);
        EXPECT_EQ(m.arguments, want.arguments);
        EXPECT_EQ(m.argument_metadata, want.metadata);
        EXPECT_TRUE(m.has_return_value);
        EXPECT_EQ(m.return_value, want.result);
        // The locks may be left out: their default an empty array.
        const bool locks = !want.arguments.empty() && want.arguments.back().name == "locked";
        EXPECT_EQ(m.default_argument_count, locks ? 1u : 0u);
        using Default = std::pair<GDExtensionVariantType, std::vector<std::string>>;
        // One default, typed as a packed array and holding no strings, for the two methods that
        // end in `locked`; no defaults for the other three.
        const std::vector<Default> defaults = locks ? std::vector<Default>{{strings_type, {}}} : std::vector<Default>{};
        EXPECT_EQ(m.default_arguments, defaults);
    }
}

// ------------------------------------------------------------- to sfxr

TEST_F(SfxrCodes, TheCodeAndWhatItDoesNotCarryThroughEitherCall) {
    // The laser with two things sfxr cannot hold, the step mode and a second jump. It should give
    // two lines where the laser alone gives none, so both the empty and the filled array are
    // tried.
    NoteSettings stepped = settings_;
    stepped.mode = Mode::Step;
    stepped.second_jump = 2.0;
    for (const NoteSettings& settings : {settings_, stepped}) {
        set(settings);
        // Worked out by the voice's own functions without the engine, so a difference below comes
        // from the binding.
        const std::string code = voice::sfxr::share_code(voice::sfxr::sound_of(settings));
        const std::vector<std::string> lines = voice::sfxr::not_carried(settings);
        EXPECT_EQ(lines.size(), settings.mode == Mode::Step ? 2u : 0u);
        // Cleared after the setters, so the error count below covers these calls alone.
        s.engine.clear_log();

        for (const Outcome& result : both_calls("to_sfxr", string_type, s.engine.ptrcall_text("to_sfxr", instance_))) {
            EXPECT_EQ(result.text, code);
        }
        for (const Outcome& result : both_calls("sfxr_not_carried", strings_type,
                                                s.engine.ptrcall_strings("sfxr_not_carried", instance_))) {
            EXPECT_EQ(result.strings, lines);
        }

        EXPECT_EQ(s.engine.errors().size(), 0u);
        EXPECT_EQ(s.engine.live_library_values(), kept_names);
        // An argument too many is the engine's call error.
        EXPECT_EQ(s.engine.call("to_sfxr", instance_, {s.engine.integer(1)}).error.error,
                  GDEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS);
    }
}

// The engine failing at any step of making the result: one line, the
// engine's slot as it gave it, and every value the library made destroyed.
TEST_F(SfxrCodes, AnEngineFailureMakingTheResultIsContained) {
    // The step mode is needed here: the laser as `SetUp` leaves it has no lines to report, so
    // `push_back` would never be reached and its failure never seen.
    NoteSettings stepped = settings_;
    stepped.mode = Mode::Step;
    set(stepped);
    // The path matters because the last step differs: a typed call copies the array into the
    // engine's slot, while an untyped one wraps the result in a variant. Steps that both share are
    // tried through both.
    const struct {
        const char* method;
        const char* function;
        const char* marker;
        std::vector<Path> paths;
    } cases[] = {
        {"to_sfxr", "string_new_with_utf8_chars", "// call: stream.to_sfxr", {Path::Ptrcall, Path::Call}},
        {"to_sfxr", "Variant(String)", "// call: stream.to_sfxr", {Path::Call}},
        {"sfxr_not_carried", "PackedStringArray.push_back", "// call: stream.sfxr_not_carried",
         {Path::Ptrcall, Path::Call}},
        {"sfxr_not_carried", "PackedStringArray(PackedStringArray)", "// call: stream.sfxr_not_carried",
         {Path::Ptrcall}},
        {"sfxr_not_carried", "Variant(PackedStringArray)", "// call: stream.sfxr_not_carried", {Path::Call}},
    };
    for (const auto& c : cases) {
        for (const Path path : c.paths) {
            SCOPED_TRACE(std::string(c.method) + " with " + c.function + " failing, through " + path_name(path));
            s.engine.fail(c.function);
            s.engine.clear_log();
            {
                // A contained panic prints its text to stderr. The capture lasts for the call
                // alone and ends with this block, before the checks run.
                const StderrCapture stderr_text;
                // A typed call needs a slot of the method's own result type, hence a helper for
                // each; an untyped call needs no such choice.
                if (path == Path::Ptrcall && std::string_view(c.method) == "to_sfxr") {
                    s.engine.ptrcall_text(c.method, instance_);
                } else if (path == Path::Ptrcall) {
                    s.engine.ptrcall_strings(c.method, instance_);
                } else {
                    s.engine.call(c.method, instance_);
                }
            }
            // Takes the failure away, so that the checks and the next case meet a working engine.
            s.engine.clear_hooks();
            const std::string function = std::string("AudioStreamOsc::") + c.method;
            EXPECT_EQ(described(s.engine.errors()),
                      std::vector<std::string>{stream_line("method panicked (check stderr for output)", function,
                                                           c.marker)});
            EXPECT_EQ(s.engine.live_library_values(), kept_names);
            // The engine's own record of misuse, which a leak count would not show.
            EXPECT_EQ(s.engine.violations(), std::vector<std::string>{});
        }
    }
}

// ------------------------------------------------------------ with locks

TEST_F(SfxrCodes, MutatedAndRegeneratedThroughEitherCallWithTheirLocks) {
    using voice::sfxr::Kind;
    const std::vector<std::string> locked{"frequency", "shape"};
    // Dereferenced unchecked, as both names are properties of the stream. A name that is none has
    // a test of its own below.
    const voice::sfxr::SettingLocks locks = *voice::sfxr::locks_of(locked, nullptr);
    const voice::sfxr::SettingLocks nothing = *voice::sfxr::locks_of({}, nullptr);
    // Zero, a negative seed and one beyond 32 bits. As an unsigned value -5 is
    // 18446744073709551611, and 1 << 40 would become 0 if it were cut to its low 32 bits on the
    // way.
    for (const std::int64_t seed : {std::int64_t{0}, std::int64_t{-5}, std::int64_t{1} << 40}) {
        const auto bits = static_cast<std::uint64_t>(seed);
        SCOPED_TRACE(seed);
        const auto mutated = settings_as_read(voice::sfxr::mutated(settings_, bits, locks));
        const auto regenerated = settings_as_read(voice::sfxr::regenerated(settings_, Kind::Explosion, bits, locks));
        for (const Path path : paths) {
            SCOPED_TRACE(path_name(path));
            // Both argument lists hold the same seed and locks, and the path picks one. Each new
            // stream is freed before the next is made.
            EXPECT_EQ(settings_then_free(object_of(path, "mutated", {seed, s.engine.strings_argument(locked)},
                                                   {s.engine.integer(seed), s.engine.strings(locked)}, instance_)),
                      mutated);
            EXPECT_EQ(settings_then_free(object_of(
                          path, "regenerated",
                          {s.engine.string_argument("explosion"), seed, s.engine.strings_argument(locked)},
                          {s.engine.string("explosion"), s.engine.integer(seed), s.engine.strings(locked)}, instance_)),
                      regenerated);
        }
        // An untyped call's locks as an Array, or left out.
        EXPECT_EQ(settings_then_free(object_of(Path::Call, "mutated", {}, {s.engine.integer(seed), s.engine.array(locked)},
                                               instance_)),
                  mutated);
        // With the argument left out, the registered default must act as an empty list of locks,
        // hence the comparison with `nothing`.
        EXPECT_EQ(settings_then_free(object_of(Path::Call, "mutated", {}, {s.engine.integer(seed)}, instance_)),
                  settings_as_read(voice::sfxr::mutated(settings_, bits, nothing)));
        EXPECT_EQ(settings_then_free(object_of(Path::Call, "regenerated", {},
                                               {s.engine.string("hit"), s.engine.integer(seed)}, instance_)),
                  settings_as_read(voice::sfxr::regenerated(settings_, Kind::Hit, bits, nothing)));
    }
    // The stream itself stays as it is.
    EXPECT_EQ(stream_settings(s.engine, stream_), settings_as_read(settings_));
    EXPECT_EQ(s.engine.errors().size(), 0u);
    EXPECT_EQ(s.engine.violations(), std::vector<std::string>{});
}

// A lock that is no property, a kind that is none: null and one line, no
// stream made. Arguments the engine would not convert, too few or too many
// are its call errors.
TEST_F(SfxrCodes, ALockOrKindThatIsNoneIsNullWithOneLine) {
    const std::string kinds = "is no kind of sound; the kinds are pickup, laser, explosion, powerup, hit, jump, blip and random";
    // The first case puts a good name before the bad one, so the line must name the culprit and
    // not just the first lock. `p_base_freq` is sfxr's own name for a field, and `Gain` shows that
    // case counts. In the last, the lock is good and the kind alone is at fault.
    const struct {
        const char* method;
        std::string kind;
        std::vector<std::string> locked;
        std::string line;
        const char* marker;
    } cases[] = {
        {"mutated", "", {"frequency", "frequncy"}, "mutated: 'frequncy' in locked is no property of AudioStreamOsc",
         "// report: stream.unknown_lock"},
        {"mutated", "", {"p_base_freq"}, "mutated: 'p_base_freq' in locked is no property of AudioStreamOsc",
         "// report: stream.unknown_lock"},
        {"regenerated", "laser", {"Gain"}, "regenerated: 'Gain' in locked is no property of AudioStreamOsc",
         "// report: stream.unknown_lock"},
        {"regenerated", "boom", {"gain"}, "regenerated: 'boom' " + kinds, "// report: stream.unknown_kind"},
    };
    for (const auto& c : cases) {
        for (const Path path : paths) {
            SCOPED_TRACE(c.line + " through " + path_name(path));
            s.engine.clear_log();
            const bool regenerating = std::string_view(c.method) == "regenerated";
            std::vector<PtrArgument> typed;
            std::vector<Variant> untyped;
            // `regenerated` takes the kind ahead of the seed and locks that both methods share, so
            // it must be pushed first.
            if (regenerating) {
                typed.push_back(s.engine.string_argument(c.kind));
                untyped.push_back(s.engine.string(c.kind));
            }
            typed.push_back(std::int64_t{3});
            untyped.push_back(s.engine.integer(3));
            typed.push_back(s.engine.strings_argument(c.locked));
            untyped.push_back(s.engine.strings(c.locked));
            expect_refused(object_of(path, c.method, typed, untyped, instance_),
                           stream_line(c.line, std::string("AudioStreamOsc::") + c.method, c.marker));
        }
    }
    // The last refusal above left its line in the log, and the checks after the next loop expect
    // none.
    s.engine.clear_log();
    // `expected` has two meanings, as in the engine's call error: the wanted type for a bad
    // argument, but a number of arguments for too few or too many. `mutated` needs 1, the seed,
    // and takes at most 2, as the locks have a default.
    const struct {
        const char* what;
        std::vector<Variant> arguments;
        GDExtensionCallErrorType error;
        int32_t argument;
        int32_t expected;
    } refused[] = {
        {"locks as a String", {s.engine.integer(1), s.engine.string("frequency")}, GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT,
         1, strings_type},
        {"a seed as a String", {s.engine.string("1")}, GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT, 0,
         GDEXTENSION_VARIANT_TYPE_INT},
        {"no seed", {}, GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS, 0, 1},
        {"three", {s.engine.integer(1), s.engine.strings({}), s.engine.integer(1)},
         GDEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS, 0, 2},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const CallOutcome outcome = s.engine.call("mutated", instance_, c.arguments);
        EXPECT_EQ(outcome.error.error, c.error);
        EXPECT_EQ(outcome.error.expected, c.expected);
        // The index of an argument means something for a bad argument only; for a wrong count the
        // table's 0 is a filler.
        if (c.error == GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT) {
            EXPECT_EQ(outcome.error.argument, c.argument);
        }
        // A refused call must not write a result, not even a null one.
        EXPECT_TRUE(outcome.result.untouched);
    }
    EXPECT_EQ(s.engine.errors().size(), 0u);
    EXPECT_EQ(s.engine.count("classdb_construct_object"), 0u);
    EXPECT_EQ(s.engine.live_library_values(), kept_names);
}

// ------------------------------------------------------------- .sfxr files

TEST_F(SfxrCodes, AFilesBytesThroughEitherCall) {
    const std::vector<std::uint8_t> file = sawtooth_file();
    // The voice's own reader gives the expected sound, so the test compares the binding with it
    // and repeats none of the format's rules.
    const std::optional<voice::sfxr::Sound> sound = voice::sfxr::read_sfxr_file(file).sound;
    ASSERT_TRUE(sound) << voice::sfxr::read_sfxr_file(file).error;
    const auto want = settings_as_read(voice::sfxr::settings_of(*sound));
    for (const Path path : paths) {
        SCOPED_TRACE(path_name(path));
        // No instance is passed, as the method is registered static.
        EXPECT_EQ(settings_then_free(object_of(path, "from_sfxr_data", {s.engine.bytes_argument(file)},
                                               {s.engine.bytes(file)}, nullptr)),
                  want);
    }
    // A file cut short, one of another version, an untyped call's Array
    // (which holds no bytes here), no bytes at all.
    std::vector<std::uint8_t> other = file;
    // Byte 0 is the lowest of the version word and the other three are 0, so the version becomes
    // 99 and the rest of the file stays whole.
    other[0] = 99;
    // 100 of the 101 bytes, so the last float lacks one: the smallest cut there can be.
    const std::vector<std::uint8_t> cut(file.begin(), file.end() - 1);
    const struct {
        const char* what;
        Path path;
        std::vector<std::uint8_t> data;
        bool as_array;
    } broken[] = {
        {"cut short", Path::Ptrcall, cut, false},
        {"another version", Path::Call, other, false},
        {"an Array", Path::Call, {}, true},
        {"no bytes", Path::Ptrcall, {}, false},
    };
    for (const auto& c : broken) {
        SCOPED_TRACE(c.what);
        s.engine.clear_log();
        const Variant untyped = c.as_array ? s.engine.array({}) : s.engine.bytes(c.data);
        // The expected line carries the reader's own error for the same bytes. For the Array
        // `c.data` is empty, so it must be refused in the words used for a file of no bytes.
        expect_refused(object_of(c.path, "from_sfxr_data", {s.engine.bytes_argument(c.data)}, {untyped}, nullptr),
                       stream_line("from_sfxr_data: " + voice::sfxr::read_sfxr_file(c.data).error,
                                   "AudioStreamOsc::from_sfxr_data", "// report: stream.sfxr_data_refused"));
    }
    // A String is not converted to bytes, so the engine's check of arguments refuses it, unlike
    // the Array above, which gets as far as the method.
    const CallOutcome text = s.engine.call("from_sfxr_data", nullptr, {s.engine.string("not bytes")});
    EXPECT_EQ(text.error.error, GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(text.error.expected, bytes_type);
}

// An engine that reads no PackedByteArray argument: one line, and every
// method but from_sfxr_data registered.
TEST(SfxrDataRegistration, WhatItNeedsMissingLeavesOnlyItOut) {
    const std::string line = stream_line(
        "this engine lacks a PackedByteArray function AudioStreamOsc.from_sfxr_data needs; from_sfxr_data is not "
        "registered",
        "initialize", "// report: stream.sfxr_data_lacks_bytes");
    // Two separate needs, each taken away alone: reading the bytes of an array, and making the
    // array from a variant. Either one missing must leave the method out.
    for (const bool function : {true, false}) {
        SCOPED_TRACE(function ? "packed_byte_array_operator_index_const" : "PackedByteArray(Variant)");
        // A scenario of its own each time and no fixture, because the function has to be gone
        // before `start`, when the library registers its methods.
        Scenario s;
        if (function) {
            s.engine.remove_function("packed_byte_array_operator_index_const");
        } else {
            s.engine.remove_builtin(Builtin::PackedByteArrayFromVariant);
        }
        s.start();
        EXPECT_EQ(described(s.engine.errors()), std::vector<std::string>{line});
        // Counts the whole library's methods, so a loss beyond this one would show even if its
        // name is not looked up here.
        EXPECT_EQ(s.engine.methods().size(), method_count - 1);
        EXPECT_TRUE(methods_named(s.engine, "from_sfxr_data").empty());
        EXPECT_FALSE(methods_named(s.engine, "mutated").empty());
        s.stop();
        // Checked after `stop`, so that it covers the shutdown of a library that registered one
        // method fewer.
        EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace osc::godot4_test
