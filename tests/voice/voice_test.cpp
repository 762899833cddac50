// A playback's mixing as the audio thread runs it, with no engine: each
// block is the next block of a fresh oscillator at the mix rate given the
// settings of the moment, whatever the block sizes; a start begins a fresh
// voice; a stopped playback is silent; a block whose scaled frequency is no
// finite float is silent and keeps the phase.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "bits.h"
#include "live.h"
#include "measure.h"

namespace osc::voice {
namespace {

constexpr float mix_rate = 44100.0f;

using test_support::bits;
using test_support::same_bits;

struct Fixture {
    std::shared_ptr<LiveSettings> settings = std::make_shared<LiveSettings>();
    LivePlayback voice{settings, mix_rate};
    Osc model = [] {
        Osc o;
        o.set_sample_rate(mix_rate);
        return o;
    }();

    std::vector<StereoFrame> mix(double rate_scale, std::int64_t count, std::int64_t* written = nullptr) {
        std::vector<StereoFrame> buffer(static_cast<std::size_t>(count), StereoFrame{9.0f, 9.0f});
        const std::int64_t n = voice.mix(std::span(buffer), rate_scale);
        if (written != nullptr) *written = n;
        return buffer;
    }
    // The model's next block for the settings of the moment.
    std::vector<StereoFrame> expected(double rate_scale, std::int64_t count) {
        model.waveform = static_cast<Waveform>(settings->get<Setting::shape>());
        model.set_mode(static_cast<Mode>(settings->get<Setting::mode>()));
        const double scaled = settings->get<Setting::frequency>() * rate_scale;
        if (!std::isfinite(static_cast<float>(scaled))) return std::vector<StereoFrame>(static_cast<std::size_t>(count));
        return frames(model, static_cast<float>(scaled), static_cast<std::int32_t>(count),
                      static_cast<float>(settings->get<Setting::bend_factor>()));
    }
};

TEST(LivePlayback, SilentAndReportingNothingUntilStartedAndOnceStopped) {
    Fixture f;
    std::int64_t written = -1;
    EXPECT_TRUE(same_bits(f.mix(1.0, 64, &written), std::vector<StereoFrame>(64)));
    EXPECT_EQ(written, 0);
    EXPECT_FALSE(f.voice.is_playing());
    f.voice.start();
    EXPECT_TRUE(f.voice.is_playing());
    EXPECT_TRUE(same_bits(f.mix(1.0, 64, &written), f.expected(1.0, 64)));
    EXPECT_EQ(written, 64);
    f.voice.stop();
    EXPECT_TRUE(same_bits(f.mix(1.0, 64, &written), std::vector<StereoFrame>(64)));
    EXPECT_EQ(written, 0);
    // Nothing to mix into, or nothing asked: nothing written.
    f.voice.start();
    EXPECT_EQ(f.voice.mix({}, 1.0), 0);
}

// Blocks of every size with the settings changed between them, strange
// values among them. In the step rule every block is the model's next,
// bit for bit, live changes included; the cycle mode reaches a change
// smoothly (smooth_test.cpp), and is the model's only while the settings
// hold, but never gives a NaN or leaves full scale.
TEST(LivePlayback, BlocksOfAnySizeAreTheNextBlocksOfTheModelWithTheSettingsOfTheMoment) {
    struct Block {
        std::int64_t count;
        double rate_scale;
        int shape;  // -1: as it was
        double frequency;
        double bend_factor;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Block blocks[] = {
        {512, 1.0, -1, 440.0, 0.25}, {1, 1.0, 2, 440.0, 0.25},    {7, 0.5, -1, 1000.0, 0.9},
        {1000, 2.0, 1, 220.0, 0.75}, {3, 1.0, 3, -220.0, 1.5},    {256, 1.0, -1, 1e36, 0.25},
        {100, 1e36, -1, 440.0, 0.25}, {64, 1.0, -1, nan, 0.25},   {4096, 1.25, 0, 330.0, nan},
        {2, 1.0, -1, 0.0, 0.25},     {300, 1.0, -1, 440.0, 0.25}, {5, 2.0, 3, 220.0, 0.75},
        {64, 1e36, -1, 440.0, 0.25}, {77, 1.0, 2, 330.0, 0.5},
    };
    for (const Mode mode : {Mode::Step, Mode::Cycle}) {
        SCOPED_TRACE(mode == Mode::Step ? "the step rule" : "the cycle mode");
        Fixture f;
        f.settings->set<Setting::mode>(mode);
        f.voice.start();
        std::int64_t position = 0;
        for (const Block& b : blocks) {
            SCOPED_TRACE(std::to_string(b.count) + " frames at " + std::to_string(b.frequency) + " Hz x " +
                         std::to_string(b.rate_scale));
            if (b.shape >= 0) f.settings->set<Setting::shape>(static_cast<Waveform>(b.shape));
            f.settings->set<Setting::frequency>(b.frequency);
            f.settings->set<Setting::bend_factor>(b.bend_factor);
            const std::vector<StereoFrame> got = f.mix(b.rate_scale, b.count);
            // The voice holds the step rule's edges within full scale.
            std::vector<StereoFrame> model = f.expected(b.rate_scale, b.count);
            for (StereoFrame& frame : model) {
                frame = StereoFrame{std::clamp(frame.x, -1.0f, 1.0f), std::clamp(frame.y, -1.0f, 1.0f)};
            }
            if (mode == Mode::Step || position == 0) {
                EXPECT_TRUE(same_bits(got, model));
            }
            for (const StereoFrame& frame : got) {
                ASSERT_FALSE(std::isnan(frame.x) || std::isnan(frame.y));
                ASSERT_LE(std::fabs(frame.x), 1.0f);
                ASSERT_EQ(frame.x, frame.y);
            }
            position += b.count;
            EXPECT_EQ(f.voice.position(), static_cast<double>(position) / mix_rate);
        }
    }
    // Into the step rule and out of it, with the settings holding: the
    // step rule's frames after the change's fade are the model's.
    Fixture f;
    f.voice.start();
    f.settings->set<Setting::shape>(Waveform::Triangle);
    f.mix(1.0, 700);
    f.expected(1.0, 700);
    f.settings->set<Setting::mode>(Mode::Step);
    const std::int64_t fade = Crossfade::frames_at(mix_rate);
    const std::vector<StereoFrame> got = f.mix(1.0, 1000);
    const std::vector<StereoFrame> model = f.expected(1.0, 1000);
    EXPECT_TRUE(same_bits(std::vector(got.begin() + fade, got.end()), std::vector(model.begin() + fade, model.end())));
}

TEST(LivePlayback, AStartBeginsAFreshVoiceAtPhaseZeroAndPositionZero) {
    Fixture f;
    f.voice.start();
    f.mix(1.0, 300);
    f.voice.start();
    f.model = Osc{};
    f.model.set_sample_rate(mix_rate);
    EXPECT_TRUE(same_bits(f.mix(1.0, 64), f.expected(1.0, 64)));
    EXPECT_EQ(f.voice.position(), 64.0 / mix_rate);
}


// ------------------------------------------------------------------ notes

// Plays a whole note (or `most` frames) in blocks of `block` frames; the
// frames, and whether the playback still plays after each block.
struct Played {
    std::vector<StereoFrame> frames;
    std::int64_t frames_until_ended = -1;
};
Played play_note(Fixture& f, std::int64_t block, std::int64_t most, double rate_scale = 1.0) {
    Played p;
    f.voice.start();
    std::int64_t total = 0;
    while (total < most) {
        const std::int64_t n = std::min(block, most - total);
        const std::vector<StereoFrame> got = f.mix(rate_scale, n);
        p.frames.insert(p.frames.end(), got.begin(), got.end());
        total += n;
        if (!f.voice.is_playing() && p.frames_until_ended < 0) p.frames_until_ended = total;
    }
    return p;
}

TEST(Envelope, TheLevelAtItsTurningPointsAndTheSharedRamps) {
    // Against the rule written out: a linear rise over A frames from 0, a
    // linear fall over the last R frames to 1/R, R and A shared in
    // proportion when they exceed the note.
    const struct {
        double length, attack, release;
        std::int64_t want_length, want_attack, want_release;
    } cases[] = {
        {1.0, 0.1, 0.2, 44100, 4410, 8820},
        {0.0, 0.01, 0.5, 0, 441, 0},          // endless: no release
        {0.1, 0.0, 0.0, 4410, 0, 0},
        {0.01, 0.02, 0.02, 441, 220, 221},    // shared, half and half
        {0.01, 0.03, 0.01, 441, 330, 111},    // shared 3:1
        {0.001, 0.0001, 0.0, 44, 40, 0},      // a ramp is at least 40 frames...
        {0.001, 0.01, 0.01, 44, 22, 22},      // ...where the note has room
        {-1.0, -1.0, std::nan(""), 0, 0, 0},  // nothing asked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " s, attack " + std::to_string(c.attack) + ", release " +
                     std::to_string(c.release));
        const Envelope e = Envelope::of(c.length, c.attack, c.release, mix_rate);
        EXPECT_EQ(e.length, c.want_length);
        EXPECT_EQ(e.attack, c.want_attack);
        EXPECT_EQ(e.release, c.want_release);
        EXPECT_LE(e.attack + e.release, e.ends() ? e.length : e.attack + e.release);
        if (e.attack > 0) {
            EXPECT_EQ(e.level(0), 0.0f);
            EXPECT_FLOAT_EQ(e.level(e.attack / 2), static_cast<float>(e.attack / 2) / static_cast<float>(e.attack));
        }
        if (e.release > 0) {
            EXPECT_FLOAT_EQ(e.level(e.length - 1), 1.0f / static_cast<float>(e.release));
        }
        if (e.attack + e.release < e.length) {
            EXPECT_EQ(e.level(e.attack), 1.0f);
        }
        // Neighbouring levels never step by more than 1/40 where there are
        // ramps, each with room for 40 frames.
        if (e.attack > 0 && (e.release > 0 || !e.ends()) && (!e.ends() || e.length >= 80)) {
            const std::int64_t end = e.ends() ? e.length : e.attack + 10;
            float before = 0.0f;
            for (std::int64_t n = 0; n < end; ++n) {
                const float level = e.level(n);
                ASSERT_LE(std::fabs(level - before), 1.0f / 40.0f + 1e-7f) << "frame " << n;
                before = level;
            }
            if (e.ends()) {
                ASSERT_LE(before, 1.0f / 40.0f + 1e-7f) << "the last frame before the silence";
            }
        }
    }
}

TEST(Notes, ANoteEndsAfterItsLengthInFramesWhateverTheBlocks) {
    for (const std::int64_t block : {std::int64_t{512}, std::int64_t{1}, std::int64_t{333}}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        Fixture f;
        f.settings->set<Setting::length>(0.25);
        f.settings->set<Setting::attack>(0.01);
        f.settings->set<Setting::release>(0.05);
        const Played p = play_note(f, block, 44100);
        const std::int64_t length = 11025;
        // The playback stops with the block that holds the note's last frame.
        EXPECT_GE(p.frames_until_ended, length);
        EXPECT_LT(p.frames_until_ended, length + block);
        for (std::int64_t n = length; n < static_cast<std::int64_t>(p.frames.size()); ++n) {
            ASSERT_EQ(p.frames[static_cast<std::size_t>(n)].x, 0.0f) << "frame " << n << " after the note";
        }
        EXPECT_NE(p.frames[static_cast<std::size_t>(length) - 1].x, 9.0f);
        EXPECT_EQ(f.voice.position(), static_cast<double>(length) / mix_rate);
        // A new start plays the note again.
        f.voice.start();
        EXPECT_TRUE(f.voice.is_playing());
    }
}

double pitch_between(const std::vector<StereoFrame>& frames, std::size_t from, std::size_t to) {
    return voice::pitch_between(frames, from, to, mix_rate);
}

TEST(Notes, TheSweepAndTheVibratoMoveThePitchAsAsked) {
    const struct {
        const char* what;
        double frequency, sweep, vibrato_rate, vibrato_depth;
        double at_start, after_a_second;  // Hz, measured over 50 ms
    } cases[] = {
        {"up an octave a second", 220.0, 1.0, 0.0, 0.0, 220.0, 440.0},
        {"down two octaves a second", 1760.0, -2.0, 0.0, 0.0, 1760.0, 440.0},
        {"up until half the mix rate", 5000.0, 4.0, 0.0, 0.0, 5000.0, 22050.0},
        {"down until 1 Hz", 64.0, -8.0, 0.0, 0.0, 64.0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.settings->set<Setting::shape>(static_cast<Waveform>(3));
        f.settings->set<Setting::frequency>(c.frequency);
        f.settings->set<Setting::sweep>(c.sweep);
        const Played p = play_note(f, 512, 44100 + 4410);
        const std::size_t window = 2205;
        if (c.after_a_second > 2.0 && c.after_a_second < 20000.0) {
            EXPECT_NEAR(pitch_between(p.frames, 0, window), c.at_start * std::pow(2.0, c.sweep * 0.025),
                        c.at_start * 0.02);
            EXPECT_NEAR(pitch_between(p.frames, 44100, 44100 + window),
                        c.after_a_second * std::pow(2.0, c.sweep * 0.025), c.after_a_second * 0.02);
        }
        // Never NaN, never beyond full scale, and within its limits.
        for (const StereoFrame& frame : p.frames) ASSERT_TRUE(std::fabs(frame.x) <= 1.0f);
    }
    // The vibrato: a swing of 2 semitones either way at 5 Hz around 440 Hz,
    // starting at its centre.
    Fixture f;
    f.settings->set<Setting::shape>(static_cast<Waveform>(3));
    f.settings->set<Setting::vibrato_rate>(5.0);
    f.settings->set<Setting::vibrato_depth>(2.0);
    const Played p = play_note(f, 512, 44100);
    double low = 1e9, high = 0.0;
    for (std::size_t from = 0; from + 441 < p.frames.size(); from += 441) {
        const double pitch = pitch_between(p.frames, from, from + 441);
        if (pitch > 0.0) {
            low = std::min(low, pitch);
            high = std::max(high, pitch);
        }
    }
    EXPECT_NEAR(high, 440.0 * std::pow(2.0, 2.0 / 12.0), 12.0);
    EXPECT_NEAR(low, 440.0 * std::pow(2.0, -2.0 / 12.0), 12.0);
    EXPECT_NEAR(pitch_between(p.frames, 0, 350), 440.0, 12.0) << "the swing starts at its centre";
}

TEST(Notes, EverySettingOnTheFramesAreTheSameWhateverTheBlocks) {
    // The cycle mode's pitch moves frame by frame, the step rule's and the
    // noise's in steps: each the same whatever the blocks.
    const struct {
        const char* what;
        Waveform shape;
        Mode mode;
    } voices[] = {
        {"a cycle-mode triangle", Waveform::Triangle, Mode::Cycle},
        {"a step-rule sine", Waveform::Sine, Mode::Step},
        {"noise", Waveform::Noise, Mode::Cycle},
    };
    for (const auto& v : voices) {
        SCOPED_TRACE(v.what);
        const auto render = [&](std::int64_t block) {
            Fixture f;
            f.settings->set<Setting::shape>(static_cast<Waveform>(static_cast<std::int32_t>(v.shape)));
            f.settings->set<Setting::mode>(static_cast<Mode>(static_cast<std::int32_t>(v.mode)));
            f.settings->set<Setting::length>(0.5);
            f.settings->set<Setting::attack>(0.02);
            f.settings->set<Setting::release>(0.1);
            f.settings->set<Setting::sweep>(-1.5);
            f.settings->set<Setting::vibrato_rate>(7.0);
            f.settings->set<Setting::vibrato_depth>(0.5);
            f.settings->set<Setting::bend_factor>(0.3);
            return play_note(f, block, 30000, 1.25).frames;
        };
        const std::vector<StereoFrame> whole = render(30000);
        for (const std::int64_t block : {std::int64_t{1}, std::int64_t{63}, std::int64_t{64}, std::int64_t{65},
                                         std::int64_t{255}, std::int64_t{512}, std::int64_t{4097}}) {
            SCOPED_TRACE("blocks of " + std::to_string(block));
            const std::vector<StereoFrame> split = render(block);
            ASSERT_EQ(split.size(), whole.size());
            EXPECT_EQ(std::memcmp(split.data(), whole.data(), whole.size() * sizeof(StereoFrame)), 0);
        }
    }
}

TEST(Notes, AFreshPlaybackStartsTheNoiseOfItsSeed) {
    const auto noise = [](std::int64_t seed, bool restart_twice) {
        Fixture f;
        f.settings->set<Setting::shape>(static_cast<Waveform>(static_cast<std::int32_t>(Waveform::Noise)));
        f.settings->set<Setting::frequency>(30000.0);
        f.settings->set<Setting::seed>(seed);
        if (restart_twice) {
            f.voice.start();
            f.mix(1.0, 1000);
        }
        f.voice.start();
        return f.mix(1.0, 2048);
    };
    const auto same = [](const std::vector<StereoFrame>& a, const std::vector<StereoFrame>& b) {
        return std::memcmp(a.data(), b.data(), a.size() * sizeof(StereoFrame)) == 0;
    };
    EXPECT_TRUE(same(noise(0, false), noise(0, true))) << "every fresh playback starts the same noise";
    EXPECT_TRUE(same(noise(7, false), noise(7, true)));
    EXPECT_FALSE(same(noise(0, false), noise(7, false))) << "another seed, another noise";
    Osc fresh;
    fresh.set_sample_rate(mix_rate);
    fresh.noise();
    fresh.set_mode(Mode::Cycle);
    fresh.seed_noise(7);
    EXPECT_TRUE(same_bits(noise(7, false), frames(fresh, 30000.0f, 2048, 0.5f))) << "the core's noise of that seed";
}

// A noise note sounds from its first frame, in each colour: its first value
// is drawn at the start and plays through the envelope, at full level with
// no attack, along the attack's ramp from 0 with one (the value held, at
// 100 Hz, for the 220 frames the ramp takes). It is the core's value for
// the seed, in the colour.
TEST(Notes, ANoiseNoteSoundsFromItsFirstFrameThroughItsEnvelope) {
    for (const NoiseColor color : {NoiseColor::White, NoiseColor::Pink, NoiseColor::Brown}) {
        for (const std::int64_t seed : {std::int64_t{0}, std::int64_t{3}}) {
            SCOPED_TRACE("colour " + std::to_string(static_cast<int>(color)) + ", seed " + std::to_string(seed));
            Osc core;
            core.set_sample_rate(mix_rate);
            core.noise();
            core.set_mode(Mode::Cycle);
            core.noise_color = color;
            core.seed_noise(static_cast<std::uint32_t>(seed));
            const float first = frames(core, 100.0f, 1, 0.5f).front().x;
            EXPECT_GT(std::fabs(first), 0.01f);
            for (const double attack : {0.0, 0.005}) {
                SCOPED_TRACE("attack " + std::to_string(attack));
                Fixture f;
                f.settings->set<Setting::shape>(Waveform::Noise);
                f.settings->set<Setting::noise_color>(color);
                f.settings->set<Setting::frequency>(100.0);
                f.settings->set<Setting::seed>(seed);
                f.settings->set<Setting::length>(0.5);
                f.settings->set<Setting::attack>(attack);
                f.voice.start();
                const std::vector<StereoFrame> got = f.mix(1.0, 220);
                const Envelope envelope = Envelope::of(0.5, attack, 0.0, mix_rate);
                for (std::size_t k = 0; k < got.size(); ++k) {
                    const float level = envelope.level(static_cast<std::int64_t>(k));
                    ASSERT_EQ(bits(got[k].x), bits(first * level)) << "frame " << k;
                }
                if (attack == 0.0) {
                    EXPECT_EQ(bits(got[0].x), bits(first)) << "at full level from the first frame";
                }
            }
        }
    }
}

// --------------------------------------------------------- varied seeds

// The seeds of a stream that varies them: pinned, so that a game's
// sequence of noises stays what it was from one release to the next (the
// values worked out apart from this code); all 64 bits of the stream's
// seed count; a stream's first playbacks all differ, and differ from
// those of its neighbouring seeds.
TEST(VariedSeeds, TheSameOnEveryRunAndDistinctPlaybackByPlayback) {
    const struct {
        std::int64_t seed;
        std::uint64_t playback;
        std::int64_t varied;
    } pinned[] = {
        {0, 0, 2833648942},
        {0, 1, 1852589027},
        {0, 2, 379534060},
        {7, 0, 514579933},
        {7, 1, 2928487931},
        {-1, 5, 730125323},
        {std::numeric_limits<std::int64_t>::min(), std::uint64_t{1} << 32, 3933405880},
        {(std::int64_t{1} << 32) + 7, 0, 1278069111},
    };
    for (const auto& p : pinned) {
        SCOPED_TRACE(std::to_string(p.seed) + ", playback " + std::to_string(p.playback));
        EXPECT_EQ(varied_seed(p.seed, p.playback), p.varied);
    }
    // The playback's number counts in 32 bits: the 2^32nd comes round to
    // the first.
    EXPECT_EQ(varied_seed(5, std::uint64_t{1} << 32), varied_seed(5, 0));

    std::set<std::int64_t> seen;
    std::size_t drawn = 0;
    for (const std::int64_t seed : {std::int64_t{-2}, std::int64_t{-1}, std::int64_t{0}, std::int64_t{1},
                                    std::int64_t{2}, std::int64_t{1} << 32, std::numeric_limits<std::int64_t>::max()}) {
        for (std::uint64_t n = 0; n < 4096; ++n, ++drawn) {
            const std::int64_t varied = varied_seed(seed, n);
            ASSERT_GE(varied, 0);
            ASSERT_LT(varied, std::int64_t{1} << 32);
            EXPECT_NE(varied, seed) << "playback " << n << " of seed " << seed << " plays the seed itself";
            seen.insert(varied);
        }
    }
    EXPECT_EQ(seen.size(), drawn) << "two playbacks, of one stream or of neighbouring seeds, share a seed";
}

// PlaybackSeeds counts every playback a stream makes, and gives one that
// varies its seed varied_seed(seed, its number), read as it is made; a
// playback with a seed of its own plays that seed's noise on every start,
// whatever the stream's seed does meanwhile, and the others every setting
// of the moment.
TEST(VariedSeeds, APlaybackKeepsTheSeedItWasMadeWith) {
    auto settings = std::make_shared<LiveSettings>();
    settings->set<Setting::shape>(Waveform::Noise);
    settings->set<Setting::frequency>(30000.0);
    settings->set<Setting::seed>(41);
    PlaybackSeeds seeds;
    const std::optional<std::int64_t> plain = seeds.next(*settings);
    settings->set<Setting::vary_seed>(true);
    const std::optional<std::int64_t> first = seeds.next(*settings);
    const std::optional<std::int64_t> second = seeds.next(*settings);
    settings->set<Setting::seed>(42);
    const std::optional<std::int64_t> third = seeds.next(*settings);
    settings->set<Setting::vary_seed>(false);
    EXPECT_EQ(plain, std::nullopt);
    EXPECT_EQ(first, varied_seed(41, 1));
    EXPECT_EQ(second, varied_seed(41, 2));
    EXPECT_EQ(third, varied_seed(42, 3));
    EXPECT_EQ(seeds.next(*settings), std::nullopt);

    const auto core_noise = [](std::int64_t seed, std::int64_t count) {
        Osc o;
        o.set_sample_rate(mix_rate);
        o.noise();
        o.set_mode(Mode::Cycle);
        o.seed_noise(static_cast<std::uint32_t>(seed));
        return frames(o, 30000.0f, static_cast<std::int32_t>(count), 0.5f);
    };
    const auto block = [](LivePlayback& p, std::int64_t count) {
        std::vector<StereoFrame> out(static_cast<std::size_t>(count));
        p.mix(std::span(out), 1.0);
        return out;
    };
    LivePlayback own(settings, mix_rate, first);
    LivePlayback shared(settings, mix_rate, plain);
    own.start();
    shared.start();
    // The stream's seed changes before either plays: the playback without
    // a seed of its own plays the new one, as every fresh voice does.
    settings->set<Setting::seed>(43);
    EXPECT_TRUE(same_bits(block(own, 1500), core_noise(*first, 1500)));
    EXPECT_TRUE(same_bits(block(shared, 1500), core_noise(43, 1500)));
    settings->set<Setting::seed>(44);
    settings->set<Setting::vary_seed>(true);
    own.start();
    shared.start();
    EXPECT_TRUE(same_bits(block(own, 1500), core_noise(*first, 1500))) << "started again: the same noise again";
    EXPECT_TRUE(same_bits(block(shared, 1500), core_noise(44, 1500)));
}

}  // namespace
}  // namespace osc::voice

namespace osc::voice {
namespace {

// pitch_ratio's error against the true 2^x (long double's exp2l, to well
// within a unit of a double's last place), relative to the power, over the
// octaves a sweep and a vibrato reach and beyond: below 3e-15 (the series
// stops at the fifth power of a fraction below ln 2 / 64, whose sixth term
// is at most 2.3e-15, and the rounding of a few steps), the bound voice.h states, a few parts in a billion
// of a cent. Its edges: 1 for NaN, 0 and infinity beyond a thousand octaves
// either way.
TEST(PitchRatio, WithinAFewPartsInAQuadrillionOfTheTruePower) {
    double worst = 0.0;
    double worst_at = 0.0;
    const auto measure = [&](double x) {
        const double got = pitch_ratio(x);
        const long double want = exp2l(static_cast<long double>(x));
        const double error = static_cast<double>(std::fabs(static_cast<long double>(got) - want) / want);
        if (error > worst) {
            worst = error;
            worst_at = x;
        }
    };
    for (int i = -200000; i <= 200000; ++i) measure(static_cast<double>(i) * 0.000137);
    for (int i = 0; i < 4096; ++i) measure(static_cast<double>(i) / 4096.0);
    for (const double x : {-1000.0, -999.9, -123.456789, -1.0 / 64.0, 0.0, 1.0 / 128.0, 63.0 / 64.0, 1.0, 511.75, 999.9,
                           1000.0}) {
        measure(x);
    }
    EXPECT_LT(worst, 3e-15) << "at 2^" << worst_at;
    std::printf("pitch_ratio: within %.3g of the true power (its worst at 2^%.9g)\n", worst, worst_at);
    EXPECT_EQ(pitch_ratio(0.0), 1.0);
    EXPECT_EQ(pitch_ratio(1.0), 2.0);
    EXPECT_EQ(pitch_ratio(-1.0), 0.5);
    EXPECT_EQ(pitch_ratio(std::numeric_limits<double>::quiet_NaN()), 1.0);
    EXPECT_EQ(pitch_ratio(-1000.5), 0.0);
    EXPECT_EQ(pitch_ratio(1000.5), std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace osc::voice
