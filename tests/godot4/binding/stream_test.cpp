// AudioStreamOsc and AudioStreamPlaybackOsc as the engine meets them: the
// two classes, the stream's properties and accessors, the virtuals found by
// name, a playback made through the engine's Ref and mixed as the audio
// server mixes it (bit for bit the node's frames, whatever the blocks), the
// settings changed between blocks and from another thread, and a playback
// that outlives its stream and the library's deinitialization.
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <thread>

#include "live.h"
#include "scenario.h"
#include "settings.h"

namespace osc::godot4_test {
namespace {

using standin4::MethodRegistration;
using standin4::Property;
using standin4::PropertyRegistration;

constexpr const char* playback_class = "AudioStreamPlaybackOsc";

// One AudioStreamOsc, made as ClassDB makes it, freed at the end unless
// freed before.
class Stream {
public:
    explicit Stream(Engine& engine)
        : engine_(engine), object_(engine.create(stream_class)), instance_(engine.instance_of(object_)) {}
    ~Stream() { release(); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    void release() {
        if (object_ != nullptr) engine_.free(object_);
        object_ = nullptr;
    }
    void set(std::string_view setter, PtrArgument value) { engine_.ptrcall(setter, instance_, {value}); }
    GDExtensionClassInstancePtr instance() const { return instance_; }

private:
    Engine& engine_;
    GDExtensionObjectPtr object_;
    GDExtensionClassInstancePtr instance_;
};

// One playback of a stream, as the audio server drives it; the engine
// frees it at the end unless it was freed before.
class Playback {
public:
    Playback(Engine& engine, const Stream& stream)
        : engine_(engine),
          object_(engine.instantiate_playback(stream_class, stream.instance())),
          instance_(engine.instance_of(object_)),
          mix_(object_ != nullptr ? engine.virtual_of(playback_class, "_mix") : nullptr) {}
    ~Playback() { release(); }
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    void release() {
        if (object_ != nullptr) engine_.free(object_);
        object_ = nullptr;
    }
    void start(double from = 0.0) { engine_.call_virtual(playback_class, "_start", instance_, {&from}, nullptr); }
    void stop() { engine_.call_virtual(playback_class, "_stop", instance_, {}, nullptr); }
    bool playing() {
        // A bool result is one byte; the rest of the slot stays as it was.
        std::uint64_t slot = 0xaaaaaaaaaaaaaa00u;
        engine_.call_virtual(playback_class, "_is_playing", instance_, {}, &slot);
        EXPECT_EQ(slot & ~std::uint64_t{0xff}, 0xaaaaaaaaaaaaaa00u) << "more than a bool written";
        return (slot & 0xff) != 0;
    }
    double position() {
        double seconds = -1.0;
        engine_.call_virtual(playback_class, "_get_playback_position", instance_, {}, &seconds);
        return seconds;
    }
    // `_mix` of `count` frames into a buffer the engine owns; what it
    // answered.
    std::int64_t mix(std::vector<Vector2>& buffer, double rate_scale, std::int64_t count) {
        buffer.assign(static_cast<std::size_t>(count), Vector2{-7.0f, -7.0f});
        Vector2* frames = buffer.data();
        const void* arguments[] = {&frames, &rate_scale, &count};
        std::int64_t mixed = -1;
        mix_(instance_, arguments, &mixed);
        return mixed;
    }
    GDExtensionObjectPtr object() const { return object_; }
    GDExtensionClassInstancePtr instance() const { return instance_; }

private:
    Engine& engine_;
    GDExtensionObjectPtr object_;
    GDExtensionClassInstancePtr instance_;
    GDExtensionClassCallVirtual mix_;
};

// The node a playback must sound like: a fresh Osc at the engine's mix
// rate, given the stream's settings block by block; except that a block
// whose frequency, scaled, is no finite float is silent and leaves the
// phase where it was (the node's frames would stay NaN for good).
// What a playback's blocks are: the engine-free voice's (src/voice, whose
// own tests pin what it plays) given the same settings block by block; and,
// for the step rule, whose live changes are kept bit for bit, the node's
// frames too (`node`): a change of shape, frequency or bend factor between
// blocks carries on from the phase reached. The cycle mode reaches such a
// change smoothly (a glide across the block, a crossfade), so there the
// node's frames are the stream's only while the settings hold.
struct Model {
    explicit Model(double mix_rate, Mode played = Mode::Cycle)
        : mode(played), voice(static_cast<float>(mix_rate)) {
        osc.set_sample_rate(static_cast<float>(mix_rate));
    }
    std::vector<StereoFrame> block(int shape, double frequency, double rate_scale, double bend, std::int64_t count) {
        voice::NoteSettings settings;
        settings.shape = static_cast<Waveform>(shape);
        settings.frequency = frequency;
        settings.bend_factor = bend;
        settings.mode = mode;
        std::vector<StereoFrame> frames(static_cast<std::size_t>(count));
        voice.play(std::span(frames), settings, rate_scale);
        return frames;
    }
    std::vector<StereoFrame> node(int shape, double frequency, double rate_scale, double bend, std::int64_t count) {
        osc.waveform = static_cast<Waveform>(shape);
        osc.set_mode(mode);
        const float scaled = static_cast<float>(frequency * rate_scale);
        if (!std::isfinite(scaled)) return std::vector<StereoFrame>(static_cast<std::size_t>(count));
        return osc::frames(osc, scaled, static_cast<std::int32_t>(count), static_cast<float>(bend));
    }
    // A stream's mode: the cycle mode unless set.
    Mode mode;
    Osc osc;
    voice::Voice voice;
};

// A new stream's bend factor.
constexpr double default_bend = 0.5;

class StreamTest : public Started {};

// ------------------------------------------------------------ registration

TEST_F(StreamTest, TwoClassesOnTheEnginesAudioStreamAndPlayback) {
    const auto classes = s.engine.classes();
    ASSERT_EQ(classes.size(), class_count);
    std::map<std::string, standin4::ClassRegistration> by_name;
    for (const auto& c : classes) by_name[c.name] = c;
    const auto& stream = by_name.at(stream_class);
    EXPECT_EQ(stream.base, "AudioStream");
    EXPECT_EQ(stream.info.is_abstract, 0);
    EXPECT_NE(stream.info.create_instance_func, nullptr);
    const auto& playback = by_name.at(playback_class);
    EXPECT_EQ(playback.base, "AudioStreamPlayback");
    // Made only by its stream.
    EXPECT_EQ(playback.info.is_abstract, 1);
    EXPECT_EQ(playback.info.create_instance_func, nullptr);
    for (const auto* c : {&stream, &playback}) {
        SCOPED_TRACE(c->name);
        EXPECT_EQ(c->info.is_virtual, 0);
        EXPECT_NE(c->info.free_instance_func, nullptr);
        EXPECT_NE(c->info.get_virtual_func, nullptr);
        EXPECT_EQ(c->info.get_property_list_func, nullptr);
        EXPECT_EQ(c->info.set_func, nullptr);
        EXPECT_EQ(c->info.reference_func, nullptr);
        EXPECT_EQ(c->info.unreference_func, nullptr);
    }
}

// The properties as 1.3 registered them, which saved resources and scripts
// rely on, each as it was, in its group and in the same order among
// themselves, and vary_seed pinned beside the seed; each other setting
// added since (in its group, between them) is checked against its row of
// the voice's table.
TEST_F(StreamTest, ThePropertiesShownByNameOrRangeAndStored) {
    const std::vector<PropertyRegistration> want = {
        {s.engine.library_token(), stream_class,
         Property{int_type, "shape", "Osc.Shape", 2, "Sine,Square,Triangle,Sawtooth,Noise", usage_default | usage_class_is_enum},
         "set_shape", "get_shape", "Tone"},
        {s.engine.library_token(), stream_class,
         Property{float_type, "frequency", "", 1, "20,20000,0.1,or_greater,or_less,exp,suffix:Hz", usage_default},
         "set_frequency", "get_frequency", "Tone"},
        {s.engine.library_token(), stream_class,
         Property{float_type, "bend_factor", "", 1, "0,1,0.001,or_greater,or_less", usage_default}, "set_bend_factor",
         "get_bend_factor", "Tone"},
        {s.engine.library_token(), stream_class,
         Property{int_type, "mode", "Osc.Mode", 2, "Step (the 1.x sound),Cycle (plain shapes)",
                  usage_default | usage_class_is_enum},
         "set_mode", "get_mode", "Tone"},
        // The length's getter is AudioStream.get_length, which asks the
        // stream's _get_length.
        {s.engine.library_token(), stream_class,
         Property{float_type, "length", "", 1, "0,10,0.001,or_greater,suffix:s", usage_default}, "set_length",
         "get_length", "Note"},
        {s.engine.library_token(), stream_class,
         Property{float_type, "attack", "", 1, "0,2,0.001,or_greater,suffix:s", usage_default}, "set_attack",
         "get_attack", "Note"},
        {s.engine.library_token(), stream_class,
         Property{float_type, "release", "", 1, "0,2,0.001,or_greater,suffix:s", usage_default}, "set_release",
         "get_release", "Note"},
        {s.engine.library_token(), stream_class,
         Property{float_type, "sweep", "", 1, "-8,8,0.01,or_greater,or_less,suffix:oct/s", usage_default},
         "set_sweep", "get_sweep", "Pitch"},
        {s.engine.library_token(), stream_class,
         Property{float_type, "vibrato_rate", "", 1, "0,20,0.01,or_greater,suffix:Hz", usage_default},
         "set_vibrato_rate", "get_vibrato_rate", "Pitch"},
        {s.engine.library_token(), stream_class,
         Property{float_type, "vibrato_depth", "", 1, "0,12,0.01,or_greater,suffix:st", usage_default},
         "set_vibrato_depth", "get_vibrato_depth", "Pitch"},
        {s.engine.library_token(), stream_class, Property{int_type, "seed", "", 0, "", usage_default}, "set_seed",
         "get_seed", "Noise"},
        // Since 1.3: a checkbox (a bool with no hint) after the seed.
        {s.engine.library_token(), stream_class, Property{bool_type, "vary_seed", "", 0, "", usage_default},
         "set_vary_seed", "get_vary_seed", "Noise"},
    };
    // The noise's colour: Osc.NoiseColor, a list of the colours by name, in
    // the Noise group before the seed.
    const PropertyRegistration noise_color{
        s.engine.library_token(), stream_class,
        Property{int_type, "noise_color", "Osc.NoiseColor", 2, "White,Pink (-3 dB/octave),Brown (-6 dB/octave)",
                 usage_default | usage_class_is_enum},
        "set_noise_color", "get_noise_color", "Noise"};
    // The stream's own; Osc registers properties of its own class.
    std::vector<PropertyRegistration> got;
    for (const PropertyRegistration& p : s.engine.properties()) {
        if (p.class_name == stream_class) got.push_back(p);
    }
    ASSERT_EQ(got.size(), voice::setting_count);
    std::size_t after = 0;
    std::vector<bool> pinned(got.size(), false);
    for (const PropertyRegistration& w : want) {
        SCOPED_TRACE(w.info.name);
        const auto found = std::find_if(got.begin(), got.end(),
                                        [&](const PropertyRegistration& p) { return p.info.name == w.info.name; });
        ASSERT_NE(found, got.end());
        const auto i = static_cast<std::size_t>(found - got.begin());
        EXPECT_GE(i, after) << "out of 1.3's order";
        after = i;
        pinned[i] = true;
        EXPECT_EQ(found->library, w.library);
        EXPECT_EQ(found->class_name, w.class_name);
        EXPECT_EQ(found->info, w.info);
        EXPECT_EQ(found->setter, w.setter);
        EXPECT_EQ(found->getter, w.getter);
        EXPECT_EQ(found->group, w.group);
    }
    const auto seed = std::find_if(got.begin(), got.end(), [](const PropertyRegistration& p) { return p.info.name == "seed"; });
    ASSERT_NE(seed, got.end());
    ASSERT_LT(seed + 1, got.end());
    EXPECT_EQ((seed + 1)->info.name, "vary_seed") << "the seed's checkbox next to it";
    ASSERT_GT(seed, got.begin());
    EXPECT_EQ((seed - 1)->info, noise_color.info) << "the noise's colour before its seed";
    EXPECT_EQ((seed - 1)->setter, noise_color.setter);
    EXPECT_EQ((seed - 1)->getter, noise_color.getter);
    EXPECT_EQ((seed - 1)->group, noise_color.group);
    pinned[static_cast<std::size_t>(seed - 1 - got.begin())] = true;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (pinned[i]) continue;
        const voice::SettingRow& row = voice::setting_rows[i];
        SCOPED_TRACE(std::string(row.name));
        const std::string name(row.name);
        EXPECT_EQ(got[i].info.name, name);
        EXPECT_EQ(got[i].setter, "set_" + name);
        EXPECT_EQ(got[i].getter, "get_" + name);
        EXPECT_EQ(got[i].group, std::string(row.group));
        if (row.kind == voice::SettingKind::Number && !row.range.empty()) {
            EXPECT_EQ(got[i].info.hint_string,
                      std::string(row.range) + (row.unit.empty() ? "" : ",suffix:" + std::string(row.unit)));
        }
        // A flag is a checkbox: a bool with no hint.
        if (row.kind == voice::SettingKind::Flag) {
            EXPECT_EQ(got[i].info, (Property{bool_type, name, "", 0, "", usage_default}));
        }
    }
    // The stand-in checks each setter and getter is a method of the class.
    EXPECT_EQ(s.engine.violations(), std::vector<std::string>{});

