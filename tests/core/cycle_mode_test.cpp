// Unit tests of the oscillator core's cycle mode: the shapes at their
// landmarks, the properties of long renders (range, mean, pitch, where each
// shape turns), the exact pitch, the sine against the true sine, splits of a
// run into blocks, changes between blocks, changes of mode, and the inputs
// at the edges.
//
// Frames are compared by bit pattern where the mode promises bits (splits,
// changes, equal settings), and within a tolerance where they stand for a
// curve.
#include "oscillator.h"
#include "rendering.h"
#include "shapes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <numbers>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

using osc::test_support::bits;
using osc::test_support::describe;
using osc::core_test::expect_same_bits;
using osc::core_test::render;
using osc::Mode;
using osc::Osc;
using osc::StereoFrame;
using osc::Waveform;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kDenormal = std::numeric_limits<float>::denorm_min();

constexpr Waveform kShapes[] = {Waveform::Sine, Waveform::Square, Waveform::Triangle,
                                Waveform::Sawtooth};

static_assert(sizeof(Mode) == 1);
static_assert(static_cast<int>(Mode::Step) == 0 && static_cast<int>(Mode::Cycle) == 1);

const char* name(Waveform shape) { return osc::shapes[static_cast<std::size_t>(shape)].name; }

std::string hex(std::uint32_t v) {
    std::ostringstream out;
    out << "0x" << std::hex << v;
    return out.str();
}

// A cycle-mode oscillator of `shape` at `rate`, at `cycle_phase`.
Osc cycle_osc(Waveform shape, float rate = 48000.0f, std::uint32_t cycle_phase = 0) {
    Osc o;
    o.waveform = shape;
    o.sample_rate = rate;
    o.set_mode(Mode::Cycle);
    o.cycle_phase = cycle_phase;
    return o;
}

// Every sample a number in [-1, 1].
void expect_full_scale_at_most(const std::vector<float>& samples) {
    std::size_t bad = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (!(samples[i] >= -1.0f && samples[i] <= 1.0f)) {
            if (++bad <= 3) ADD_FAILURE() << "frame " << i << " is " << describe(samples[i]);
        }
    }
    EXPECT_EQ(bad, 0u) << "samples that are NaN or outside [-1, 1]";
}

// Where `fraction` of a cycle is, as a cycle phase.
std::uint32_t at_cycle(double fraction) {
    return static_cast<std::uint32_t>(std::llround(fraction * 0x1p32));
}

// The frame a cycle-mode oscillator makes at `cycle_phase`.
float sample_at(Waveform shape, std::uint32_t cycle_phase, float bend) {
    Osc o = cycle_osc(shape, 48000.0f, cycle_phase);
    return render(o, 440.0f, 1, bend).front();
}

// ---------------------------------------------------------------------------
// The record and the change of mode

TEST(CycleModeRecord, ANewOscillatorFollowsTheStepRuleAtPhaseZero) {
    const Osc o;
    EXPECT_EQ(o.mode, Mode::Step);
    EXPECT_EQ(o.cycle_phase, 0u);
    EXPECT_EQ(bits(o.phase), 0u);
}

