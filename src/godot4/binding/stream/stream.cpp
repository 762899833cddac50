// AudioStreamOsc: the resource, its settings as properties (one for each
// row of the voice's table, settings.h, in the row's inspector group, with
// its setter and getter), its virtuals, and its note baked into an
// AudioStreamWAV.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binder.h"
#include "classes.h"
#include "contain.h"
#include "enums.h"
#include "fixed_text.h"
#include "settings.h"
#include "sfxr.h"
#include "sfxr_generate.h"
#include "sfxr_inverse.h"
#include "sfxr_locks.h"
#include "sfxr_write.h"
#include "stream.h"
#include "values.h"

namespace osc::godot4 {
namespace {

using bind::Site;
using gdextension::api;
using gdextension::Interface;
using gdextension::report_error;
using gdextension::StringName;
using voice::Member;
using voice::Setting;
using voice::SettingKind;
using voice::setting_count;
using voice::setting_rows;

// What the library looks up once the classes register:
// AudioServer.get_mix_rate, and the setters of an AudioStreamWAV that
// bake() calls (none where the engine lacks one: bake is not registered).
struct EngineNames {
    StringName audio_server{"AudioServer"};
    StringName audio_stream_wav{"AudioStreamWAV"};
};
struct WavSetters {
    GDExtensionMethodBindPtr format = nullptr;
    GDExtensionMethodBindPtr stereo = nullptr;
    GDExtensionMethodBindPtr mix_rate = nullptr;
    GDExtensionMethodBindPtr data = nullptr;
};
EngineNames* engine_names = nullptr;
GDExtensionMethodBindPtr get_mix_rate = nullptr;
std::optional<WavSetters> wav_setters;

// The engine's mix rate, read on the main thread as a playback is made or
// a note baked (by `function`): AudioServer.get_mix_rate(). Without the
// server, the engine's default, after an error line.
float engine_mix_rate(const char* function) {
    constexpr double fallback = 44100.0;
    GDExtensionObjectPtr server = api().global_get_singleton(engine_names->audio_server.get());
    if (server == nullptr) {
        report_error({tag, "the engine has no AudioServer; the stream plays at 44100 Hz"}, function,
                     OSC_HERE);  // report: stream.no_audio_server
        return static_cast<float>(fallback);
    }
    double rate = fallback;
    api().object_method_bind_ptrcall(get_mix_rate, server, nullptr, &rate);
    return static_cast<float>(rate);
}

// ------------------------------------------------------------ the virtuals

// `_instantiate_playback`: a new playback sharing this stream's settings,
// its noise's seed chosen here, on the thread that asks for it (the
// engine's main thread as a player plays), never the audio thread.
bind::NewObject instantiate_playback(const Site& site, StreamInstance& stream) {
    if (engine_names == nullptr) return {};
    bind::NewObject made;
    const bool done = contain([&] {
        const std::optional<std::int64_t> seed = stream.seeds.next(*stream.settings);
        made.object = new_playback(stream.settings, engine_mix_rate(site.function), seed);
    });
    if (!done) {
        report_error({tag, "making a playback failed (check stderr for output)"}, site.function,
                     OSC_HERE);  // report: stream.instantiate_failed
    }
    return made;
}

// `_get_length`: a note's length in seconds, which AudioStream.get_length
// gives the inspector and an AnimationPlayer's audio track; 0 for an
// endless stream (a length of 0, negative or NaN).
double get_length(const Site& /*site*/, StreamInstance& stream) {
    const double length = stream.settings->get<Setting::length>();
    return length > 0.0 ? length : 0.0;
}

// `_is_monophonic`: no. A player plays as many notes of the stream at once
// as its max_polyphony allows (the engine's default would stop the one
// playing at each play()).
bool is_monophonic(const Site& /*site*/, StreamInstance& /*stream*/) { return false; }

ExtensionClass<3> stream_class;

GDExtensionObjectPtr create_instance(void* /*class_userdata*/) {
    if (!stream_class.registered()) return nullptr;
    const Constructed made = construct_object<StreamInstance>(stream_class.base(), stream_class.name());
    if (made.failed) {
        report_error({tag, "error constructing AudioStreamOsc: constructor panicked (check stderr for output)"},
                     "AudioStreamOsc::AudioStreamOsc", OSC_HERE);  // report: stream.constructor_failed
    }
    return made.object;
}

void free_instance(void* /*class_userdata*/, GDExtensionClassInstancePtr instance) {
    delete static_cast<StreamInstance*>(instance);
}

// ------------------------------------------------------ sounds from sfxr

struct StreamClassName {
    static constexpr const char* class_name = "AudioStreamOsc";
};
using NewStream = bind::NewObjectOf<StreamClassName>;

// A new stream of `settings`, for `method` (its name starts the lines);
// null after one line when the engine makes none.
NewStream stream_of(const Site& site, std::string_view method, const voice::NoteSettings& note) {
    if (!stream_class.registered()) return {};
    auto settings = std::make_shared<voice::LiveSettings>();
    settings->store(note);
    const Constructed made = construct_object<StreamInstance>(stream_class.base(), stream_class.name(),
                                                              std::move(settings));
    if (made.failed) {
        report_error({tag, method, ": making the stream failed (check stderr for output)"}, site.function,
                     OSC_HERE);  // report: stream.sfxr_failed
    } else if (made.object == nullptr) {
        report_error({tag, method, ": the engine made no AudioStream for an AudioStreamOsc"}, site.function,
                     OSC_HERE);  // report: stream.sfxr_no_stream
    }
    return NewStream{made.object};
}

// `AudioStreamOsc.from_sfxr(text)`: a new stream whose settings play the
// sound of a jsfxr JSON object or sfxr.me share code (sfxr.h); null after
// one line saying what is wrong with the text.
NewStream from_sfxr(const Site& site, bind::NoInstance& /*none*/, std::string text) {
    const voice::sfxr::Read read = voice::sfxr::read(text);
    if (!read.sound) {
        report_error({tag, "from_sfxr: ", read.error}, site.function, OSC_HERE);  // report: stream.sfxr_refused
        return {};
    }
    return stream_of(site, "from_sfxr", voice::sfxr::settings_of(*read.sound));
}

// `AudioStreamOsc.from_sfxr_data(data)`: the same of the bytes of a file
// the original generator saved (.sfxr; sfxr_write.h).
NewStream from_sfxr_data(const Site& site, bind::NoInstance& /*none*/, std::vector<std::uint8_t> data) {
    const voice::sfxr::Read read = voice::sfxr::read_sfxr_file(data);
    if (!read.sound) {
        report_error({tag, "from_sfxr_data: ", read.error}, site.function,
                     OSC_HERE);  // report: stream.sfxr_data_refused
        return {};
    }
    return stream_of(site, "from_sfxr_data", voice::sfxr::settings_of(*read.sound));
}

// The kind named, or none after one line from `method` naming the kinds.
std::optional<voice::sfxr::Kind> kind_named(const Site& site, std::string_view method, const std::string& kind) {
    const std::optional<voice::sfxr::Kind> known = voice::sfxr::kind_of(kind);
    if (!known) {
        using voice::sfxr::Kind;
        using voice::sfxr::kind_name;
        report_error({tag, method, ": '", kind, "' is no kind of sound; the kinds are ", kind_name(Kind::PickUp), ", ",
                      kind_name(Kind::Laser), ", ", kind_name(Kind::Explosion), ", ", kind_name(Kind::PowerUp), ", ",
                      kind_name(Kind::Hit), ", ", kind_name(Kind::Jump), ", ", kind_name(Kind::Blip), " and ",
                      kind_name(Kind::Random)},
                     site.function, OSC_HERE);  // report: stream.unknown_kind
    }
    return known;
}

// `AudioStreamOsc.generate(kind, seed)`: a new stream playing the sound the
// generator of `kind` draws from `seed` (sfxr_generate.h), the seed's 64
// bits as they are, so that the same seed gives the same sound; null after
// one line naming the kinds when `kind` is none of them.
NewStream generate(const Site& site, bind::NoInstance& /*none*/, std::string kind, std::int64_t seed) {
    const std::optional<voice::sfxr::Kind> known = kind_named(site, "generate", kind);
    if (!known) return {};
    return stream_of(site, "generate",
                     voice::sfxr::settings_of(voice::sfxr::generate(*known, static_cast<std::uint64_t>(seed))));
}

// ------------------------------------------------------ sounds to sfxr

// `to_sfxr()`: the sfxr.me share code of the sfxr sound nearest the
// stream's settings (sfxr_inverse.h), which from_sfxr reads back.
std::string to_sfxr(const Site& /*site*/, StreamInstance& stream) {
    return voice::sfxr::share_code(voice::sfxr::sound_of(stream.settings->load()));
}

// `sfxr_not_carried()`: a line for each setting that code plays otherwise;
// none when it plays the stream as it is.
std::vector<std::string> sfxr_not_carried(const Site& /*site*/, StreamInstance& stream) {
    return voice::sfxr::not_carried(stream.settings->load());
}

// The locks of the properties named, or none after one line from `method`
// naming the first that is no property.
std::optional<voice::sfxr::SettingLocks> locks_named(const Site& site, std::string_view method,
                                                     const std::vector<std::string>& locked) {
    std::string unknown;
    std::optional<voice::sfxr::SettingLocks> locks = voice::sfxr::locks_of(locked, &unknown);
    if (!locks) {
        report_error({tag, method, ": '", unknown, "' in locked is no property of AudioStreamOsc"}, site.function,
                     OSC_HERE);  // report: stream.unknown_lock
    }
    return locks;
}

// `mutated(seed, locked)`: a new stream of this one's sound mutated as
// sfxr mutates, the properties named in `locked` kept (sfxr_locks.h).
NewStream mutated(const Site& site, StreamInstance& stream, std::int64_t seed, std::vector<std::string> locked) {
    const std::optional<voice::sfxr::SettingLocks> locks = locks_named(site, "mutated", locked);
    if (!locks) return {};
    return stream_of(site, "mutated",
                     voice::sfxr::mutated(stream.settings->load(), static_cast<std::uint64_t>(seed), *locks));
}

// `regenerated(kind, seed, locked)`: a new stream of a new sound of `kind`
// over this one's, the properties named in `locked` kept.
NewStream regenerated(const Site& site, StreamInstance& stream, std::string kind, std::int64_t seed,
                      std::vector<std::string> locked) {
    const std::optional<voice::sfxr::Kind> known = kind_named(site, "regenerated", kind);
    if (!known) return {};
    const std::optional<voice::sfxr::SettingLocks> locks = locks_named(site, "regenerated", locked);
    if (!locks) return {};
    return stream_of(site, "regenerated",
                     voice::sfxr::regenerated(stream.settings->load(), *known, static_cast<std::uint64_t>(seed), *locks));
}

// ------------------------------------------------------ the note, baked

struct WavClassName {
    static constexpr const char* class_name = "AudioStreamWAV";
};
using NewWav = bind::NewObjectOf<WavClassName>;

// The most frames a baked WAV holds: 2^31 - 1 bytes of 16-bit stereo, the
// engine's data size as an int (over 3 hours at 44.1 kHz).
constexpr std::int64_t longest_bake = 536870911;
// The blocks the note is rendered in: those the engine mixes a playback in.
constexpr std::size_t bake_block = 512;

// One sample as a 16-bit WAV stores it: times 32767, rounded (half away
// from zero), held within the int16's range, little-endian.
void write_sample(float sample, std::uint8_t* out) {
    const double scaled = static_cast<double>(sample) * 32767.0;
    const double held = std::isnan(scaled) ? 0.0 : std::round(std::clamp(scaled, -32768.0, 32767.0));
    const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(held));
    out[0] = static_cast<std::uint8_t>(bits & 0xffu);
    out[1] = static_cast<std::uint8_t>(bits >> 8);
}

// The frames a fresh playback of `settings` mixes at `mix_rate` (at a rate
// scale of 1, block after block), from its first up to `frames`, as 16-bit
// stereo frames; the frames of the note, fewer where it ends first (its
// glide below the lowest frequency).
std::int64_t render_note(const voice::NoteSettings& settings, float mix_rate, std::uint8_t* out,
                         std::int64_t frames) {
    auto note = std::make_unique<voice::Voice>(mix_rate);
    note->restart();
    std::array<StereoFrame, bake_block> block{};
    std::int64_t done = 0;
    while (done < frames && !note->ended()) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(frames - done, bake_block));
        const std::size_t played = note->play(std::span(block.data(), n), settings, 1.0);
        for (std::size_t i = 0; i < played; ++i, out += 4) {
            write_sample(block[i].x, out);
            write_sample(block[i].y, out + 2);
        }
        done += static_cast<std::int64_t>(played);
        if (played < n) break;
    }
    return done;
}

