// The band-limited cycle mode (Osc::band_limited): how far under the
// fundamental its aliases lie, measured from its frames with a windowed FFT
// over a table of pitches, rates, shapes and bends; that it plays the same
// frames whatever the blocks, the pitch moving or not; and what it keeps of
// the naive wave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "rendering.h"
#include "shapes.h"
#include "spectrum.h"

namespace osc::core_test {
namespace {

const char* name(Waveform shape) { return shapes[static_cast<std::size_t>(shape)].name; }

Osc band_limited_osc(Waveform shape, float rate, bool on = true) {
    Osc o;
    o.waveform = shape;
    o.set_sample_rate(rate);
    o.set_mode(Mode::Cycle);
    o.band_limited = on;
    o.cycle_phase = 0x12345678u;
    return o;
}

// The strongest alias of a held pitch, from 32768 frames after the first
// 1000.
test_support::AliasLevels measure(Waveform shape, float frequency, float rate, float bend, bool on = true) {
    Osc o = band_limited_osc(shape, rate, on);
    render(o, frequency, 1000, bend);
    const std::vector<float> frames = render(o, frequency, 32768, bend, 512);
    return test_support::alias_levels(frames, frequency, rate);
}

// The goals: every alias at least 60 dB under the fundamental from 55 Hz to
// 2 kHz, 50 dB to 5 kHz, 40 dB to 10 kHz.
double goal_db(float frequency) {
    if (frequency <= 2000.0f) return -60.0;
    if (frequency <= 5000.0f) return -50.0;
    return -40.0;
}

TEST(BandLimited, EveryAliasIsUnderItsGoalAtEveryPitchRateShapeAndBend) {
    // Notes of the scale from A1 up and a few round figures, which land
    // their aliases between the harmonics.
    const float pitches[] = {55.0f,   73.42f,  110.0f,  146.83f, 220.0f,  311.13f, 440.0f,  622.25f,
                             880.0f,  1244.5f, 1661.2f, 1975.5f, 2489.0f, 3322.4f, 3520.0f, 4186.0f,
                             4978.0f, 6644.9f, 7040.0f, 7902.1f, 9956.1f};
    const float bends[] = {0.5f, 0.25f, 0.75f, 0.1f, 0.9f};
    for (const float rate : {44100.0f, 48000.0f}) {
        for (const Waveform shape : {Waveform::Square, Waveform::Triangle, Waveform::Sawtooth}) {
            for (const float bend : bends) {
                for (const float pitch : pitches) {
                    const test_support::AliasLevels levels = measure(shape, pitch, rate, bend);
                    EXPECT_LE(levels.worst_db, goal_db(pitch))
                        << name(shape) << " at " << pitch << " Hz, " << rate << " Hz, bend " << bend
                        << ": an alias at " << levels.worst_at << " Hz";
                }
            }
        }
    }
}

}  // namespace
}  // namespace osc::core_test

namespace osc::core_test {
namespace {

// A run of gliding parts, the band-limited frames of which are compared
// whole and split into blocks.
struct Stretch {
    std::uint32_t increment;
    std::int32_t glide;
    std::uint32_t frames;
    Level level;
};

// The stretches' frames in calls of at most `block` frames, each call
// given the parts that fall within it (a part cut at frame m goes on with
// the increment it has there), the bend changing with the stretch.
std::vector<float> play_stretches(Waveform shape, const std::vector<Stretch>& stretches, std::size_t block,
                                  const std::vector<float>& bends) {
    Osc o = band_limited_osc(shape, 48000.0f);
    std::vector<float> samples;
    std::vector<StereoFrame> frames(block);
    for (std::size_t s = 0; s < stretches.size(); ++s) {
        const Stretch& st = stretches[s];
        for (std::uint32_t done = 0; done < st.frames;) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, st.frames - done));
            const auto glide = static_cast<std::uint32_t>(st.glide);
            Level level = st.level;
            level.count = level.count + static_cast<std::int32_t>(done) * level.step;
            const CyclePart part{st.increment + done * glide, st.glide, n, level};
            const std::span<StereoFrame> out(frames.data(), n);
            fill_cycle_frames(o, std::span(&part, 1), out, bends[s % bends.size()]);
            for (const StereoFrame& f : out) samples.push_back(f.x);
            done += n;
        }
    }
    return samples;
}

