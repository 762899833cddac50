// fill_gliding_frames, the node's frames call after call: in the cycle
// mode a new frequency's step is reached linearly over 5 ms, the same bits
// whatever the calls' sizes; a frequency that holds, the step rule and the
// noise are fill_frames' frames, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bits.h"
#include "frame_steps.h"
#include "oscillator.h"
#include "spectrum.h"

namespace osc {
namespace {

using test_support::same_bits;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct Call {
    float frequency;
    std::size_t frames;
    Waveform shape = Waveform::Sawtooth;
    float bend = 0.5f;
};

// The calls in turn, each `split` frames at a time at most, by `fill`.
template <class Fill>
std::vector<StereoFrame> play(Osc o, const std::vector<Call>& calls, std::size_t split, Fill fill) {
    std::vector<StereoFrame> out;
    for (const Call& c : calls) {
        o.waveform = c.shape;
        for (std::size_t done = 0; done < c.frames;) {
            std::vector<StereoFrame> part(std::min(split, c.frames - done));
            fill(o, c.frequency, std::span(part), c.bend);
            out.insert(out.end(), part.begin(), part.end());
            done += part.size();
        }
    }
    return out;
}

Osc fresh(Mode mode, float rate = 48000.0f) {
    Osc o;
    o.set_sample_rate(rate);
    o.set_mode(mode);
    return o;
}

TEST(Gliding, TheSameBitsWhateverTheCallsSizes) {
    // Changes of frequency at every point of a glide and beyond it, a
    // change in the middle of one among them, played whole and in calls of
    // every size: the same frames.
    const std::vector<Call> calls = {
        {440.0f, 300}, {880.0f, 100}, {880.0f, 100}, {220.0f, 1000}, {-330.0f, 50, Waveform::Triangle},
        {-330.0f, 700}, {47999.0f, 240, Waveform::Sine, 0.2f}, {1.0f, 241}, {1e-3f, 500, Waveform::Square},
    };
    std::vector<Call> calls_and_changes = calls;
    // Changes of bend and shape, the noise among them, one in the middle
    // of another's glide or fade.
    const std::vector<Call> changes = {
        {440.0f, 300, Waveform::Sine, 0.5f},    {440.0f, 100, Waveform::Sine, 0.9f},
        {440.0f, 130, Waveform::Triangle, 0.1f}, {660.0f, 500, Waveform::Noise, 0.1f},
        {660.0f, 60, Waveform::Square, 0.3f},   {660.0f, 90, Waveform::Noise, 0.3f},
        {550.0f, 700, Waveform::Sawtooth, 0.7f}, {550.0f, 3, Waveform::Sawtooth, 0.2f},
        {550.0f, 400, Waveform::Square, 0.6f},
    };
    calls_and_changes.insert(calls_and_changes.end(), changes.begin(), changes.end());
    const auto gliding = [](Osc& o, float f, std::span<StereoFrame> b, float bend) { fill_gliding_frames(o, f, b, bend); };
    for (const bool band_limited : {false, true}) {
        Osc o = fresh(Mode::Cycle);
        o.band_limited = band_limited;
        const std::vector<StereoFrame> whole = play(o, calls_and_changes, 1u << 20, gliding);
        for (const std::size_t split : {1u, 3u, 7u, 16u, 239u, 240u, 241u, 512u}) {
            EXPECT_TRUE(same_bits(play(o, calls_and_changes, split, gliding), whole)) << split << " " << band_limited;
        }
    }
}

TEST(Gliding, ANewFrequencysStepIsReachedLinearlyOverFiveMilliseconds) {
    // The phase after each frame, one frame a call: its steps go from the
    // last frequency's to the new one's by one rate, then hold there.
    const struct {
        float rate, from, to;
    } cases[] = {
        {48000.0f, 220.0f, 880.0f}, {44100.0f, 880.0f, 220.0f}, {48000.0f, 100.0f, -100.0f},
        {96000.0f, 440.0f, 441.0f}, {48000.0f, 4000.0f, 44000.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + ": " + std::to_string(c.from) + " to " + std::to_string(c.to));
        const std::uint32_t frames = cycle_glide_frames(c.rate);
        EXPECT_EQ(frames, static_cast<std::uint32_t>(std::lround(c.rate * 0.005f)));
        Osc o = fresh(Mode::Cycle, c.rate);
        o.sawtooth();
        StereoFrame one[1];
        fill_gliding_frames(o, c.from, one, 0.5f);
        std::vector<std::uint32_t> steps;
        for (std::uint32_t k = 0; k < frames + 100; ++k) {
            const std::uint32_t before = o.cycle_phase;
            fill_gliding_frames(o, c.to, one, 0.5f);
            steps.push_back(o.cycle_phase - before);
        }
        const std::uint32_t first = cycle_increment(c.from, c.rate);
        const std::uint32_t last = cycle_increment(c.to, c.rate);
        const auto rate = static_cast<std::int32_t>(last - first) / static_cast<std::int32_t>(frames);
        for (std::uint32_t k = 0; k < frames; ++k) {
            ASSERT_EQ(steps[k], first + k * static_cast<std::uint32_t>(rate)) << k;
        }
        for (std::uint32_t k = frames; k < steps.size(); ++k) ASSERT_EQ(steps[k], last) << k;
    }
}

TEST(Gliding, HeldFrequenciesTheStepRuleAndTheNoiseAreFillFramesBitForBit) {
    // With nothing to glide from, or no glide at all, the frames are those
    // they always were: a frequency that holds in the cycle mode; in the
    // step rule and the noise live changes too; and the first call after a
    // change of mode, the noise or silence.
    const auto gliding = [](Osc& o, float f, std::span<StereoFrame> b, float bend) { fill_gliding_frames(o, f, b, bend); };
    const auto plain = [](Osc& o, float f, std::span<StereoFrame> b, float bend) { fill_frames(o, f, b, bend); };
    for (const Waveform shape : {Waveform::Sine, Waveform::Square, Waveform::Triangle, Waveform::Sawtooth}) {
        const std::vector<Call> held = {{330.0f, 1000, shape, 0.3f}, {330.0f, 77, shape, 0.3f}, {330.0f, 4000, shape, 0.3f}};
        EXPECT_TRUE(same_bits(play(fresh(Mode::Cycle), held, 512, gliding), play(fresh(Mode::Cycle), held, 512, plain)));
    }
    const std::vector<Call> changing = {
        {440.0f, 300, Waveform::Sine}, {880.0f, 100, Waveform::Square, 0.25f}, {nan, 50}, {220.0f, 1000, Waveform::Noise},
        {-330.0f, 70, Waveform::Triangle, 0.9f}, {inf, 7}, {3e9f, 300, Waveform::Sawtooth}, {0.0f, 20},
    };
    EXPECT_TRUE(same_bits(play(fresh(Mode::Step), changing, 100, gliding), play(fresh(Mode::Step), changing, 100, plain)));
    for (const Waveform shape : {Waveform::Noise}) {
        const std::vector<Call> noise = {{440.0f, 300, shape}, {8000.0f, 300, shape}, {20.0f, 3000, shape}};
        EXPECT_TRUE(same_bits(play(fresh(Mode::Cycle), noise, 100, gliding), play(fresh(Mode::Cycle), noise, 100, plain)));
    }
    // Nothing to glide from: the call after silence, the noise, or a change
    // of mode starts at its frequency (after the noise, once the fade from
    // it is over: a glide would have left the phase elsewhere).
    const auto after = [&](auto&& before, std::size_t from = 0) {
        Osc a = fresh(Mode::Cycle);
        std::vector<StereoFrame> first(300), then(600);
        fill_gliding_frames(a, 440.0f, std::span(first), 0.5f);
        before(a);
        Osc b = a;
        fill_gliding_frames(a, 880.0f, std::span(then), 0.5f);
        std::vector<StereoFrame> want(600);
        fill_frames(b, 880.0f, std::span(want), 0.5f);
        return same_bits(std::vector(then.begin() + static_cast<std::ptrdiff_t>(from), then.end()),
                         std::vector(want.begin() + static_cast<std::ptrdiff_t>(from), want.end()));
    };
    EXPECT_TRUE(after([](Osc& o) {
        std::vector<StereoFrame> b(10);
        fill_gliding_frames(o, nan, std::span(b), 0.5f);
    }));
    EXPECT_TRUE(after(
        [](Osc& o) {
            std::vector<StereoFrame> b(300);
            o.noise();
            fill_gliding_frames(o, 440.0f, std::span(b), 0.5f);
            o.sine();
        },
        cycle_glide_frames(48000.0f)));
    EXPECT_TRUE(after([](Osc& o) {
        o.set_mode(Mode::Step);
        o.set_mode(Mode::Cycle);
    }));
    EXPECT_FALSE(after([](Osc&) {})) << "a glide, where there is one to make";
}

// Calls of 512 frames at 440 Hz, the settings changed from call 47 on
// (frame 24064): by fill_gliding_frames, or cut there by fill_frames.
constexpr std::size_t call_frames = 512;
constexpr std::size_t changed_at = 47 * call_frames;

struct Change {
    Waveform from_shape;
    float from_bend;
    Waveform to_shape;
    float to_bend;
    bool band_limited = false;
};

std::vector<StereoFrame> changed(const Change& c, bool gliding, std::size_t calls = 60) {
    Osc o = fresh(Mode::Cycle);
    o.band_limited = c.band_limited;
    std::vector<StereoFrame> out(calls * call_frames);
    for (std::size_t call = 0; call < calls; ++call) {
        const bool after = call * call_frames >= changed_at;
        o.waveform = after ? c.to_shape : c.from_shape;
        const float bend = after ? c.to_bend : c.from_bend;
        const std::span<StereoFrame> part = std::span(out).subspan(call * call_frames, call_frames);
        if (gliding) {
            fill_gliding_frames(o, 440.0f, part, bend);
        } else {
            fill_frames(o, 440.0f, part, bend);
        }
    }
    return out;
}

std::vector<StereoFrame> from(const std::vector<StereoFrame>& f, std::size_t first) {
    return std::vector(f.begin() + static_cast<std::ptrdiff_t>(first), f.end());
}

TEST(Gliding, AChangeOfShapeCrossfadesFromTheSamePhase) {
    // Frame j of the fade is the shape before, played on as if nothing
    // changed, times (F - j) / (F + 1) plus the new shape's frame, as the
    // cut plays it, times (j + 1) / (F + 1); after the fade the cut's
    // frames bit for bit. Tones share the phase, so between two smooth
    // shapes the fade steps no more than their own waves do (a cut from
    // the sine to the triangle at 440 Hz jumps by 1.12).
    const struct {
        Change change;
        double largest_step;  // over the fade; 0: not measured (a wave with jumps of its own)
    } cases[] = {
        {{Waveform::Sine, 0.5f, Waveform::Triangle, 0.5f}, 0.06},
        {{Waveform::Triangle, 0.5f, Waveform::Sine, 0.5f}, 0.06},
        {{Waveform::Sine, 0.3f, Waveform::Triangle, 0.3f, true}, 0.1},
        {{Waveform::Sine, 0.5f, Waveform::Square, 0.5f}, 0.0},
        {{Waveform::Sawtooth, 0.5f, Waveform::Square, 0.5f, true}, 0.0},
        {{Waveform::Sine, 0.5f, Waveform::Noise, 0.5f}, 0.0},
        {{Waveform::Noise, 0.5f, Waveform::Triangle, 0.5f, true}, 0.0},
    };
    const std::size_t fade = cycle_glide_frames(48000.0f);
    for (const auto& c : cases) {
        const Change& ch = c.change;
        SCOPED_TRACE(std::to_string(static_cast<int>(ch.from_shape)) + " to " +
                     std::to_string(static_cast<int>(ch.to_shape)) + (ch.band_limited ? ", band-limited" : ""));
        const std::vector<StereoFrame> faded = changed(ch, true);
        const std::vector<StereoFrame> cut = changed(ch, false);
        const std::vector<StereoFrame> before = changed({ch.from_shape, ch.from_bend, ch.from_shape, ch.from_bend, ch.band_limited}, false);
        const float share = 1.0f / static_cast<float>(fade + 1);
        for (std::size_t j = 0; j < fade; ++j) {
            const std::size_t n = changed_at + j;
            const float mixed = before[n].x * (static_cast<float>(fade - j) * share) +
                                cut[n].x * (static_cast<float>(j + 1) * share);
            ASSERT_TRUE(same_bits(std::vector{faded[n]}, std::vector{StereoFrame{std::clamp(mixed, -1.0f, 1.0f),
                                                                                  std::clamp(mixed, -1.0f, 1.0f)}}))
                << "frame " << j << " of the fade";
        }
        EXPECT_TRUE(same_bits(from(faded, changed_at + fade), from(cut, changed_at + fade)));
        EXPECT_TRUE(same_bits(std::vector(faded.begin(), faded.begin() + changed_at),
                              std::vector(cut.begin(), cut.begin() + changed_at)));
        if (c.largest_step > 0.0) {
            EXPECT_LT(frame_steps::largest_step(faded, changed_at - 1, changed_at + fade + 1), c.largest_step);
            // The cut it mends (band-limited, spread over the kernel's frames).
            if (!ch.band_limited) {
                EXPECT_GT(frame_steps::largest_step(cut, changed_at - 1, changed_at + 1), 1.0);
            }
        }
    }
}

TEST(Gliding, AChangeOfBendGlidesWithNoStepBeyondTheWavesOwn) {
    // The turn moves over 240 frames in pieces of 4: in its first 16
    // frames the wave steps no more than at the old bend (a cut from 0.5 to
    // 0.9 jumps by 1.36 for the sine at 440 Hz), over the glide no more
    // than at the bends it passes, plus what the moving turn adds; after
    // it, the cut's frames bit for bit.
    const struct {
        Change change;
        double first_frames;  // the largest step over the first 16, at most; 0: not measured
        double cut_at_least;
    } cases[] = {
        {{Waveform::Sine, 0.5f, Waveform::Sine, 0.9f}, 0.06, 1.3},
        {{Waveform::Triangle, 0.5f, Waveform::Triangle, 0.9f}, 0.06, 0.35},
        {{Waveform::Triangle, 0.9f, Waveform::Triangle, 0.1f, true}, 0.0, 0.0},
        {{Waveform::Sawtooth, 0.2f, Waveform::Sawtooth, 0.8f}, 0.0, 0.0},
        {{Waveform::Sine, 0.25f, Waveform::Sine, 0.75f, true}, 0.0, 0.0},
        {{Waveform::Square, 0.5f, Waveform::Square, 0.1f, true}, 0.0, 0.0},
    };
    const std::size_t glide = cycle_glide_frames(48000.0f);
    for (const auto& c : cases) {
        const Change& ch = c.change;
        SCOPED_TRACE(std::to_string(static_cast<int>(ch.from_shape)) + " from " + std::to_string(ch.from_bend) +
                     " to " + std::to_string(ch.to_bend) + (ch.band_limited ? ", band-limited" : ""));
        const std::vector<StereoFrame> glided = changed(ch, true);
        const std::vector<StereoFrame> cut = changed(ch, false);
        EXPECT_TRUE(same_bits(from(glided, changed_at + glide + BandLimitMemory::taps),
                              from(cut, changed_at + glide + BandLimitMemory::taps)));
        EXPECT_FALSE(same_bits(from(glided, changed_at), from(cut, changed_at)));
        if (ch.from_shape == Waveform::Square) continue;  // its own steps are whole edges
        double along = 0.0;
        for (int k = 0; k <= 60; ++k) {
            const float bend = ch.from_bend + (ch.to_bend - ch.from_bend) * static_cast<float>(k) / 60.0f;
            const std::vector<StereoFrame> held = changed({ch.from_shape, bend, ch.from_shape, bend, ch.band_limited}, false, 4);
            along = std::max(along, frame_steps::largest_step(held, 0, held.size()));
        }
        EXPECT_LE(frame_steps::largest_step(glided, changed_at - 1, changed_at + glide + 1), along * 1.25);
        if (c.first_frames > 0.0) {
            EXPECT_LT(frame_steps::largest_step(glided, changed_at - 1, changed_at + 16), c.first_frames);
            EXPECT_GT(frame_steps::largest_step(cut, changed_at - 1, changed_at + 1), c.cut_at_least);
        }
    }
}

TEST(Gliding, ABandLimitedBendSweptCallByCallKeepsItsAliasesUnderTheGoals) {
    // The bend moved from 0.45 to 0.85 in calls of 64 frames, every call
    // starting a glide: each piece's change of the wave is an edge of its
    // own, band-limited, so the strongest alias (read as the held wave's
    // are, tests/core/band_limit_test.cpp) stays under the band-limited
    // goals, 60 dB under the fundamental at 440 Hz and 50 at 3520 Hz (the
    // held waves reach 80 to 120 dB, the sweeps 78 to 99), far under the
    // naive sweep's 16 to 74.
    for (const Waveform shape : {Waveform::Square, Waveform::Triangle, Waveform::Sawtooth}) {
        for (const auto& [pitch, goal] : {std::pair{440.0f, -60.0}, std::pair{3520.0f, -50.0}}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(shape)) + " at " + std::to_string(pitch) + " Hz");
            const auto swept = [&](bool band_limited) {
                Osc o = fresh(Mode::Cycle);
                o.waveform = shape;
                o.band_limited = band_limited;
                std::vector<float> samples;
                std::vector<StereoFrame> part(64);
                constexpr std::size_t calls = (1000 + 32768) / 64 + 1;
                for (std::size_t call = 0; call < calls; ++call) {
                    const float bend = 0.45f + 0.4f * static_cast<float>(call) / static_cast<float>(calls);
                    fill_gliding_frames(o, pitch, std::span(part), bend);
                    for (const StereoFrame& f : part) samples.push_back(f.x);
                }
                return test_support::alias_levels(std::span(samples).subspan(1000, 32768), pitch, 48000.0).worst_db;
            };
            const double band_limited = swept(true);
            EXPECT_LT(band_limited, goal);
            EXPECT_LT(band_limited, swept(false) - 15.0);
        }
    }
}

TEST(Gliding, NoFrequencyOrRateMakesANaNOrLeavesFullScale) {
    const float rates[] = {48000.0f, 1.0f, 0.0f, -48000.0f, nan, inf, 1e-30f, 3e38f};
    const float frequencies[] = {440.0f, -440.0f, 0.0f, nan, inf, -inf, 3e38f, 1e-30f, 24000.0f, 47999.0f};
    for (const float rate : rates) {
        Osc o = fresh(Mode::Cycle, rate);
        for (const Waveform shape : {Waveform::Sine, Waveform::Square, Waveform::Triangle, Waveform::Sawtooth}) {
            o.waveform = shape;
            for (const float f : frequencies) {
                std::vector<StereoFrame> b(97);
                fill_gliding_frames(o, f, std::span(b), 0.7f);
                for (const StereoFrame& s : b) {
                    ASSERT_FALSE(std::isnan(s.x)) << rate << " " << f;
                    ASSERT_LE(std::fabs(s.x), 1.0f) << rate << " " << f;
                }
            }
        }
        EXPECT_GE(cycle_glide_frames(rate), 1u);
        EXPECT_LE(cycle_glide_frames(rate), 65536u);
    }
}

}  // namespace
}  // namespace osc