// An engine object the library made and has not handed over yet: destroyed
// at the end unless released.
class MadeObject {
public:
    explicit MadeObject(GDExtensionObjectPtr object) : object_(object) {}
    ~MadeObject() {
        if (object_ != nullptr) api().object_destroy(object_);
    }
    MadeObject(const MadeObject&) = delete;
    MadeObject& operator=(const MadeObject&) = delete;
    GDExtensionObjectPtr get() const { return object_; }
    GDExtensionObjectPtr release() { return std::exchange(object_, nullptr); }

private:
    GDExtensionObjectPtr object_;
};

void call_setter(GDExtensionMethodBindPtr setter, GDExtensionObjectPtr object, const void* value) {
    const GDExtensionConstTypePtr arguments[] = {value};
    api().object_method_bind_ptrcall(setter, object, arguments, nullptr);
}

// What stops a bake before anything is made, in the line's words (empty:
// nothing).
struct BakePlan {
    std::int64_t rate = 0;
    std::int64_t frames = 0;
    std::array<char, 160> refusal{};
};
BakePlan plan_bake(const voice::NoteSettings& settings, float mix_rate) {
    BakePlan plan;
    if (!(mix_rate >= 1.0f && mix_rate <= 2147483647.0f)) {
        std::snprintf(plan.refusal.data(), plan.refusal.size(),
                      "bake: the engine's mix rate, %g Hz, is no rate of an AudioStreamWAV", static_cast<double>(mix_rate));
        return plan;
    }
    plan.rate = std::lround(mix_rate);
    const voice::Envelope envelope = voice::Envelope::of(settings.length, settings.attack, settings.release, mix_rate);
    // An endless stream: one second.
    plan.frames = envelope.ends() ? envelope.length : plan.rate;
    if (plan.frames > longest_bake) {
        std::snprintf(plan.refusal.data(), plan.refusal.size(),
                      "bake: the note's %lld frames are more than an AudioStreamWAV holds (%lld)",
                      static_cast<long long>(plan.frames), static_cast<long long>(longest_bake));
    }
    return plan;
}