    std::vector<MethodRegistration> accessors;
    for (const auto& m : s.engine.methods()) {
        const bool sfxr = m.name == "from_sfxr" || m.name == "generate" || m.name == "from_sfxr_data" ||
                          m.name == "to_sfxr" || m.name == "sfxr_not_carried" || m.name == "mutated" ||
                          m.name == "regenerated";
        if (m.class_name == stream_class && !sfxr && m.name != "bake") accessors.push_back(m);
    }
    // A setter and a getter a setting, but the length's getter.
    ASSERT_EQ(accessors.size(), 2 * voice::setting_count - 1);
    // The shape as the node's, as the engine's own enum arguments and
    // results: typed as the enum, with no metadata.
    const auto none = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
    const auto real_double = GDEXTENSION_METHOD_ARGUMENT_METADATA_REAL_IS_DOUBLE;
    const struct {
        const char* name;
        GDExtensionVariantType type;
        const char* argument;  // a setter's, or null for a getter
        GDExtensionClassMethodArgumentMetadata metadata;
        const char* class_name = "";
        std::uint32_t usage = usage_default;
    } expected[] = {
        {"set_shape", int_type, "shape", none, "Osc.Shape", usage_default | 65536},
        {"get_shape", int_type, nullptr, none, "Osc.Shape", usage_default | 65536},
        {"set_frequency", float_type, "frequency", real_double}, {"get_frequency", float_type, nullptr, real_double},
        {"set_bend_factor", float_type, "bend_factor", real_double}, {"get_bend_factor", float_type, nullptr, real_double},
        {"set_mode", int_type, "mode", none, "Osc.Mode", usage_default | 65536},
        {"get_mode", int_type, nullptr, none, "Osc.Mode", usage_default | 65536},
        {"set_length", float_type, "length", real_double},
        {"set_attack", float_type, "attack", real_double}, {"get_attack", float_type, nullptr, real_double},
        {"set_release", float_type, "release", real_double}, {"get_release", float_type, nullptr, real_double},
        {"set_sweep", float_type, "sweep", real_double}, {"get_sweep", float_type, nullptr, real_double},
        {"set_vibrato_rate", float_type, "vibrato_rate", real_double},
        {"get_vibrato_rate", float_type, nullptr, real_double},
        {"set_vibrato_depth", float_type, "vibrato_depth", real_double},
        {"get_vibrato_depth", float_type, nullptr, real_double},
        {"set_seed", int_type, "seed", GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_INT64},
        {"get_seed", int_type, nullptr, GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_INT64},
        {"set_vary_seed", bool_type, "vary_seed", none},
        {"get_vary_seed", bool_type, nullptr, none},
        {"set_noise_color", int_type, "noise_color", none, "Osc.NoiseColor", usage_default | 65536},
        {"get_noise_color", int_type, nullptr, none, "Osc.NoiseColor", usage_default | 65536},
    };
    // The pinned accessors as they are; every other one a number's, in
    // double precision, or a flag's, a bool.
    for (const auto& m : accessors) {
        const bool is_pinned =
            std::any_of(std::begin(expected), std::end(expected), [&](const auto& e) { return m.name == e.name; });
        if (is_pinned) continue;
        SCOPED_TRACE(m.name);
        const voice::SettingRow* row = voice::find_setting(std::string_view(m.name).substr(4));
        ASSERT_NE(row, nullptr);
        const bool flag = row->kind == voice::SettingKind::Flag;
        const GDExtensionVariantType type = flag ? bool_type : float_type;
        const auto metadata = flag ? none : real_double;
        if (m.name.rfind("set_", 0) == 0) {
            ASSERT_EQ(m.arguments.size(), 1u);
            EXPECT_EQ(m.arguments[0].type, type);
            EXPECT_EQ(m.argument_metadata, std::vector{metadata});
        } else {
            ASSERT_TRUE(m.return_value.has_value());
            EXPECT_EQ(m.return_value->type, type);
            EXPECT_EQ(m.return_metadata, metadata);
        }
    }
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.name);
        const auto found = std::find_if(accessors.begin(), accessors.end(),
                                        [&](const MethodRegistration& r) { return r.name == e.name; });
        ASSERT_NE(found, accessors.end());
        const auto& m = *found;
        EXPECT_NE(m.call, nullptr);
        EXPECT_NE(m.ptrcall, nullptr);
        if (e.argument != nullptr) {
            EXPECT_EQ(m.flags, static_cast<std::uint32_t>(GDEXTENSION_METHOD_FLAGS_DEFAULT));
            EXPECT_EQ(m.arguments, (std::vector<Property>{Property{e.type, e.argument, e.class_name, 0, "", e.usage}}));
            EXPECT_EQ(m.argument_metadata, std::vector{e.metadata});
            EXPECT_FALSE(m.has_return_value);
        } else {
            EXPECT_EQ(m.flags, static_cast<std::uint32_t>(GDEXTENSION_METHOD_FLAGS_DEFAULT | GDEXTENSION_METHOD_FLAG_CONST));
            EXPECT_TRUE(m.arguments.empty());
            EXPECT_TRUE(m.has_return_value);
            EXPECT_EQ(m.return_value, (Property{e.type, "", e.class_name, 0, "", e.usage}));
            EXPECT_EQ(m.return_metadata, e.metadata);
        }
    }
}