TEST(BandLimited, TheFramesAreTheSameWhateverTheBlocks) {
    const std::uint32_t a440 = cycle_increment(440.0f, 48000.0f);
    const std::vector<Stretch> stretches = {
        {a440, 0, 700, Level{}},
        {a440, 3000, 900, Level{0, 1, 1.0f / 900.0f}},           // a glide up, fading in
        {cycle_increment(3520.0f, 48000.0f), -20000, 500, Level{}},  // a jump, then down
        {cycle_increment(-220.0f, 48000.0f), 0, 300, Level{}},   // backwards
        {0x7ff00000u, -(1 << 20), 200, Level{}},                 // near half the rate, through it
        {a440, 0, 777, Level{777, -1, 1.0f / 777.0f}},           // a release
    };
    const std::vector<float> bends = {0.5f, 0.3f, 0.5f, 0.9f, 0.02f, 0.5f};
    for (const Waveform shape : {Waveform::Sine, Waveform::Square, Waveform::Triangle, Waveform::Sawtooth}) {
        SCOPED_TRACE(name(shape));
        const std::vector<float> whole = play_stretches(shape, stretches, 100000, bends);
        for (const std::size_t block : {1u, 7u, 8u, 63u, 64u, 65u, 129u, 512u}) {
            SCOPED_TRACE("blocks of " + std::to_string(block));
            expect_same_bits(play_stretches(shape, stretches, block, bends), whole);
        }
    }
}

// The frames played run 8 frames behind the phase, which starts 8 frames
// ahead: a held pitch plays the naive wave's frames, each edge smoothed.
TEST(BandLimited, AWaveOfFewEdgesIsTheNaiveOneAwayFromThem) {
    // 110 Hz: away from its edges, the residuals have died out.
    for (const Waveform shape : {Waveform::Sine, Waveform::Square, Waveform::Triangle, Waveform::Sawtooth}) {
        Osc naive = band_limited_osc(shape, 48000.0f, false);
        Osc limited = band_limited_osc(shape, 48000.0f);
        const std::vector<float> n = render(naive, 110.0f, 2000, 0.3f);
        const std::vector<float> b = render(limited, 110.0f, 2000, 0.3f, 333);
        double largest = 0.0;
        std::size_t near_edges = 0;
        for (std::size_t i = 0; i < n.size(); ++i) {
            const double off = std::fabs(static_cast<double>(b[i]) - n[i]);
            largest = std::max(largest, off);
            if (off > 1e-3) ++near_edges;
        }
        // Two edges a cycle (or a corner), each touching 16 frames, 4.6
        // cycles.
        EXPECT_LE(near_edges, 5u * 2u * 16u) << name(shape);
        if (shape == Waveform::Sine) {
            EXPECT_EQ(largest, 0.0);
        }
        EXPECT_LT(largest, 1.2) << name(shape);
        // The phase runs 8 frames ahead of the frames played.
        EXPECT_EQ(limited.cycle_phase - naive.cycle_phase, 8u * cycle_increment(110.0f, 48000.0f)) << name(shape);
    }
}

TEST(BandLimited, TheStepRuleAndTheNoiseDoNotChange) {
    for (const Mode mode : {Mode::Step, Mode::Cycle}) {
        for (const Waveform shape : {Waveform::Square, Waveform::Noise}) {
            if (mode == Mode::Cycle && shape != Waveform::Noise) continue;
            Osc off;
            off.waveform = shape;
            off.set_mode(mode);
            Osc on = off;
            on.band_limited = true;
            expect_same_bits(render(on, 440.0f, 3000, 0.3f, 500), render(off, 440.0f, 3000, 0.3f, 500));
        }
    }
}

TEST(BandLimited, EveryInputGivesFramesNearFullScale) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float frequencies[] = {440.0f, 12345.6f, 23999.0f, 24000.0f, 47999.0f, -3.0f, 0.0f, 96000.7f, 1e30f, nan};
    const float bends[] = {0.5f, 0.0f, 1.0f, 0x1p-30f, 0x1.fffffep-1f, 1e-5f, 0.9999f, nan, -1.0f};
    for (const Waveform shape : {Waveform::Square, Waveform::Triangle, Waveform::Sawtooth}) {
        Osc o = band_limited_osc(shape, 48000.0f);
        float most = 0.0f;
        for (const float bend : bends) {
            for (const float frequency : frequencies) {
                for (const float sample : render(o, frequency, 700, bend, 300)) {
                    ASSERT_TRUE(std::isfinite(sample)) << name(shape) << " at " << frequency << " Hz, bend " << bend;
                    most = std::max(most, std::fabs(sample));
                }
            }
        }
        // The kernel's ripple past an edge, and what a change of wave adds.
        EXPECT_LE(most, 1.6f) << name(shape);
    }
}

}  // namespace
}  // namespace osc::core_test