// Into the cycle mode, a step phase keeps its point of the cycle: its
// fractional part, to the nearest 2^-32; back, the nearest float in [0, 1).
TEST(CycleModeRecord, SetModeCarriesThePhaseOver) {
    const struct {
        float step;
        std::uint32_t cycle;
    } into[] = {
        {0.0f, 0u},
        {-0.0f, 0u},
        {0.25f, 0x40000000u},
        {1.25f, 0x40000000u},
        {-0.25f, 0xC0000000u},
        {-1.75f, 0x40000000u},
        {2.5f, 0x80000000u},
        {0.1f, 429496736u},  // 0.1f is 13421773 / 2^27
        {0x1.fffffep-1f, 0xFFFFFF00u},
        {1e-30f, 0u},
        {-1e-30f, 0u},  // a hair below a whole cycle rounds up to it
        {3e7f, 0u},     // a float that large is a whole number of cycles
        {kNaN, 0u},
        {kInf, 0u},
        {-kInf, 0u},
    };
    for (const auto& c : into) {
        SCOPED_TRACE("step phase " + describe(c.step));
        EXPECT_EQ(osc::cycle_phase_of(c.step), c.cycle);
        Osc o;
        o.phase = c.step;
        o.set_mode(Mode::Cycle);
        EXPECT_EQ(o.mode, Mode::Cycle);
        EXPECT_EQ(o.cycle_phase, c.cycle);
    }
    const struct {
        std::uint32_t cycle;
        float step;
    } back[] = {
        {0u, 0.0f},
        {0x40000000u, 0.25f},
        {0xC0000000u, 0.75f},
        {1u, 0x1p-32f},
        {0x80000001u, 0.5f},         // to the nearest float
        {0xFFFFFF00u, 0x1.fffffep-1f},
        {0xFFFFFFFFu, 0.0f},         // rounds up to a whole cycle: 0
    };
    for (const auto& c : back) {
        SCOPED_TRACE("cycle phase " + hex(c.cycle));
        EXPECT_EQ(bits(osc::step_phase_of(c.cycle)), bits(c.step));
        Osc o = cycle_osc(Waveform::Sine, 48000.0f, c.cycle);
        o.phase = 7.0f;
        o.set_mode(Mode::Step);
        EXPECT_EQ(o.mode, Mode::Step);
        EXPECT_EQ(bits(o.phase), bits(c.step));
    }
}

TEST(CycleModeRecord, SettingTheModeAlreadySetChangesNothing) {
    Osc step;
    step.phase = 1.25f;
    step.cycle_phase = 5u;
    step.set_mode(Mode::Step);
    EXPECT_EQ(bits(step.phase), bits(1.25f));
    EXPECT_EQ(step.cycle_phase, 5u);

    Osc cycle = cycle_osc(Waveform::Sine, 48000.0f, 0xFFFFFFFFu);
    cycle.phase = 1.25f;
    cycle.set_mode(Mode::Cycle);
    EXPECT_EQ(cycle.cycle_phase, 0xFFFFFFFFu);
    EXPECT_EQ(bits(cycle.phase), bits(1.25f));
}

// A float phase in [2^-8, 1) goes to the cycle mode and back unchanged.
TEST(CycleModeRecord, APhaseSurvivesTheWayThereAndBack) {
    for (const float phase : {0x1p-8f, 0.1f, 0.3f, 0.5f, 0.7071068f, 0x1.fffffep-1f}) {
        SCOPED_TRACE(describe(phase));
        Osc o;
        o.phase = phase;
        o.set_mode(Mode::Cycle);
        o.set_mode(Mode::Step);
        EXPECT_EQ(bits(o.phase), bits(phase));
    }
}

// Each mode keeps to its own phase: the other one's stays as it was.
TEST(CycleModeRecord, EachModeLeavesTheOthersPhase) {
    Osc step;
    step.cycle_phase = 0x12345678u;
    render(step, 440.0f, 100, 0.5f);
    EXPECT_EQ(step.cycle_phase, 0x12345678u);
    EXPECT_NE(bits(step.phase), 0u);

    Osc cycle = cycle_osc(Waveform::Triangle);
    cycle.phase = -3.5f;
    render(cycle, 440.0f, 100, 0.5f);
    EXPECT_EQ(bits(cycle.phase), bits(-3.5f));
    EXPECT_NE(cycle.cycle_phase, 0u);
}