// ---------------------------------------------------------------- virtuals

TEST_F(StreamTest, VirtualsFoundByTheEnginesNameWithNoEngineCall) {
    const struct {
        const char* class_name;
        const char* name;
        bool found;
    } cases[] = {
        {stream_class, "_instantiate_playback", true},
        {playback_class, "_start", true},
        {playback_class, "_stop", true},
        {playback_class, "_is_playing", true},
        {playback_class, "_get_playback_position", true},
        {playback_class, "_mix", true},
        // A note's length, for AudioStream.get_length, and the notes of one
        // player overlapping up to its max_polyphony.
        {stream_class, "_get_length", true},
        {stream_class, "_is_monophonic", true},
        // What the engine does well without: no loops, no seeking, no
        // stream parameters.
        {stream_class, "_get_parameter_list", false},
        {playback_class, "_seek", false},
        {playback_class, "_get_loop_count", false},
        {playback_class, "_set_parameter", false},
        // Each class only its own.
        {stream_class, "_mix", false},
        {playback_class, "_instantiate_playback", false},
        {playback_class, "mix", false},
        {playback_class, "", false},
    };
    std::set<GDExtensionClassCallVirtual> functions;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.class_name) + "." + c.name);
        s.engine.clear_log();
        const GDExtensionClassCallVirtual f = s.engine.virtual_of(c.class_name, c.name);
        EXPECT_EQ(f != nullptr, c.found);
        if (f != nullptr) functions.insert(f);
        EXPECT_EQ(s.engine.call_names(), std::vector<std::string>{});
    }
    EXPECT_EQ(functions.size(), 8u) << "each virtual its own function";
}

