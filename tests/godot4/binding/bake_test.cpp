// AudioStreamOsc.bake as the engine meets it: a const method that gives a
// new AudioStreamWAV through the engine's Ref or an Object variant, whose
// one reference the engine's holder takes over; its setters given 16-bit
// stereo at the engine's mix rate and the bytes of the note's frames, each
// the voice's to 16-bit precision, the note's length long (an endless
// stream's first second). Every failure gives null and one line, with
// every value made destroyed once; an engine without what bake needs
// registers the stream without it.
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>

#include "scenario.h"
#include "settings.h"
#include "voice.h"

namespace osc::godot4_test {
namespace {

using standin4::MethodRegistration;
using standin4::Property;
using standin4::Wav;
using voice::NoteSettings;

constexpr Path paths[] = {Path::Ptrcall, Path::Call};

std::string bake_line(const std::string& description, const char* marker) {
    return stream_line(description, "AudioStreamOsc::bake", marker);
}

// What a fresh playback of `settings` mixes at `mix_rate`, block after
// block of the engine's 512 frames, for `frames` frames.
std::vector<StereoFrame> voice_frames(const NoteSettings& settings, float mix_rate, std::size_t frames) {
    auto note = std::make_unique<voice::Voice>(mix_rate);
    note->restart();
    std::vector<StereoFrame> out(frames);
    for (std::size_t done = 0; done < frames; done += 512) {
        note->play(std::span(out).subspan(done, std::min<std::size_t>(512, frames - done)), settings, 1.0);
    }
    return out;
}

// A WAV's 16-bit little-endian samples against the voice's frames: each
// within half a step of 1/32767 (and a float's rounding) of its frame.
::testing::AssertionResult same_to_16_bits(const std::vector<std::uint8_t>& data,
                                           const std::vector<StereoFrame>& frames) {
    if (data.size() != frames.size() * 4) {
        return ::testing::AssertionFailure() << data.size() << " bytes for " << frames.size() << " frames";
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const float want[2] = {frames[i].x, frames[i].y};
        for (std::size_t c = 0; c < 2; ++c) {
            const std::size_t at = 4 * i + 2 * c;
            const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8)));
            const double error = std::fabs(sample / 32767.0 - static_cast<double>(want[c]));
            if (!(error <= 0.5 / 32767.0 + 1e-9)) {
                return ::testing::AssertionFailure() << "frame " << i << " channel " << c << ": " << sample
                                                     << " for " << want[c];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

class Bake : public Started {
protected:
    // A new AudioStreamOsc with `settings` set through its setters, as a
    // script sets them.
    GDExtensionObjectPtr stream_of(const NoteSettings& settings) {
        GDExtensionObjectPtr object = s.engine.create(stream_class);
        GDExtensionClassInstancePtr instance = s.engine.instance_of(object);
        const auto bits = voice::encode_all(settings);
        for (std::size_t i = 0; i < voice::setting_count; ++i) {
            const voice::SettingRow& row = voice::setting_rows[i];
            s.engine.ptrcall("set_" + std::string(row.name), instance, {setting_argument(row, bits[i])});
        }
        return object;
    }

    // bake() through `path`: the object it gave (null for none), whose
    // reference the caller holds.
    GDExtensionObjectPtr bake(Path path, GDExtensionObjectPtr stream) {
        GDExtensionClassInstancePtr instance = s.engine.instance_of(stream);
        if (path == Path::Ptrcall) return s.engine.ptrcall_object("bake", instance);
        const CallOutcome outcome = s.engine.call("bake", instance);
        EXPECT_EQ(outcome.error.error, GDEXTENSION_CALL_OK);
        EXPECT_TRUE(outcome.result.untouched || outcome.result.type == object_type) << outcome.result.type;
        return outcome.result.object;
    }
};

TEST_F(Bake, RegisteredConstGivingAnAudioStreamWav) {
    const std::vector<MethodRegistration> found = methods_named(s.engine, "bake");
    ASSERT_EQ(found.size(), 1u);
    const MethodRegistration& m = found[0];
    EXPECT_EQ(m.class_name, stream_class);
    EXPECT_EQ(m.flags, static_cast<std::uint32_t>(GDEXTENSION_METHOD_FLAGS_DEFAULT | GDEXTENSION_METHOD_FLAG_CONST));
    EXPECT_NE(m.call, nullptr);
    EXPECT_NE(m.ptrcall, nullptr);
    EXPECT_TRUE(m.arguments.empty());
    EXPECT_TRUE(m.has_return_value);
    // Typed by its class, so that GDScript infers an AudioStreamWAV.
    EXPECT_EQ(m.return_value, (Property{object_type, "", "AudioStreamWAV", 0, "", usage_default}));
    EXPECT_EQ(m.return_metadata, GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE);
}

// Notes at two mix rates, and endless streams (a length of 0, below 0,
// NaN) that bake one second: a new WAV of 16-bit stereo at the rate, the
// note's frames, its references the caller's alone, freed once with it.
TEST_F(Bake, ANoteIsANewWavOfItsFramesAtTheMixRate) {
    const auto note = [](double length, Waveform shape, auto&& more) {
        NoteSettings n;
        n.length = length;
        n.shape = shape;
        more(n);
        return n;
    };
    const auto plain = [](NoteSettings&) {};
    const struct Case {
        const char* what;
        double mix_rate;
        NoteSettings settings;
        std::size_t frames;
    } cases[] = {
        {"a sine with ramps", 44100.0,
         note(0.25, Waveform::Sine, [](NoteSettings& n) { n.attack = 0.01; n.release = 0.05; n.frequency = 523.25; }),
         11025},
        {"a swept square with a low-pass at 48 kHz", 48000.0,
         note(0.3001, Waveform::Square, [](NoteSettings& n) { n.sweep = -2.0; n.low_pass = 3000.0; n.low_pass_resonance = 4.0; }),
         14405},
        {"a loud noise that clips", 22050.0,
         note(0.1, Waveform::Noise, [](NoteSettings& n) { n.seed = 12345; n.gain = 8.0; n.flanger_delay = 0.001; }), 2205},
        // A bake is no playback: the seed itself, whatever vary_seed says.
        {"a noise that varies its seed", 44100.0,
         note(0.05, Waveform::Noise, [](NoteSettings& n) { n.seed = 99; n.frequency = 9000.0; n.vary_seed = true; }),
         2205},
        // Cut short where the glide falls below its lowest frequency, as a
        // playback ends there: log2(440 / 100) / 8 s in, 11783 frames and
        // the one that falls below.
        {"a falling laser that ends itself", 44100.0,
         note(0.5, Waveform::Sawtooth, [](NoteSettings& n) { n.sweep = -8.0; n.lowest_frequency = 100.0; }), 11784},
        {"one frame", 44100.0, note(1e-6, Waveform::Triangle, plain), 1},
        {"an endless stream", 44100.0, note(0.0, Waveform::Sine, plain), 44100},
        {"a negative length", 48000.0, note(-3.0, Waveform::Triangle, plain), 48000},
        {"a NaN length", 44100.0, note(std::numeric_limits<double>::quiet_NaN(), Waveform::Square, plain), 44100},
    };
    for (const Case& c : cases) {
        for (const Path path : paths) {
            SCOPED_TRACE(std::string(c.what) + " through " + path_name(path));
            s.engine.mix_rate = c.mix_rate;
            GDExtensionObjectPtr stream = stream_of(c.settings);
            s.engine.clear_log();
            GDExtensionObjectPtr wav = bake(path, stream);
            ASSERT_NE(wav, nullptr);
            EXPECT_EQ(described(s.engine.errors()), std::vector<std::string>{});
            EXPECT_EQ(s.engine.class_of(wav), "AudioStreamWAV");
            EXPECT_EQ(s.engine.references(wav), 1);
            const Wav got = s.engine.wav_of(wav);
            EXPECT_EQ(got.setter_calls, 4);
            EXPECT_EQ(got.format, standin4::engine_numbers::audio_stream_wav_format_16_bits);
            EXPECT_EQ(got.stereo, true);
            EXPECT_EQ(got.mix_rate, static_cast<std::int64_t>(c.mix_rate));
            ASSERT_TRUE(got.data);
            EXPECT_EQ(got.data->size(), 4 * c.frames);
            EXPECT_TRUE(same_to_16_bits(*got.data, voice_frames(c.settings, static_cast<float>(c.mix_rate), c.frames)));
            // Made once, and only the WAV: the playbacks of the stream are
            // the engine's to make.
            EXPECT_EQ(s.engine.count("classdb_construct_object"), 1u);
            EXPECT_EQ(s.engine.live_library_values(), kept_names);
            s.engine.unreference(wav);
            EXPECT_TRUE(s.engine.freed(wav));
            s.engine.free(stream);
        }
    }
    EXPECT_EQ(s.engine.violations(), std::vector<std::string>{});
}

// ------------------------------------------------------------- failures

// Each gives null and one line, through both paths, and leaves nothing
// made behind: the WAV the engine made is destroyed once, its bytes too.
TEST_F(Bake, AFailureIsNullWithOneLineAndNothingLeft) {
    enum class Damage { NoObject, NoBytes, ShortBytes, FailingIndex, FailingSetter, NoRate, TooLong };
    const struct Case {
        const char* what;
        Damage damage;
        std::string line;
        std::size_t objects_destroyed;
        bool stderr_text = false;
    } cases[] = {
        {"the engine makes no AudioStreamWAV", Damage::NoObject,
         bake_line("bake: the engine made no AudioStreamWAV", "// report: stream.bake_no_wav"), 0},
        {"the engine cannot hold the bytes", Damage::NoBytes,
         bake_line("bake: the engine could not hold the note's 17640 bytes", "// report: stream.bake_no_bytes"), 1},
        {"the engine holds half the bytes", Damage::ShortBytes,
         bake_line("bake: the engine could not hold the note's 17640 bytes", "// report: stream.bake_no_bytes"), 1},
        {"the engine fails giving the bytes", Damage::FailingIndex,
         bake_line("bake: making the AudioStreamWAV failed (check stderr for output)", "// report: stream.bake_failed"),
         1, true},
        {"the engine fails setting the WAV", Damage::FailingSetter,
         bake_line("bake: making the AudioStreamWAV failed (check stderr for output)", "// report: stream.bake_failed"),
         1, true},
        {"a mix rate of 0", Damage::NoRate,
         bake_line("bake: the engine's mix rate, 0 Hz, is no rate of an AudioStreamWAV", "// report: stream.bake_refused"),
         0},
        {"a note longer than a WAV holds", Damage::TooLong,
         bake_line("bake: the note's 1323000000 frames are more than an AudioStreamWAV holds (536870911)",
                   "// report: stream.bake_refused"),
         0},
    };
    for (const Case& c : cases) {
        for (const Path path : paths) {
            SCOPED_TRACE(std::string(c.what) + " through " + path_name(path));
            NoteSettings n;
            n.length = c.damage == Damage::TooLong ? 30000.0 : 0.1;
            GDExtensionObjectPtr stream = stream_of(n);
            s.engine.clear_log();
            s.engine.construct_fails = c.damage == Damage::NoObject;
            s.engine.resize = c.damage == Damage::NoBytes      ? Engine::Resize::Refused
                              : c.damage == Damage::ShortBytes ? Engine::Resize::Short
                                                               : Engine::Resize::Exact;
            if (c.damage == Damage::FailingIndex) s.engine.fail("packed_byte_array_operator_index");
            if (c.damage == Damage::NoRate) s.engine.mix_rate = 0.0;
            // The first setter call, after get_mix_rate's (counted here, as
            // long as the hook may run).
            int calls = 0;
            if (c.damage == Damage::FailingSetter) {
                s.engine.on_call("object_method_bind_ptrcall", [&calls] {
                    if (++calls == 2) throw std::runtime_error("the engine failed");
                });
            }
            GDExtensionObjectPtr made = nullptr;
            std::string text;
            {
                const StderrCapture stderr_text;
                made = bake(path, stream);
                text = stderr_text.text();
            }
            s.engine.clear_hooks();
            s.engine.construct_fails = false;
            s.engine.resize = Engine::Resize::Exact;
            s.engine.mix_rate = 44100.0;
            EXPECT_EQ(made, nullptr);
            EXPECT_EQ(described(s.engine.errors()), std::vector<std::string>{c.line});
            EXPECT_EQ(text.find("osc: failure: the engine failed") != std::string::npos, c.stderr_text) << text;
            EXPECT_EQ(s.engine.count("object_destroy"), c.objects_destroyed);
            EXPECT_EQ(s.engine.live_library_values(), kept_names);
            EXPECT_EQ(s.engine.violations(), std::vector<std::string>{});
            s.engine.free(stream);
        }
    }
}

// ---------------------------------------------------------- registration

std::string lacks_line(const std::string& description, const char* marker) {
    return stream_line(description, "initialize", marker);
}

bool registers_bake(const Engine& engine) {
    return !methods_named(engine, "bake").empty();
}

// An engine without a setter bake calls, or a PackedByteArray function it
// uses: one line, the stream registered with everything but bake (and
// from_sfxr_data, after its own line, where it needs the function too).
TEST(BakeRegistration, WhatBakeNeedsMissingLeavesOnlyBakeOut) {
    const struct Case {
        const char* what;
        std::function<void(Engine&)> damage;
        std::string line;
        bool sfxr_data_too = false;
    } cases[] = {
        {"set_format", [](Engine& e) { e.remove_method_bind("AudioStreamWAV.set_format"); },
         lacks_line("this engine lacks AudioStreamWAV.set_format, which AudioStreamOsc.bake needs; bake is not registered",
                    "// report: stream.bake_lacks_setter")},
        {"set_stereo", [](Engine& e) { e.remove_method_bind("AudioStreamWAV.set_stereo"); },
         lacks_line("this engine lacks AudioStreamWAV.set_stereo, which AudioStreamOsc.bake needs; bake is not registered",
                    "// report: stream.bake_lacks_setter")},
        {"set_mix_rate", [](Engine& e) { e.remove_method_bind("AudioStreamWAV.set_mix_rate"); },
         lacks_line("this engine lacks AudioStreamWAV.set_mix_rate, which AudioStreamOsc.bake needs; bake is not "
                    "registered",
                    "// report: stream.bake_lacks_setter")},
        {"set_data", [](Engine& e) { e.remove_method_bind("AudioStreamWAV.set_data"); },
         lacks_line("this engine lacks AudioStreamWAV.set_data, which AudioStreamOsc.bake needs; bake is not registered",
                    "// report: stream.bake_lacks_setter")},
    };
    const std::string bytes_line = lacks_line(
        "this engine lacks a PackedByteArray function AudioStreamOsc.bake needs; bake is not registered",
        "// report: stream.bake_lacks_bytes");
    const std::string sfxr_data_line = lacks_line(
        "this engine lacks a PackedByteArray function AudioStreamOsc.from_sfxr_data needs; from_sfxr_data is not "
        "registered",
        "// report: stream.sfxr_data_lacks_bytes");
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (const Builtin builtin : {Builtin::PackedByteArrayNew, Builtin::PackedByteArrayDestructor,
                                  Builtin::PackedByteArrayResize, Builtin::PackedByteArraySize}) {
        const bool read_too = builtin == Builtin::PackedByteArrayDestructor || builtin == Builtin::PackedByteArraySize;
        all.push_back({standin4::builtin_name(builtin), [builtin](Engine& e) { e.remove_builtin(builtin); }, bytes_line,
                       read_too});
    }
    all.push_back({"packed_byte_array_operator_index",
                   [](Engine& e) { e.remove_function("packed_byte_array_operator_index"); }, bytes_line});
    ASSERT_EQ(all.size(), 4 + standin4::byte_array_builtin_count + 1);
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        Scenario s;
        c.damage(s.engine);
        s.start();
        if (c.sfxr_data_too) {
            EXPECT_EQ(described(s.engine.errors()), (std::vector<std::string>{sfxr_data_line, c.line}));
        } else {
            EXPECT_EQ(described(s.engine.errors()), std::vector<std::string>{c.line});
        }
        EXPECT_EQ(s.engine.classes().size(), class_count);
        EXPECT_EQ(s.engine.methods().size(), method_count - (c.sfxr_data_too ? 2 : 1));
        EXPECT_FALSE(registers_bake(s.engine));
        EXPECT_EQ(methods_named(s.engine, "from_sfxr_data").empty(), c.sfxr_data_too);
        // The stream plays all the same.
        {
            GDExtensionObjectPtr stream = s.engine.create(stream_class);
            GDExtensionObjectPtr playback = s.engine.instantiate_playback(stream_class, s.engine.instance_of(stream));
            EXPECT_NE(playback, nullptr);
            if (playback != nullptr) s.engine.unreference(playback);
            s.engine.free(stream);
        }
        s.stop();
        EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace osc::godot4_test