// A change of mode between blocks carries on from the phase reached: the
// next frame is the new mode's at that point of the cycle.
TEST(CycleModeRecord, TheSoundCarriesOnAcrossAChangeOfMode) {
    for (const Waveform shape : kShapes) {
        SCOPED_TRACE(name(shape));
        Osc o;
        o.waveform = shape;
        // Step rule, bend 0 (steps of 3/8, halved): phase 0.375 after two
        // frames.
        o.sample_rate = 8.0f;
        render(o, 3.0f, 2, 0.0f);
        ASSERT_EQ(bits(o.phase), bits(0.375f));
        o.set_mode(Mode::Cycle);
        EXPECT_EQ(o.cycle_phase, 0x60000000u);
        const float cycle_first = render(o, 3.0f, 1, 0.5f).front();
        EXPECT_EQ(bits(cycle_first), bits(sample_at(shape, 0x60000000u, 0.5f)));
        // The cycle mode's step of 3/8 leaves 0.75; the step rule plays on
        // from there.
        o.set_mode(Mode::Step);
        EXPECT_EQ(bits(o.phase), bits(0.75f));
        Osc step_from_there;
        step_from_there.waveform = shape;
        step_from_there.phase = 0.75f;
        EXPECT_EQ(bits(render(o, 3.0f, 1, 0.0f).front()),
                  bits(osc::generate_sample(step_from_there)));
    }
}

// ---------------------------------------------------------------------------
// The shapes

// Samples at landmarks of the cycle, for the plain shapes (b = 0.5), a turn
// elsewhere, and the two ends of the bend factor's range.
TEST(CycleModeShapes, SamplesAtTheLandmarksOfTheCycle) {
    struct Row {
        float bend;
        double phase;
        float sine, square, triangle, sawtooth;
    };
    const float h = std::numbers::sqrt2_v<float> / 2.0f;
    const Row rows[] = {
        {0.5f, 0.0, 0.0f, 1.0f, -1.0f, -1.0f},
        {0.5f, 0.125, h, 1.0f, -0.5f, -0.75f},
        {0.5f, 0.25, 1.0f, 1.0f, 0.0f, -0.5f},
        {0.5f, 0.375, h, 1.0f, 0.5f, -0.25f},
        {0.5f, 0.5, -0.0f, -1.0f, 1.0f, 0.0f},
        {0.5f, 0.625, -h, -1.0f, 0.5f, 0.25f},
        {0.5f, 0.75, -1.0f, -1.0f, -0.0f, 0.5f},
        {0.5f, 0.875, -h, -1.0f, -0.5f, 0.75f},
        // b = 0.25: the upper lobe, the rise and the lower ramp take the
        // first quarter of the cycle.
        {0.25f, 0.125, 1.0f, 1.0f, 0.0f, -0.5f},
        {0.25f, 0.25, -0.0f, -1.0f, 1.0f, 0.0f},
        {0.25f, 0.625, -1.0f, -1.0f, 0.0f, 0.5f},
        // b = 0: the second half all cycle long.
        {0.0f, 0.0, -0.0f, -1.0f, 1.0f, 0.0f},
        {0.0f, 0.5, -1.0f, -1.0f, -0.0f, 0.5f},
        // b = 1: the first half all cycle long.
        {1.0f, 0.0, 0.0f, 1.0f, -1.0f, -1.0f},
        {1.0f, 0.5, 1.0f, 1.0f, 0.0f, -0.5f},
        {1.0f, 0.75, h, 1.0f, 0.5f, -0.25f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("bend " + describe(row.bend) + ", phase " + std::to_string(row.phase));
        const std::uint32_t phase = at_cycle(row.phase);
        const float expected[] = {row.sine, row.square, row.triangle, row.sawtooth};
        for (std::size_t i = 0; i < std::size(kShapes); ++i) {
            SCOPED_TRACE(name(kShapes[i]));
            const float sample = sample_at(kShapes[i], phase, row.bend);
            // Exact, sign of zero included, but for the sine's polynomial
            // and where the reciprocal of a part's length rounds (b = 0.25).
            if (kShapes[i] == Waveform::Sine || row.bend == 0.25f) {
                EXPECT_NEAR(sample, expected[i], 2e-7);
            } else {
                EXPECT_EQ(bits(sample), bits(expected[i])) << describe(sample);
            }
        }
    }
}

// The plain sine's halves mirror each other bit for bit, so a cycle sums to
// exactly 0; its first half is symmetric about its peak (its ends are +0 and
// -0, the first frames of each half).
TEST(CycleModeShapes, ThePlainSineIsCentredBitForBit) {
    for (std::uint32_t k = 1; k < (1u << 23); k += 97) {
        const std::uint32_t phase = k << 8;
        const float first = sample_at(Waveform::Sine, phase, 0.5f);
        const float second = sample_at(Waveform::Sine, phase + 0x80000000u, 0.5f);
        ASSERT_EQ(bits(second), bits(-first)) << "phase " << hex(phase);
        ASSERT_EQ(bits(sample_at(Waveform::Sine, 0x80000000u - phase, 0.5f)), bits(first))
            << "phase " << hex(phase);
    }
}

// The sine against the true sine, sin(2 pi p) in double precision, at every
// position p a frame of the plain sine can have (2^24 of them).
TEST(CycleModeShapes, TheSineIsWithinTwoTenMillionthsOfTheTrueSine) {
    const osc::CycleBend plain = osc::cycle_bend(0.5f);
    double worst = 0.0;
    float worst_at = 0.0f;
    for (std::uint32_t k = 0; k < (1u << 24); ++k) {
        const float p = osc::cycle_position(k << 8);
        const float sample = osc::cycle_sample<Waveform::Sine>(p, plain);
        const double error = std::fabs(static_cast<double>(sample) -
                                       std::sin(2.0 * std::numbers::pi * static_cast<double>(p)));
        if (error > worst) {
            worst = error;
            worst_at = p;
        }
    }
    RecordProperty("greatest_error", std::to_string(worst));
    std::cout << "greatest error of the cycle mode's sine: " << worst << " at phase "
              << describe(worst_at) << "\n";
    EXPECT_LE(worst, 1.8e-7) << "at phase " << describe(worst_at);
}

// Long renders of every shape at several bend factors: each sample in range,
// the extremes reached, the mean each shape's own, the pitch the frequency's
// whatever the bend, and where in the cycle each shape turns.
struct ShapeCase {
    Waveform shape;
    float bend;
};

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << name(c.shape) << " b " << c.bend; }