// As a game quits, the engine may go on mixing a playback after the
// library is deinitialized, with the `_mix` it found before or finds then:
// the voice plays on, and asks nothing of the engine. A lookup then reads
// nothing the library let go (the stand-in, unlike the engine, holds no
// name of its own for the virtuals, so there it finds none) and calls
// nothing.
TEST(StreamLifetime, APlaybackMixedAfterDeinitializationPlaysOn) {
    Scenario s;
    s.start();
    Model model(s.engine.mix_rate);
    std::vector<Vector2> buffer;
    GDExtensionObjectPtr object = nullptr;
    {
        Stream stream(s.engine);
        Playback playback(s.engine, stream);
        playback.start();
        ASSERT_EQ(playback.mix(buffer, 1.0, 64), 64);
        model.block(0, 440.0, 1.0, default_bend, 64);
        object = s.engine.instantiate_playback(stream_class, stream.instance());
        ASSERT_NE(object, nullptr);
    }
    const GDExtensionClassInstancePtr instance = s.engine.instance_of(object);
    const GDExtensionClassCallVirtual start = s.engine.virtual_of(playback_class, "_start");
    const GDExtensionClassCallVirtual mix = s.engine.virtual_of(playback_class, "_mix");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(mix, nullptr);
    const double from = 0.0;
    const void* start_arguments[] = {&from};
    start(instance, start_arguments, nullptr);
    s.stop();
    s.engine.clear_log();

    std::vector<Vector2> frames(100);
    Vector2* data = frames.data();
    const double rate_scale = 1.0;
    const std::int64_t count = 100;
    const void* mix_arguments[] = {&data, &rate_scale, &count};
    std::int64_t mixed = 0;
    mix(instance, mix_arguments, &mixed);
    EXPECT_EQ(mixed, 100);
    Model fresh(s.engine.mix_rate);
    EXPECT_TRUE(same_frames(frames, fresh.block(0, 440.0, 1.0, default_bend, 100)));
    EXPECT_EQ(s.engine.virtual_of(stream_class, "_instantiate_playback"), nullptr);
    s.engine.virtual_of(playback_class, "_mix");
    EXPECT_EQ(s.engine.call_names(), std::vector<std::string>{});
    s.engine.free(object);
    EXPECT_EQ(s.engine.call_names(), std::vector<std::string>{});
    EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
}

// --------------------------------------------------------------- playbacks

TEST_F(StreamTest, APlaybackIsAnEnginePlaybackHandedOverThroughTheRef) {
    Stream stream(s.engine);
    s.engine.clear_log();
    Playback playback(s.engine, stream);
    ASSERT_NE(playback.object(), nullptr);
    EXPECT_EQ(s.engine.class_of(playback.object()), "AudioStreamPlayback");
    EXPECT_EQ(s.engine.instance_class_of(playback.object()), playback_class);
    // The mix rate is read here, on the thread that makes the playback.
    EXPECT_EQ(s.engine.call_names(),
              (std::vector<std::string>{"global_get_singleton", "object_method_bind_ptrcall", "classdb_construct_object",
                                        "object_set_instance", "ref_set_object"}));
    EXPECT_EQ(s.engine.errors().size(), 0u);
}

TEST_F(StreamTest, NoPlaybackWhenTheEngineCannotConstructOne) {
    Stream stream(s.engine);
    s.engine.construct_fails = true;
    EXPECT_EQ(s.engine.instantiate_playback(stream_class, stream.instance()), nullptr);
    s.engine.construct_fails = false;
    EXPECT_EQ(described(s.engine.errors()),
              std::vector<std::string>{line_from(
                  std::string(tag) + "the engine made no AudioStreamPlayback for an AudioStreamOsc",
                  "AudioStreamOsc::_instantiate_playback", "src/godot4/binding/stream/playback.cpp",
                  line_holding("src/godot4/binding/stream/playback.cpp", "// report: stream.no_playback"))});
}

TEST_F(StreamTest, SilentAndNotPlayingUntilStartedAndOnceStopped) {
    Stream stream(s.engine);
    Playback playback(s.engine, stream);
    std::vector<Vector2> buffer;
    EXPECT_FALSE(playback.playing());
    EXPECT_EQ(playback.mix(buffer, 1.0, 16), 0);
    EXPECT_TRUE(same_frames(buffer, std::vector<StereoFrame>(16)));
    playback.start();
    EXPECT_TRUE(playback.playing());
    EXPECT_EQ(playback.mix(buffer, 1.0, 16), 16);
    playback.stop();
    EXPECT_FALSE(playback.playing());
    EXPECT_EQ(playback.mix(buffer, 1.0, 16), 0);
    EXPECT_TRUE(same_frames(buffer, std::vector<StereoFrame>(16)));
    EXPECT_EQ(playback.mix(buffer, 1.0, 0), 0);
}

// Bit for bit the voice's frames, whatever the blocks, the mix rate and the
// rate scale, with the settings changed between blocks, and the node's in
// the step rule and in the cycle mode's first blocks, before any change; a
// start begins again at phase 0.
TEST_F(StreamTest, BlocksAreTheNodesFramesBitForBit) {
    struct Block {
        std::int64_t count;
        double rate_scale;
        // Settings given before the block (negative: unchanged).
        int shape = -1;
        double frequency = std::numeric_limits<double>::quiet_NaN();
        bool restart = false;
    };
    const std::vector<Block> blocks = {
        {512, 1.0},       {1, 1.0},          {7, 1.0, 2},     {1000, 1.0, -1, 261.63}, {3, 0.5},
        {512, 2.0, 3},    {64, 1.0 / 3.0},   {100, 1.0, 1},   {256, 1.0, -1, -440.0},  {512, 1.0, 0, 440.0, true},
        {33, 1.25, -1, 0.0},
    };
    for (const auto& [mix_rate, mode] : {std::pair{44100.0, Mode::Cycle}, std::pair{48000.0, Mode::Cycle},
                                         std::pair{44100.0, Mode::Step}}) {
        SCOPED_TRACE(std::to_string(mix_rate) + (mode == Mode::Step ? ", the step rule" : ", the cycle mode"));
        s.engine.mix_rate = mix_rate;
        Stream stream(s.engine);
        // The step rule at the bend it keeps its pitch at.
        const double bend = mode == Mode::Step ? 0.25 : default_bend;
        if (mode == Mode::Step) {
            stream.set("set_mode", std::int64_t{0});
            stream.set("set_bend_factor", bend);
        }
        Playback playback(s.engine, stream);
        playback.start();
        Model model(mix_rate, mode);
        int shape = 0;
        double frequency = 440.0;
        std::vector<Vector2> buffer;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const Block& b = blocks[i];
            SCOPED_TRACE("block " + std::to_string(i));
            if (b.shape >= 0) {
                shape = b.shape;
                stream.set("set_shape", std::int64_t{shape});
            }
            if (!std::isnan(b.frequency)) {
                frequency = b.frequency;
                stream.set("set_frequency", frequency);
            }
            if (b.restart) {
                playback.start();
                model.osc = Osc{};
                model.osc.set_sample_rate(static_cast<float>(mix_rate));
                model.voice.restart();
            }
            ASSERT_EQ(playback.mix(buffer, b.rate_scale, b.count), b.count);
            EXPECT_TRUE(same_frames(buffer, model.block(shape, frequency, b.rate_scale, bend, b.count)));
            const std::vector<StereoFrame> node = model.node(shape, frequency, b.rate_scale, bend, b.count);
            if (mode == Mode::Step || i < 2) {
                EXPECT_TRUE(same_frames(buffer, node));
            }
        }
    }
}