// `bake()`: the stream's note as a fresh playback mixes it at the engine's
// mix rate, in a new AudioStreamWAV of 16-bit stereo frames at that rate
// (an endless stream's first second); null after one line when the engine
// would not make it.
NewWav bake(const Site& site, StreamInstance& stream) {
    if (engine_names == nullptr || !wav_setters) return {};
    const voice::NoteSettings settings = stream.settings->load();
    const float mix_rate = engine_mix_rate(site.function);
    const BakePlan plan = plan_bake(settings, mix_rate);
    if (plan.refusal[0] != '\0') {
        report_error({tag, plan.refusal.data()}, site.function, OSC_HERE);  // report: stream.bake_refused
        return {};
    }
    enum class Outcome { Made, NoObject, NoBytes };
    Outcome outcome = Outcome::Made;
    NewWav made;
    const bool done = contain([&] {
        MadeObject wav(api().classdb_construct_object(engine_names->audio_stream_wav.get()));
        if (wav.get() == nullptr) {
            outcome = Outcome::NoObject;
            return;
        }
        gdextension::PackedByteArray data;
        if (!data.resize(plan.frames * 4)) {
            outcome = Outcome::NoBytes;
            return;
        }
        const std::int64_t frames = render_note(settings, mix_rate, data.bytes(), plan.frames);
        if (frames < plan.frames && !data.resize(frames * 4)) {
            outcome = Outcome::NoBytes;
            return;
        }
        const std::int64_t format = gdextension::audio_stream_wav_format_16_bits;
        const GDExtensionBool stereo = 1;
        call_setter(wav_setters->format, wav.get(), &format);
        call_setter(wav_setters->stereo, wav.get(), &stereo);
        call_setter(wav_setters->mix_rate, wav.get(), &plan.rate);
        call_setter(wav_setters->data, wav.get(), data.get());
        made.object = wav.release();
    });
    if (!done) {
        report_error({tag, "bake: making the AudioStreamWAV failed (check stderr for output)"}, site.function,
                     OSC_HERE);  // report: stream.bake_failed
    } else if (outcome == Outcome::NoObject) {
        report_error({tag, "bake: the engine made no AudioStreamWAV"}, site.function,
                     OSC_HERE);  // report: stream.bake_no_wav
    } else if (outcome == Outcome::NoBytes) {
        char text[160];
        std::snprintf(text, sizeof text, "bake: the engine could not hold the note's %lld bytes",
                      static_cast<long long>(plan.frames * 4));
        report_error({tag, text}, site.function, OSC_HERE);  // report: stream.bake_no_bytes
    }
    return made;
}