class CycleModeProperties : public testing::TestWithParam<ShapeCase> {};

// The mean of each shape over whole cycles at turn b: the sine's lobes
// average +-2/pi over their parts, the square's +-1, the triangle's ramps 0,
// the sawtooth's lower ramp -1/2 and its upper one +1/2.
double expected_mean(Waveform shape, double b) {
    switch (shape) {
    case Waveform::Sine: return 2.0 / std::numbers::pi * (2.0 * b - 1.0);
    case Waveform::Square: return 2.0 * b - 1.0;
    case Waveform::Triangle: return 0.0;
    case Waveform::Sawtooth: return 0.5 - b;
    case Waveform::Noise: break;
    }
    return 0.0;
}

TEST_P(CycleModeProperties, RangeMeanAndPitch) {
    const ShapeCase& c = GetParam();
    // 441.7 Hz at 48 kHz for 2^20 frames, 9649 cycles. (At 440 Hz the
    // frames would visit only 1200 points of the cycle, 11 / 1200 apart.)
    const float frequency = 441.7f;
    const std::size_t frames = 1u << 20;
    Osc o = cycle_osc(c.shape);
    const auto samples = render(o, frequency, frames, c.bend);
    expect_full_scale_at_most(samples);

    float low = 1.0f, high = -1.0f;
    double sum = 0.0;
    std::size_t rising_zeros = 0, positive = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        low = std::min(low, samples[i]);
        high = std::max(high, samples[i]);
        sum += samples[i];
        if (samples[i] > 0.0f) ++positive;
        if (i > 0 && samples[i - 1] < 0.0f && samples[i] >= 0.0f) ++rising_zeros;
    }
    EXPECT_NEAR(low, -1.0f, 1e-3);
    EXPECT_NEAR(high, 1.0f, 1e-3);
    EXPECT_NEAR(sum / frames, expected_mean(c.shape, c.bend), 1e-3);
    // Every shape rises through zero once a cycle, wherever b puts it.
    const double cycles = frequency * frames / 48000.0;
    EXPECT_NEAR(static_cast<double>(rising_zeros), cycles, 1.0);
    if (c.shape == Waveform::Square) {
        EXPECT_NEAR(static_cast<double>(positive) / frames, c.bend, 1e-3) << "duty cycle";
    }
}