// A change of shape and frequency while the stream plays, through the
// engine's calls: the cycle mode crossfades the shapes and glides the
// pitch, so no frame steps further than the waves' own steps and the
// fade's (the sine's 0.063 at 440 Hz, the triangle's 0.060 at 660 Hz, at
// 44.1 kHz); cut at the change it would have jumped by more than 0.9.
TEST_F(StreamTest, ALiveChangeMidStreamIsReachedWithoutAStep) {
    Stream stream(s.engine);
    Playback playback(s.engine, stream);
    playback.start();
    std::vector<StereoFrame> played;
    std::vector<Vector2> buffer;
    const auto mix = [&](int blocks) {
        for (int i = 0; i < blocks; ++i) {
            ASSERT_EQ(playback.mix(buffer, 1.0, 512), 512);
            for (const Vector2& v : buffer) played.push_back(StereoFrame{v.x, v.y});
        }
    };
    mix(10);
    stream.set("set_shape", std::int64_t{2});
    stream.set("set_frequency", 660.0);
    mix(4);
    double most = 0.0;
    for (std::size_t n = 1; n < played.size(); ++n) most = std::max(most, std::fabs(double{played[n].x} - played[n - 1].x));
    EXPECT_LT(most, 0.07);
    Osc cut;
    cut.set_sample_rate(static_cast<float>(s.engine.mix_rate));
    cut.set_mode(Mode::Cycle);
    const std::vector<StereoFrame> before = osc::frames(cut, 440.0f, 5120, 0.5f);
    cut.triangle();
    const std::vector<StereoFrame> after = osc::frames(cut, 660.0f, 1, 0.5f);
    EXPECT_GT(std::fabs(after[0].x - before.back().x), 0.9f);
    EXPECT_EQ(s.engine.errors().size(), 0u);
}

TEST_F(StreamTest, EverySettingReachesEveryPlaybackFromItsNextBlock) {
    Stream stream(s.engine);
    Playback first(s.engine, stream);
    Playback second(s.engine, stream);
    first.start();
    second.start();
    Model a(s.engine.mix_rate);
    Model b(s.engine.mix_rate);
    std::vector<Vector2> buffer;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* setter;
        PtrArgument value;
        int shape;
        double frequency;
        double bend;
        Mode mode = Mode::Cycle;
    } changes[] = {
        {"set_bend_factor", 0.75, 0, 440.0, 0.75},   {"set_shape", std::int64_t{3}, 3, 440.0, 0.75},
        {"set_frequency", 110.0, 3, 110.0, 0.75},    {"set_bend_factor", 1.5, 3, 110.0, 1.5},
        {"set_frequency", inf, 3, inf, 1.5},         {"set_frequency", 220.0, 3, 220.0, 1.5},
        {"set_bend_factor", nan, 3, 220.0, nan},     {"set_frequency", nan, 3, nan, nan},
        {"set_frequency", 330.0, 3, 330.0, nan},
        // The step rule and back: the phase carries over each way.
        {"set_mode", std::int64_t{0}, 3, 330.0, nan, Mode::Step}, {"set_bend_factor", 0.25, 3, 330.0, 0.25, Mode::Step},
        {"set_shape", std::int64_t{1}, 1, 330.0, 0.25, Mode::Step}, {"set_mode", std::int64_t{1}, 1, 330.0, 0.25},
    };
    ASSERT_EQ(first.mix(buffer, 1.0, 100), 100);
    ASSERT_TRUE(same_frames(buffer, a.block(0, 440.0, 1.0, default_bend, 100)));
    ASSERT_EQ(second.mix(buffer, 1.0, 30), 30);
    ASSERT_TRUE(same_frames(buffer, b.block(0, 440.0, 1.0, default_bend, 30)));
    for (const auto& c : changes) {
        SCOPED_TRACE(c.setter);
        stream.set(c.setter, c.value);
        a.mode = b.mode = c.mode;
        ASSERT_EQ(first.mix(buffer, 1.0, 50), 50);
        EXPECT_TRUE(same_frames(buffer, a.block(c.shape, c.frequency, 1.0, c.bend, 50)));
        ASSERT_EQ(second.mix(buffer, 1.0, 50), 50);
        EXPECT_TRUE(same_frames(buffer, b.block(c.shape, c.frequency, 1.0, c.bend, 50)));
    }
    EXPECT_EQ(s.engine.errors().size(), 0u);
}

// A player's pitch_scale may be anything the engine takes (1e36, say), and
// the stream's frequency NaN: such a block is silent, never NaN, and the
// voice carries on from where it was as soon as the product is a finite
// float again.
TEST_F(StreamTest, ANonFiniteFrequencyIsSilenceAndTheSoundComesBack) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double largest = static_cast<double>(std::numeric_limits<float>::max());
    const struct {
        double frequency;
        double rate_scale;
        bool silent;
    } blocks[] = {
        {440.0, 1.0, false},    {440.0, 1e36, true},        {440.0, 1.0, false},   {nan, 1.0, true},
        {440.0, inf, true},     {440.0, nan, true},         {inf, 1.0, true},      {-inf, 1.0, true},
        {440.0, -1e36, true},   {440.0, 2.0, false},        {largest, 1.0, false}, {largest, 2.0, true},
        {440.0, 1.0, false},
    };
    for (const int shape : {0, 1, 2, 3}) {
        SCOPED_TRACE("shape " + std::to_string(shape));
        Stream stream(s.engine);
        stream.set("set_shape", std::int64_t{shape});
        Playback playback(s.engine, stream);
        playback.start();
        Model model(s.engine.mix_rate);
        std::vector<Vector2> buffer;
        for (const auto& b : blocks) {
            SCOPED_TRACE(std::to_string(b.frequency) + " Hz at a rate scale of " + std::to_string(b.rate_scale));
            stream.set("set_frequency", b.frequency);
            ASSERT_EQ(playback.mix(buffer, b.rate_scale, 64), 64) << "the playback plays on";
            EXPECT_TRUE(same_frames(buffer, model.block(shape, b.frequency, b.rate_scale, default_bend, 64)));
            bool any_nan = false, all_zero = true;
            for (const Vector2& f : buffer) {
                any_nan = any_nan || std::isnan(f.x) || std::isnan(f.y);
                all_zero = all_zero && f.x == 0.0f && f.y == 0.0f;
            }
            EXPECT_FALSE(any_nan);
            if (b.silent) {
                EXPECT_TRUE(all_zero);
            }
        }
    }
}

