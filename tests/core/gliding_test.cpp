// fill_gliding_frames, the node's frames call after call: in the cycle
// mode a new frequency's step is reached linearly over 5 ms, the same bits
// whatever the calls' sizes; a frequency that holds, the step rule and the
// noise are fill_frames' frames, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "bits.h"
#include "oscillator.h"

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
    const auto gliding = [](Osc& o, float f, std::span<StereoFrame> b, float bend) { fill_gliding_frames(o, f, b, bend); };
    const std::vector<StereoFrame> whole = play(fresh(Mode::Cycle), calls, 1u << 20, gliding);
    for (const std::size_t split : {1u, 7u, 16u, 239u, 240u, 241u, 512u}) {
        EXPECT_TRUE(same_bits(play(fresh(Mode::Cycle), calls, split, gliding), whole)) << split;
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
        const std::vector<Call> held = {{330.0f, 1000, shape, 0.3f}, {330.0f, 77, shape, 0.9f}, {330.0f, 4000, shape}};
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
    // of mode starts at its frequency.
    const auto after = [&](auto&& before) {
        Osc a = fresh(Mode::Cycle);
        std::vector<StereoFrame> first(300), then(300);
        fill_gliding_frames(a, 440.0f, std::span(first), 0.5f);
        before(a);
        Osc b = a;
        fill_gliding_frames(a, 880.0f, std::span(then), 0.5f);
        std::vector<StereoFrame> want(300);
        fill_frames(b, 880.0f, std::span(want), 0.5f);
        return same_bits(then, want);
    };
    EXPECT_TRUE(after([](Osc& o) {
        std::vector<StereoFrame> b(10);
        fill_gliding_frames(o, nan, std::span(b), 0.5f);
    }));
    EXPECT_TRUE(after([](Osc& o) {
        std::vector<StereoFrame> b(10);
        o.noise();
        fill_gliding_frames(o, 440.0f, std::span(b), 0.5f);
        o.sine();
    }));
    EXPECT_TRUE(after([](Osc& o) {
        o.set_mode(Mode::Step);
        o.set_mode(Mode::Cycle);
    }));
    EXPECT_FALSE(after([](Osc&) {})) << "a glide, where there is one to make";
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