// The setters bake() calls, looked up once; none after a line naming the
// first the engine lacks (bake then is not registered).
std::optional<WavSetters> find_wav_setters(const EngineNames& names) {
    const char* lacking = nullptr;
    WavSetters found;
    const struct {
        GDExtensionMethodBindPtr* slot;
        const char* name;
        GDExtensionInt hash;
    } wanted[] = {
        {&found.format, "set_format", gdextension::audio_stream_wav_set_format_hash},
        {&found.stereo, "set_stereo", gdextension::audio_stream_wav_set_stereo_hash},
        {&found.mix_rate, "set_mix_rate", gdextension::audio_stream_wav_set_mix_rate_hash},
        {&found.data, "set_data", gdextension::audio_stream_wav_set_data_hash},
    };
    for (const auto& w : wanted) {
        const StringName name(w.name);
        *w.slot = api().classdb_get_method_bind(names.audio_stream_wav.get(), name.get(), w.hash);
        if (*w.slot == nullptr && lacking == nullptr) lacking = w.name;
    }
    if (lacking != nullptr) {
        report_error({tag, "this engine lacks AudioStreamWAV.", lacking,
                      ", which AudioStreamOsc.bake needs; bake is not registered"},
                     "initialize", OSC_HERE);  // report: stream.bake_lacks_setter
        return std::nullopt;
    }
    if (!gdextension::builtins().has_packed_byte_array()) {
        report_error({tag, "this engine lacks a PackedByteArray function AudioStreamOsc.bake needs; bake is not "
                      "registered"},
                     "initialize", OSC_HERE);  // report: stream.bake_lacks_bytes
        return std::nullopt;
    }
    return found;
}