TEST_F(StreamTest, MixingCallsNothingOfTheEngine) {
    Stream stream(s.engine);
    Playback playback(s.engine, stream);
    playback.start();
    std::vector<Vector2> buffer;
    s.engine.clear_log();
    for (int i = 0; i < 10; ++i) playback.mix(buffer, 1.0, 512);
    playback.stop();
    playback.mix(buffer, 1.0, 512);
    EXPECT_EQ(s.engine.call_names(), std::vector<std::string>{});
}

TEST_F(StreamTest, ThePositionIsTheTimeMixedSinceTheStart) {
    s.engine.mix_rate = 48000.0;
    Stream stream(s.engine);
    Playback playback(s.engine, stream);
    std::vector<Vector2> buffer;
    playback.start();
    EXPECT_EQ(playback.position(), 0.0);
    playback.mix(buffer, 1.0, 24000);
    playback.mix(buffer, 2.0, 12000);
    EXPECT_EQ(playback.position(), 0.75);
    playback.start(5.0);
    EXPECT_EQ(playback.position(), 0.0);
}

// -------------------------------------------------------------- accessors

TEST_F(StreamTest, GettersGiveWhatWasSetThroughBothPaths) {
    Stream stream(s.engine);
    // A new stream's settings.
    EXPECT_EQ(s.engine.ptrcall_number("get_shape", stream.instance(), {}, int_type), PtrArgument{std::int64_t{0}});
    EXPECT_EQ(s.engine.ptrcall_number("get_frequency", stream.instance(), {}, float_type), PtrArgument{440.0});
    EXPECT_EQ(s.engine.ptrcall_number("get_bend_factor", stream.instance(), {}, float_type), PtrArgument{default_bend});

    // Through a variant call, with the engine's conversions: a float to an
    // int setting is cut, an int or a bool to a float setting converted.
    EXPECT_EQ(s.engine.call("set_shape", stream.instance(), {s.engine.real(2.9)}).error.error, GDEXTENSION_CALL_OK);
    EXPECT_EQ(s.engine.call("set_frequency", stream.instance(), {s.engine.integer(-3)}).error.error, GDEXTENSION_CALL_OK);
    EXPECT_EQ(s.engine.call("set_bend_factor", stream.instance(), {s.engine.boolean(true)}).error.error,
              GDEXTENSION_CALL_OK);
    const CallOutcome shape = s.engine.call("get_shape", stream.instance());
    EXPECT_EQ(shape.result.type, int_type);
    EXPECT_EQ(shape.result.payload, 2u);
    const CallOutcome frequency = s.engine.call("get_frequency", stream.instance());
    EXPECT_EQ(frequency.result.type, float_type);
    double value = 0.0;
    std::memcpy(&value, &frequency.result.payload, sizeof value);
    EXPECT_EQ(value, -3.0);
    EXPECT_EQ(s.engine.ptrcall_number("get_bend_factor", stream.instance(), {}, float_type), PtrArgument{1.0});

    // A frequency is kept in double precision, as given.
    stream.set("set_frequency", 440.1);
    EXPECT_EQ(s.engine.ptrcall_number("get_frequency", stream.instance(), {}, float_type), PtrArgument{440.1});
    EXPECT_EQ(s.engine.errors().size(), 0u);
}

TEST_F(StreamTest, AShapeOutsideTheFiveIsRefusedAndTheShapeStays) {
    Stream stream(s.engine);
    stream.set("set_shape", std::int64_t{2});
    const std::int64_t refused[] = {5, -1, 1000, std::numeric_limits<std::int64_t>::min()};
    std::vector<std::string> lines;
    for (const std::int64_t shape : refused) {
        stream.set("set_shape", shape);
        // The node's words for the same mistake.
        lines.push_back(stream_line("cannot set the shape to " + std::to_string(shape) +
                                        ": an Osc.Shape is SHAPE_SINE (0), SHAPE_SQUARE (1), SHAPE_TRIANGLE (2), "
                                        "SHAPE_SAWTOOTH (3) or SHAPE_NOISE (4); the shape stays as it was",
                                    "AudioStreamOsc::set_shape", "// call: stream.settings"));
    }
    EXPECT_EQ(described(s.engine.errors()), lines);
    EXPECT_EQ(s.engine.ptrcall_number("get_shape", stream.instance(), {}, int_type), PtrArgument{std::int64_t{2}});
}

// The same for the noise's colour, in the words of its enum.
TEST_F(StreamTest, ANoiseColourOutsideTheThreeIsRefusedAndTheColourStays) {
    Stream stream(s.engine);
    stream.set("set_noise_color", std::int64_t{2});
    EXPECT_EQ(s.engine.ptrcall_number("get_noise_color", stream.instance(), {}, int_type), PtrArgument{std::int64_t{2}});
    std::vector<std::string> lines;
    for (const std::int64_t color : {std::int64_t{3}, std::int64_t{-1}}) {
        stream.set("set_noise_color", color);
        lines.push_back(line_from(std::string(tag) + "cannot set the noise colour to " + std::to_string(color) +
                                      ": an Osc.NoiseColor is NOISE_COLOR_WHITE (0), NOISE_COLOR_PINK (1) or "
                                      "NOISE_COLOR_BROWN (2); the noise colour stays as it was",
                                  "AudioStreamOsc::set_noise_color", stream_file,
                                  line_holding(stream_file, "// call: stream.settings")));
    }
    EXPECT_EQ(described(s.engine.errors()), lines);
    EXPECT_EQ(s.engine.ptrcall_number("get_noise_color", stream.instance(), {}, int_type), PtrArgument{std::int64_t{2}});
}