// One slow cycle, 1000 frames: the frame where each shape turns.
TEST_P(CycleModeProperties, WhereTheWaveTurns) {
    const ShapeCase& c = GetParam();
    const std::size_t frames = 1000;
    Osc o = cycle_osc(c.shape);
    const auto samples = render(o, 48.0f, frames, c.bend);
    std::size_t max_at = 0, min_at = 0, first_negative = frames, rising_zero = frames;
    for (std::size_t i = 0; i < frames; ++i) {
        if (samples[i] > samples[max_at]) max_at = i;
        if (samples[i] < samples[min_at]) min_at = i;
        if (first_negative == frames && samples[i] < 0.0f) first_negative = i;
        if (rising_zero == frames && i > 0 && samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            rising_zero = i;
        }
    }
    const double turn = c.bend * frames;
    switch (c.shape) {
    case Waveform::Sine:
        // The upper lobe's peak halfway through the first part, the lower
        // lobe's trough halfway through the second.
        EXPECT_NEAR(static_cast<double>(max_at), turn / 2.0, 1.0);
        EXPECT_NEAR(static_cast<double>(min_at), (turn + frames) / 2.0, 1.0);
        break;
    case Waveform::Square:
        EXPECT_NEAR(static_cast<double>(first_negative), turn, 1.0) << "pulse width";
        break;
    case Waveform::Triangle:
        EXPECT_NEAR(static_cast<double>(max_at), turn, 1.0) << "peak";
        EXPECT_EQ(min_at, 0u);
        break;
    case Waveform::Sawtooth:
        EXPECT_NEAR(static_cast<double>(rising_zero), turn, 1.0) << "kink";
        EXPECT_EQ(min_at, 0u);
        EXPECT_EQ(max_at, frames - 1);
        break;
    case Waveform::Noise: break;
    }
}

std::vector<ShapeCase> shape_cases() {
    std::vector<ShapeCase> cases;
    for (const Waveform shape : kShapes) {
        for (const float bend : {0.1f, 0.25f, 0.5f, 0.75f, 0.9f}) cases.push_back({shape, bend});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(
    ShapesAndBends, CycleModeProperties, testing::ValuesIn(shape_cases()),
    [](const testing::TestParamInfo<ShapeCase>& info) {
        return std::string(name(info.param.shape)) + "_b" +
               std::to_string(static_cast<int>(std::lround(info.param.bend * 100)));
    });

// Over 2^24 frames the count of cycles is the frequency's to within 0.01:
// whole cycles counted from the plain sawtooth's falls (rises, going
// backwards), the part of a cycle left over from its last sample.
TEST(CycleModePitch, ExactOverTwoToTheTwentyFourFrames) {
    const struct {
        float frequency, rate;
    } cases[] = {
        {440.0f, 48000.0f}, {27.5f, 96000.0f}, {1234.5678f, 44100.0f},
        {15000.0f, 44100.0f}, {-330.0f, 48000.0f}, {0.01f, 8000.0f},
    };
    const std::size_t frames = 1u << 24;
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.frequency) + " Hz at " + describe(c.rate));
        Osc o = cycle_osc(Waveform::Sawtooth, c.rate);
        std::vector<StereoFrame> block(65536);
        double wraps = 0.0;
        float last = -1.0f;  // phase 0
        for (std::size_t done = 0; done < frames; done += block.size()) {
            osc::fill_frames(o, c.frequency, block, 0.5f);
            for (const StereoFrame& frame : block) {
                if (frame.x < last - 1.0f) wraps += 1.0;
                if (frame.x > last + 1.0f) wraps -= 1.0;
                last = frame.x;
            }
        }
        // The phase of the last frame, from its sample 2p - 1, and the one
        // step after it.
        const double step = static_cast<double>(c.frequency) / c.rate;
        const double cycles = wraps + (static_cast<double>(last) + 1.0) / 2.0 + step;
        EXPECT_NEAR(cycles, step * frames, 0.01);
    }
}