// ------------------------------------------------------------ the settings

// What the engine sees of a setting of each kind: a float, an Osc.Shape,
// an Osc.Mode, an int, a bool or an Osc.NoiseColor.
template <SettingKind Kind>
struct Property;
template <>
struct Property<SettingKind::Number> {
    using Value = double;
    static double of(double value) { return value; }
    static std::optional<double> accepted(const Site& /*site*/, double value) { return value; }
};
template <>
struct Property<SettingKind::Whole> {
    using Value = std::int64_t;
    static std::int64_t of(std::int64_t value) { return value; }
    static std::optional<std::int64_t> accepted(const Site& /*site*/, std::int64_t value) { return value; }
};
template <>
struct Property<SettingKind::Flag> {
    using Value = bool;
    static bool of(bool value) { return value; }
    static std::optional<bool> accepted(const Site& /*site*/, bool value) { return value; }
};
template <>
struct Property<SettingKind::Shape> {
    using Value = shape::Value;
    static Value of(Waveform waveform) { return Value{shape::number(waveform)}; }
    static std::optional<Waveform> accepted(const Site& site, Value value) { return shape::accepted(site, value); }
};
template <>
struct Property<SettingKind::Mode> {
    using Value = mode::Value;
    static Value of(Mode m) { return Value{mode::number(m)}; }
    static std::optional<Mode> accepted(const Site& site, Value value) { return mode::accepted(site, value); }
};
template <>
struct Property<SettingKind::Color> {
    using Value = noise_color::Value;
    static Value of(NoiseColor c) { return Value{noise_color::number(c)}; }
    static std::optional<NoiseColor> accepted(const Site& site, Value value) {
        return noise_color::accepted(site, value);
    }
};