TEST_F(StreamTest, AVariantCallIsCheckedAsTheEnginesOwnMethods) {
    Stream stream(s.engine);
    const CallOutcome text = s.engine.call("set_frequency", stream.instance(), {s.engine.string("440")});
    EXPECT_EQ(text.error.error, GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(text.error.argument, 0);
    EXPECT_EQ(text.error.expected, float_type);
    const CallOutcome none = s.engine.call("set_shape", stream.instance());
    EXPECT_EQ(none.error.error, GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS);
    EXPECT_EQ(none.error.expected, 1);
    const CallOutcome extra = s.engine.call("get_shape", stream.instance(), {s.engine.integer(1)});
    EXPECT_EQ(extra.error.error, GDEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS);
    EXPECT_EQ(extra.error.expected, 0);
    EXPECT_EQ(s.engine.ptrcall_number("get_frequency", stream.instance(), {}, float_type), PtrArgument{440.0});
    EXPECT_EQ(s.engine.errors().size(), 0u);
}

// ------------------------------------------------------------ varied noise

// A noise note's first frames, as a fresh playback of a stream mixes them,
// and as the core plays the noise of `seed`: the two must be the same bits.
constexpr double hiss = 30000.0;
constexpr std::int64_t hiss_frames = 3000;
// A new playback's, or `made`'s started again.
std::vector<Vector2> noise_of(Engine& engine, const Stream& stream, Playback* made = nullptr) {
    std::vector<Vector2> buffer;
    std::optional<Playback> own;
    if (made == nullptr) own.emplace(engine, stream);
    Playback& playback = made != nullptr ? *made : *own;
    playback.start();
    EXPECT_EQ(playback.mix(buffer, 1.0, hiss_frames), hiss_frames);
    return buffer;
}
std::vector<StereoFrame> core_noise(double mix_rate, std::int64_t seed) {
    Osc o;
    o.set_sample_rate(static_cast<float>(mix_rate));
    o.noise();
    o.set_mode(Mode::Cycle);
    o.seed_noise(static_cast<std::uint32_t>(seed));
    return osc::frames(o, static_cast<float>(hiss), static_cast<std::int32_t>(hiss_frames), 0.5f);
}

class NoiseStream : public Stream {
public:
    NoiseStream(Engine& engine, std::int64_t seed, bool vary) : Stream(engine) {
        set("set_shape", std::int64_t{4});
        set("set_frequency", hiss);
        set("set_seed", seed);
        set("set_vary_seed", vary);
    }
};

// Off, every playback plays the noise of the seed, bit for bit as before
// there was a vary_seed; on, playback number n of a stream plays the noise
// of varied_seed(seed, n), its number counted over every playback the
// stream made, so that each differs from the others and the sequence is
// the same whenever a stream of that seed is made (each stream counts its
// own).
TEST_F(StreamTest, VarySeedGivesEachPlaybackANoiseOfItsOwn) {
    const double rate = s.engine.mix_rate;
    constexpr std::int64_t seed = 1234;
    NoiseStream plain(s.engine, seed, false);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("plain playback " + std::to_string(i));
        EXPECT_TRUE(same_frames(noise_of(s.engine, plain), core_noise(rate, seed)));
    }

    NoiseStream varied(s.engine, seed, true);
    NoiseStream again(s.engine, seed, true);
    std::vector<std::vector<Vector2>> heard;
    for (std::uint64_t n = 0; n < 4; ++n) {
        SCOPED_TRACE("varied playback " + std::to_string(n));
        heard.push_back(noise_of(s.engine, varied));
        EXPECT_TRUE(same_frames(heard.back(), core_noise(rate, voice::varied_seed(seed, n))));
        EXPECT_FALSE(same_frames(heard.back(), core_noise(rate, seed)));
        for (std::size_t earlier = 0; earlier + 1 < heard.size(); ++earlier) {
            EXPECT_NE(std::memcmp(heard[earlier].data(), heard.back().data(), heard.back().size() * sizeof(Vector2)), 0)
                << "the same noise as playback " << earlier;
        }
    }
    // Another stream of the same seed: the same sequence from its start.
    for (std::uint64_t n = 0; n < 4; ++n) {
        SCOPED_TRACE("the second stream's playback " + std::to_string(n));
        EXPECT_TRUE(same_frames(noise_of(s.engine, again), core_noise(rate, voice::varied_seed(seed, n))));
    }
    // A playback made while vary_seed was off counts too.
    plain.set("set_vary_seed", true);
    EXPECT_TRUE(same_frames(noise_of(s.engine, plain), core_noise(rate, voice::varied_seed(seed, 3))));
    EXPECT_EQ(s.engine.errors().size(), 0u);
}

// A playback reads vary_seed and the seed once, as it is made: a change
// while it mixes, or before it starts again, is heard from the next
// playback on, whichever way it goes.
TEST_F(StreamTest, AChangeOfVarySeedWhileAPlaybackMixesAppliesToTheNext) {
    const double rate = s.engine.mix_rate;
    NoiseStream stream(s.engine, 5, true);
    Playback varied(s.engine, stream);  // number 0
    varied.start();
    const std::vector<StereoFrame> want = core_noise(rate, voice::varied_seed(5, 0));
    std::vector<Vector2> buffer;
    ASSERT_EQ(varied.mix(buffer, 1.0, 1000), 1000);
    EXPECT_TRUE(same_frames(buffer, std::vector<StereoFrame>(want.begin(), want.begin() + 1000)));
    stream.set("set_vary_seed", false);
    stream.set("set_seed", std::int64_t{6});
    ASSERT_EQ(varied.mix(buffer, 1.0, 2000), 2000);
    EXPECT_TRUE(same_frames(buffer, std::vector<StereoFrame>(want.begin() + 1000, want.end())))
        << "the playback plays on with the seed it was made with";
    EXPECT_TRUE(same_frames(noise_of(s.engine, stream, &varied), want)) << "and starts it again";

    Playback plain(s.engine, stream);  // number 1, made while off
    EXPECT_TRUE(same_frames(noise_of(s.engine, stream, &plain), core_noise(rate, 6)));
    stream.set("set_vary_seed", true);
    EXPECT_TRUE(same_frames(noise_of(s.engine, stream, &plain), core_noise(rate, 6))) << "started again, still plain";
    EXPECT_TRUE(same_frames(noise_of(s.engine, stream), core_noise(rate, voice::varied_seed(6, 2))));
}