// ---------------------------------------------------------------------------
// Blocks

// N + M frames in one block are N frames and then M, bit for bit, and the
// phase after them is the same: splits at 0 and 1, odd ones, and either side
// of the 16 frames the mode computes at a time.
struct SplitSetting {
    const char* name;
    float frequency, bend, rate;
};

void PrintTo(const SplitSetting& c, std::ostream* out) { *out << c.name; }

class CycleModeSplit : public testing::TestWithParam<std::tuple<SplitSetting, Waveform>> {};

TEST_P(CycleModeSplit, NPlusMFramesAreNThenM) {
    const auto& [setting, shape] = GetParam();
    const struct {
        std::size_t first, second;
    } splits[] = {{0, 1000}, {1, 999}, {1, 1},     {7, 9},     {15, 17},
                  {16, 16},  {17, 1},  {500, 0},   {333, 667}, {4097, 4095}};
    const std::uint32_t start = 0x9E3779B9u;
    for (const auto& split : splits) {
        SCOPED_TRACE(std::to_string(split.first) + " + " + std::to_string(split.second));
        Osc whole = cycle_osc(shape, setting.rate, start);
        const auto one_block =
            render(whole, setting.frequency, split.first + split.second, setting.bend, 1u << 16);

        Osc parts = cycle_osc(shape, setting.rate, start);
        auto two_blocks = render(parts, setting.frequency, split.first, setting.bend, 1u << 16);
        const auto rest = render(parts, setting.frequency, split.second, setting.bend, 1u << 16);
        two_blocks.insert(two_blocks.end(), rest.begin(), rest.end());

        expect_same_bits(two_blocks, one_block);
        EXPECT_EQ(parts.cycle_phase, whole.cycle_phase);
        expect_full_scale_at_most(one_block);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CycleModeSplit,
    testing::Combine(testing::Values(SplitSetting{"plain", 440.0f, 0.5f, 48000.0f},
                                     SplitSetting{"b0_1", 1234.5678f, 0.1f, 44100.0f},
                                     SplitSetting{"b0_9_backwards", -330.0f, 0.9f, 96000.0f},
                                     SplitSetting{"b0", 15000.0f, 0.0f, 48000.0f},
                                     SplitSetting{"above_the_rate", 50000.0f, 0.25f, 48000.0f}),
                     testing::ValuesIn(kShapes)),
    [](const testing::TestParamInfo<CycleModeSplit::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + name(std::get<1>(info.param));
    });

// A run whose shape, bend and frequency change between blocks of many
// lengths is the same run made one frame at a time, and each change
// carries on from the phase reached: the frame after it is the new
// setting's at that phase.
TEST(CycleModeBlocks, ChangesBetweenBlocksCarryOnFromThePhaseReached) {
    struct Block {
        Waveform shape;
        float frequency, bend;
        std::size_t frames;
    };
    const Block blocks[] = {
        {Waveform::Sine, 440.0f, 0.5f, 100},       {Waveform::Square, 440.0f, 0.5f, 33},
        {Waveform::Square, 440.0f, 0.1f, 1},       {Waveform::Triangle, 880.0f, 0.1f, 17},
        {Waveform::Sawtooth, 880.0f, 0.9f, 64},    {Waveform::Sawtooth, -220.0f, 0.9f, 5},
        {Waveform::Sine, -220.0f, 0.25f, 1000},    {Waveform::Triangle, 3000.0f, 0.75f, 0},
        {Waveform::Triangle, 3000.0f, 0.75f, 250}, {Waveform::Sine, 7.5f, 0.5f, 3},
    };
    Osc blockwise = cycle_osc(Waveform::Sine);
    Osc framewise = cycle_osc(Waveform::Sine);
    for (std::size_t b = 0; b < std::size(blocks); ++b) {
        const Block& block = blocks[b];
        SCOPED_TRACE("block " + std::to_string(b));
        const std::uint32_t reached = blockwise.cycle_phase;
        blockwise.waveform = block.shape;
        framewise.waveform = block.shape;
        const auto whole = render(blockwise, block.frequency, block.frames, block.bend, 1u << 16);
        const auto single = render(framewise, block.frequency, block.frames, block.bend, 1);
        expect_same_bits(whole, single);
        EXPECT_EQ(blockwise.cycle_phase, framewise.cycle_phase);
        if (block.frames > 0) {
            EXPECT_EQ(bits(whole.front()), bits(sample_at(block.shape, reached, block.bend)));
        }
    }
}

// The phase moves the same whatever the shape and the bend: a change of
// either changes the wave, never where it is in the cycle.
TEST(CycleModeBlocks, ThePhaseDoesNotDependOnShapeOrBend) {
    std::uint32_t reference = 0;
    bool first = true;
    for (const Waveform shape : kShapes) {
        for (const float bend : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f, kNaN}) {
            Osc o = cycle_osc(shape);
            render(o, 1234.5678f, 10007, bend);
            if (first) reference = o.cycle_phase;
            first = false;
            EXPECT_EQ(o.cycle_phase, reference) << name(shape) << " b " << bend;
        }
    }
}