template <std::size_t I>
using PropertyOf = Property<Member<I>::kind>;

// Each change reaches every playback of the stream from its next block,
// but for vary_seed, which a playback reads as it is made. A
// number that is no shape, mode or noise colour is refused with an error line and the
// setting stays; every other value is taken as it comes (the voice gives
// each a defined sound).
template <std::size_t I>
void set_setting(const Site& site, StreamInstance& stream, typename PropertyOf<I>::Value value) {
    if (const auto accepted = PropertyOf<I>::accepted(site, value)) {
        stream.settings->set<static_cast<Setting>(I)>(*accepted);
    }
}
template <std::size_t I>
typename PropertyOf<I>::Value get_setting(const Site& /*site*/, StreamInstance& stream) {
    return PropertyOf<I>::of(stream.settings->get<static_cast<Setting>(I)>());
}

// The function texts of each setting's accessors ("AudioStreamOsc::set_NAME"),
// and its inspector hint: a range with the unit as its suffix.
template <std::size_t Size>
constexpr std::array<FixedText<Size>, setting_count> texts(std::string_view before, std::string_view after) {
    std::array<FixedText<Size>, setting_count> made{};
    for (std::size_t i = 0; i < setting_count; ++i) made[i].append(before).append(setting_rows[i].name).append(after);
    return made;
}
constexpr auto setters = texts<64>("AudioStreamOsc::set_", "");
constexpr auto getters = texts<64>("AudioStreamOsc::get_", "");
constexpr auto range_hints = [] {
    std::array<FixedText<96>, setting_count> made{};
    for (std::size_t i = 0; i < setting_count; ++i) {
        made[i].append(setting_rows[i].range);
        if (!setting_rows[i].unit.empty()) made[i].append(",suffix:").append(setting_rows[i].unit);
    }
    return made;
}();

template <std::size_t I>
constexpr bind::Hint hint_of() {
    if constexpr (Member<I>::kind == SettingKind::Shape) {
        return shape::hint;
    } else if constexpr (Member<I>::kind == SettingKind::Mode) {
        return mode::hint;
    } else if constexpr (Member<I>::kind == SettingKind::Color) {
        return noise_color::hint;
    } else if (setting_rows[I].range.empty()) {
        return bind::Hint{gdextension::PROPERTY_HINT_NONE, ""};
    } else {
        return bind::Hint{gdextension::PROPERTY_HINT_RANGE, range_hints[I].c_str()};
    }
}

// A getter the class inherits from AudioStream, which answers through a
// virtual: the length's is get_length (and _get_length).
constexpr std::string_view inherited_getter(Setting setting) {
    return setting == Setting::length ? "get_length" : "";
}

template <std::size_t I>
void bind_setting(GDExtensionConstStringNamePtr class_name, SourcePosition declared) {
    const voice::SettingRow& row = setting_rows[I];
    if (I == 0 || row.group != setting_rows[I - 1].group) bind::group(class_name, row.group);
    bind::method<&set_setting<I>>(class_name, {setters[I].c_str(), declared}, {row.name.data()});
    const std::string_view inherited = inherited_getter(static_cast<Setting>(I));
    if (inherited.empty()) {
        bind::method<&get_setting<I>>(class_name, {getters[I].c_str(), declared}, bind::Flags::Const);
        bind::property<&set_setting<I>, &get_setting<I>>(class_name, row.name.data(), hint_of<I>());
    } else {
        bind::property_with_inherited_getter<&set_setting<I>>(class_name, row.name.data(), hint_of<I>(), inherited);
    }
}