// vary_seed through both paths: a bool in a typed call; in a variant call
// whatever the engine takes for a bool (an int or a float, true unless 0,
// NaN true), and a call error naming the bool for anything else.
TEST_F(StreamTest, VarySeedTakesABoolAsTheEnginesOwnMethodsDo) {
    Stream stream(s.engine);
    EXPECT_EQ(s.engine.ptrcall_number("get_vary_seed", stream.instance(), {}, bool_type), PtrArgument{false});
    stream.set("set_vary_seed", true);
    EXPECT_EQ(s.engine.ptrcall_number("get_vary_seed", stream.instance(), {}, bool_type), PtrArgument{true});
    const struct {
        const char* what;
        Variant value;
        bool taken;
    } cases[] = {
        {"false", s.engine.boolean(false), false},
        {"true", s.engine.boolean(true), true},
        {"0", s.engine.integer(0), false},
        {"-2", s.engine.integer(-2), true},
        {"0.0", s.engine.real(0.0), false},
        {"0.25", s.engine.real(0.25), true},
        {"NaN", s.engine.real(std::nan("")), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stream.set("set_vary_seed", !c.taken);
        EXPECT_EQ(s.engine.call("set_vary_seed", stream.instance(), {c.value}).error.error, GDEXTENSION_CALL_OK);
        const CallOutcome got = s.engine.call("get_vary_seed", stream.instance());
        EXPECT_EQ(got.result.type, bool_type);
        EXPECT_EQ(got.result.payload, c.taken ? 1u : 0u);
    }
    for (GDExtensionVariantType refused : {nil_type, GDEXTENSION_VARIANT_TYPE_STRING, GDEXTENSION_VARIANT_TYPE_VECTOR2}) {
        SCOPED_TRACE(refused);
        const CallOutcome got = s.engine.call("set_vary_seed", stream.instance(), {s.engine.of_type(refused)});
        EXPECT_EQ(got.error.error, GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(got.error.argument, 0);
        EXPECT_EQ(got.error.expected, bool_type);
    }
    EXPECT_EQ(s.engine.ptrcall_number("get_vary_seed", stream.instance(), {}, bool_type), PtrArgument{true})
        << "a refused value leaves it as it was";
    EXPECT_EQ(s.engine.errors().size(), 0u);
    EXPECT_EQ(s.engine.violations(), std::vector<std::string>{});
}

// ---------------------------------------------------------------- lifetime

TEST_F(StreamTest, APlaybackPlaysOnAfterItsStreamIsFreed) {
    Stream stream(s.engine);
    stream.set("set_shape", std::int64_t{1});
    Playback playback(s.engine, stream);
    playback.start();
    Model model(s.engine.mix_rate);
    std::vector<Vector2> buffer;
    playback.mix(buffer, 1.0, 100);
    model.block(1, 440.0, 1.0, default_bend, 100);
    stream.release();
    ASSERT_EQ(playback.mix(buffer, 1.0, 100), 100);
    EXPECT_TRUE(same_frames(buffer, model.block(1, 440.0, 1.0, default_bend, 100)));
}

TEST(StreamLifetime, APlaybackFreedAfterDeinitializationAsksNothingOfTheEngine) {
    Scenario s;
    s.start();
    GDExtensionObjectPtr playback = nullptr;
    {
        Stream stream(s.engine);
        playback = s.engine.instantiate_playback(stream_class, stream.instance());
        ASSERT_NE(playback, nullptr);
    }
    s.stop();
    s.engine.clear_log();
    // The engine frees it late, as it may after quitting.
    s.engine.free(playback);
    EXPECT_EQ(s.engine.call_names(), std::vector<std::string>{});
    EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
}

// ------------------------------------------------------------------ threads

// The audio thread mixes while the main thread changes every setting and
// makes and frees other playbacks: the thread sanitizer sees any setting
// that is not an atomic, and every block is one the settings could give.
TEST_F(StreamTest, SettersRunAgainstTheMixOfAnotherThread) {
    Stream stream(s.engine);
    Playback playback(s.engine, stream);
    playback.start();
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::atomic<int> unexpected{0};
    std::thread audio([&] {
        std::vector<Vector2> buffer;
        while (!done.load()) {
            if (playback.mix(buffer, 1.0, 64) != 64) unexpected.fetch_add(1);
            for (const Vector2& f : buffer) {
                // Every shape stays within -1..1 at these bends.
                if (!(f.x >= -1.0f && f.x <= 1.0f) || f.x != f.y) unexpected.fetch_add(1);
            }
            blocks.fetch_add(1);
        }
    });
    for (int i = 0; (i < 2000 || blocks.load() < 100) && i < 1000000; ++i) {
        stream.set("set_shape", std::int64_t{i % 4});
        stream.set("set_frequency", 100.0 + i % 1000);
        stream.set("set_bend_factor", (i % 2) == 0 ? 0.25 : 0.75);
        if (i % 100 == 0) stream.set("set_vary_seed", (i / 100) % 2 == 0);
        if (i % 200 == 0) Playback(s.engine, stream).start();
    }
    done.store(true);
    audio.join();
    EXPECT_EQ(unexpected.load(), 0);

    // Once the thread is done, the next block has the last settings.
    stream.set("set_shape", std::int64_t{2});
    stream.set("set_frequency", 330.0);
    stream.set("set_bend_factor", 0.25);
    playback.start();
    std::vector<Vector2> buffer;
    playback.mix(buffer, 1.0, 64);
    Model model(s.engine.mix_rate);
    EXPECT_TRUE(same_frames(buffer, model.block(2, 330.0, 1.0, 0.25, 64)));
}

// The same with every number setting changed to values a script may give
// (hostile ones among them) while the audio thread mixes: nothing but
// atomics between the threads, and every frame a number within [-1, 1].
TEST_F(StreamTest, EveryNumberSettingChangesAgainstTheMixOfAnotherThread) {
    Stream stream(s.engine);
    stream.set("set_length", 0.0);  // endless, so the mix never runs out
    Playback playback(s.engine, stream);
    playback.start();
    std::vector<std::string> setters;
    for (const voice::SettingRow& row : voice::setting_rows) {
        if (row.kind == voice::SettingKind::Number && row.name != "length") {
            setters.push_back("set_" + std::string(row.name));
        }
    }
    const double values[] = {0.0, 0.5, 3.0, 440.0, -3.0, 1e300, -1e300, std::nan(""),
                             std::numeric_limits<double>::infinity(), 0.001};
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::atomic<int> unexpected{0};
    std::thread audio([&] {
        std::vector<Vector2> buffer;
        while (!done.load()) {
            playback.mix(buffer, 1.0, 64);
            for (const Vector2& f : buffer) {
                if (!(f.x >= -1.0f && f.x <= 1.0f) || f.x != f.y) unexpected.fetch_add(1);
            }
            blocks.fetch_add(1);
        }
    });
    for (std::size_t i = 0; (i < 4000 || blocks.load() < 200) && i < 1000000; ++i) {
        const std::string& setter = setters[i % setters.size()];
        stream.set(setter, values[(i / setters.size() + i) % std::size(values)]);
        if (i % 500 == 0) stream.set("set_shape", static_cast<std::int64_t>(i / 500 % 5));
    }
    done.store(true);
    audio.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_GT(blocks.load(), 0);
}

}  // namespace
}  // namespace osc::godot4_test