// ---------------------------------------------------------------------------
// The inputs at the edges

// What each edge input gives: silence with the phase held, the wave held at
// its phase, or the frames of an ordinary setting.
TEST(CycleModeEdges, EveryEdgeInputHasItsResult) {
    enum class Result { Silence, Held, SameAs };
    struct Case {
        const char* what;
        float rate, frequency, bend;
        Result result;
        float same_frequency = 0.0f, same_bend = 0.0f;  // for SameAs
    };
    const Case cases[] = {
        {"zero rate", 0.0f, 440.0f, 0.5f, Result::Silence},
        {"negative zero rate", -0.0f, 440.0f, 0.5f, Result::Silence},
        {"negative rate", -48000.0f, 440.0f, 0.5f, Result::Silence},
        {"infinite rate", kInf, 440.0f, 0.5f, Result::Silence},
        {"negative infinite rate", -kInf, 440.0f, 0.5f, Result::Silence},
        {"NaN rate", kNaN, 440.0f, 0.5f, Result::Silence},
        {"infinite frequency", 48000.0f, kInf, 0.5f, Result::Silence},
        {"negative infinite frequency", 48000.0f, -kInf, 0.5f, Result::Silence},
        {"NaN frequency", 48000.0f, kNaN, 0.5f, Result::Silence},
        {"zero frequency", 48000.0f, 0.0f, 0.5f, Result::Held},
        {"negative zero frequency", 48000.0f, -0.0f, 0.1f, Result::Held},
        {"NaN bend counts as 0.5", 48000.0f, 440.0f, kNaN, Result::SameAs, 440.0f, 0.5f},
        {"negative bend counts as 0", 48000.0f, 440.0f, -0.25f, Result::SameAs, 440.0f, 0.0f},
        {"negative zero bend", 48000.0f, 440.0f, -0.0f, Result::SameAs, 440.0f, 0.0f},
        {"bend below the range", 48000.0f, 440.0f, -kInf, Result::SameAs, 440.0f, 0.0f},
        {"bend above 1 counts as 1", 48000.0f, 440.0f, 1.5f, Result::SameAs, 440.0f, 1.0f},
        {"bend above the range", 48000.0f, 440.0f, kInf, Result::SameAs, 440.0f, 1.0f},
        {"a frequency one rate up aliases", 48000.0f, 48440.0f, 0.5f, Result::SameAs, 440.0f,
         0.5f},
        {"a frequency one rate down aliases", 48000.0f, -47560.0f, 0.5f, Result::SameAs, 440.0f,
         0.5f},
    };
    const std::uint32_t start = 0x5A5A5A5Au;
    for (const Waveform shape : kShapes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name(shape)) + ", " + c.what);
            Osc o = cycle_osc(shape, c.rate, start);
            const auto samples = render(o, c.frequency, 777, c.bend, 100);
            switch (c.result) {
            case Result::Silence:
                for (const float s : samples) ASSERT_EQ(bits(s), 0u) << describe(s);
                EXPECT_EQ(o.cycle_phase, start);
                break;
            case Result::Held: {
                const float held = sample_at(shape, start, c.bend);
                for (const float s : samples) ASSERT_EQ(bits(s), bits(held)) << describe(s);
                EXPECT_EQ(o.cycle_phase, start);
                break;
            }
            case Result::SameAs: {
                Osc same = cycle_osc(shape, c.rate, start);
                expect_same_bits(samples, render(same, c.same_frequency, 777, c.same_bend, 100));
                EXPECT_EQ(o.cycle_phase, same.cycle_phase);
                break;
            }
            }
        }
    }
}