template <std::size_t... I>
void bind_settings(GDExtensionConstStringNamePtr class_name, SourcePosition declared, std::index_sequence<I...>) {
    (bind_setting<I>(class_name, declared), ...);
}

}  // namespace

bool register_stream_classes() {
    if (!Interface::has_builtins()) return false;
    auto made = std::make_unique<EngineNames>();
    const StringName get_mix_rate_name("get_mix_rate");
    const GDExtensionMethodBindPtr found = api().classdb_get_method_bind(
        made->audio_server.get(), get_mix_rate_name.get(), gdextension::audio_server_get_mix_rate_hash);
    if (found == nullptr) {
        report_error({tag, "this engine lacks AudioServer.get_mix_rate, which AudioStreamOsc needs; it is not "
                      "registered"},
                     "initialize", OSC_HERE);  // report: stream.lacks
        return false;
    }
    get_mix_rate = found;
    delete engine_names;
    engine_names = made.release();

    register_playback_class();
    constexpr SourcePosition here = OSC_HERE;
    stream_class.register_class(
        "AudioStreamOsc", "AudioStream", ClassHooks{.create = &create_instance, .free = &free_instance},
        {
            bind::virtual_method<&instantiate_playback>({"AudioStreamOsc::_instantiate_playback", here}),
            bind::virtual_method<&get_length>({"AudioStreamOsc::_get_length", here}),
            bind::virtual_method<&is_monophonic>({"AudioStreamOsc::_is_monophonic", here}),
        });
    bind_settings(stream_class.name(), OSC_HERE, std::make_index_sequence<setting_count>{});  // call: stream.settings
    bind::method<&from_sfxr>(stream_class.name(), {"AudioStreamOsc::from_sfxr", OSC_HERE}, {"text"});  // call: stream.from_sfxr
    bind::method<&generate>(stream_class.name(), {"AudioStreamOsc::generate", OSC_HERE}, {"kind", "seed"});  // call: stream.generate
    bind::method<&to_sfxr>(stream_class.name(), {"AudioStreamOsc::to_sfxr", OSC_HERE}, bind::Flags::Const);  // call: stream.to_sfxr
    bind::method<&sfxr_not_carried>(stream_class.name(),
                                    {"AudioStreamOsc::sfxr_not_carried", OSC_HERE},  // call: stream.sfxr_not_carried
                                    bind::Flags::Const);
    // `locked` may be left out: nothing locked.
    bind::method<&mutated, bind::Optional{1}>(stream_class.name(), {"AudioStreamOsc::mutated", OSC_HERE},  // call: stream.mutated
                                              {"seed", "locked"}, bind::Flags::Const);
    bind::method<&regenerated, bind::Optional{1}>(stream_class.name(),
                                                  {"AudioStreamOsc::regenerated", OSC_HERE},  // call: stream.regenerated
                                                  {"kind", "seed", "locked"}, bind::Flags::Const);
    if (gdextension::builtins().reads_packed_byte_arrays()) {
        bind::method<&from_sfxr_data>(stream_class.name(),
                                      {"AudioStreamOsc::from_sfxr_data", OSC_HERE},  // call: stream.sfxr_data
                                      {"data"});
    } else {
        report_error({tag, "this engine lacks a PackedByteArray function AudioStreamOsc.from_sfxr_data needs; "
                      "from_sfxr_data is not registered"},
                     "initialize", OSC_HERE);  // report: stream.sfxr_data_lacks_bytes
    }
    wav_setters = find_wav_setters(*engine_names);
    if (wav_setters) {
        bind::method<&bake>(stream_class.name(), {"AudioStreamOsc::bake", OSC_HERE}, bind::Flags::Const);  // call: stream.bake
    }
    return true;
}

void unregister_stream_classes() {
    stream_class.unregister_class(AfterUnregistering::ForgetVirtuals);
    unregister_playback_class();
    delete engine_names;
    engine_names = nullptr;
    get_mix_rate = nullptr;
    wav_setters.reset();
}

}  // namespace osc::godot4