// A negative frequency plays the positive one's cycle back to front: the
// phase runs backwards, so the plain sawtooth falls and jumps up once a
// cycle, and N frames back undo N frames forward.
TEST(CycleModeEdges, ANegativeFrequencyRunsThePhaseBackwards) {
    Osc o = cycle_osc(Waveform::Sawtooth);
    const auto samples = render(o, -440.0f, 48000, 0.5f);
    std::size_t jumps = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i] > samples[i - 1]) {
            ++jumps;
            EXPECT_GT(samples[i] - samples[i - 1], 1.9f) << "frame " << i;
        }
    }
    EXPECT_NEAR(static_cast<double>(jumps), 440.0, 1.0);
    render(o, 440.0f, 48000, 0.5f);
    EXPECT_EQ(o.cycle_phase, 0u);
}

// No input makes a NaN or a sample outside [-1, 1]: every shape over a grid
// of the strangest rates, frequencies, bends and starting phases.
TEST(CycleModeEdges, NoInputLeavesTheRange) {
    const float rates[] = {1.0f, 48000.0f, kDenormal, std::numeric_limits<float>::min(), kMax};
    const float frequencies[] = {440.0f, -440.0f, 24000.0f, 1e-30f, kDenormal,
                                 kMax, -kMax, 3e9f, 0.49999997f};
    const float bends[] = {0.0f,       kDenormal,     0x1p-127f,          0x1p-126f, 0x1p-25f,
                           0x1p-24f,   0.3f,          0x1.fffffep-1f,     1.0f,      -kDenormal,
                           1.0000001f, kMax,          -kMax};
    const std::uint32_t starts[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFEFFu, 0xFFFFFFFFu};
    for (const Waveform shape : kShapes) {
        for (const float rate : rates) {
            for (const float frequency : frequencies) {
                for (const float bend : bends) {
                    for (const std::uint32_t start : starts) {
                        SCOPED_TRACE(std::string(name(shape)) + ", rate " + describe(rate) +
                                     ", frequency " + describe(frequency) + ", bend " +
                                     describe(bend) + ", from " + hex(start));
                        Osc o = cycle_osc(shape, rate, start);
                        expect_full_scale_at_most(render(o, frequency, 40, bend));
                        if (HasFailure()) return;
                    }
                }
            }
        }
    }
}

}  // namespace
