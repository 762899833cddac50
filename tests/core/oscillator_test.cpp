// Unit tests of the oscillator core: the sample formulas, the phase step with
// its bend rule, and blocks of frames.
//
// Exact results are compared by bit pattern. An expected NaN accepts any NaN,
// since the sign and payload of a NaN that arithmetic produces are not
// something the oscillator promises. Sine samples are compared bit for bit
// against this platform's sinf of the float product tau * p, and within one
// unit in the last place against the correctly rounded values written below.
#include "oscillator.h"
#include "bits.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace {

using osc::Osc;
using osc::test_support::bits;
using osc::test_support::describe;
using osc::StereoFrame;
using osc::Waveform;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

static_assert(sizeof(Waveform) == 1);
// These checks fail the build, not a test, when an enumerator's number moves. The numbers matter
// here: split_case_name uses them to index an array of names, and the trace messages print them.
static_assert(static_cast<int>(Waveform::Sine) == 0 && static_cast<int>(Waveform::Square) == 1 &&
              static_cast<int>(Waveform::Triangle) == 2 &&
              static_cast<int>(Waveform::Sawtooth) == 3 && static_cast<int>(Waveform::Noise) == 4);
// These bits are the float nearest to two pi, about 6.2831855, slightly above the true value. That
// excess is why the sine table below has -8.742278e-08 at phase 0.5 instead of zero.
static_assert(std::bit_cast<std::uint32_t>(osc::tau) == 0x40C90FDBu);

// Bit-for-bit equality; an expected NaN matches any NaN.
testing::AssertionResult SameFloat(const char* actual_text, const char* expected_text,
                                   float actual, float expected) {
    // Comparing bits tells 0.0 from -0.0, which == would call equal. When a number is expected and
    // the result is NaN, the bits differ and the check fails, as it should.
    if (std::isnan(expected) ? std::isnan(actual) : bits(actual) == bits(expected)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << actual_text << " is " << describe(actual) << ", but "
                                       << expected_text << " is " << describe(expected);
}

// Position of a float on a line where neighbouring floats differ by one and
// both zeros sit at 0.
std::int64_t ordinal(float v) {
    // A float's bits without the sign grow by one from each value to the next larger one, so they
    // already count steps. Negating them for negative values joins both halves at zero: 1.0f gives
    // 1065353216, -1.0f gives -1065353216, and the smallest subnormals give 1 and -1, two steps
    // apart. The result is 64 bits wide because the distance between two far values does not fit
    // in 32.
    const std::uint32_t b = bits(v);
    const std::int64_t magnitude = b & 0x7FFFFFFFu;
    return (b & 0x80000000u) != 0 ? -magnitude : magnitude;
}

testing::AssertionResult WithinOneUlp(const char* actual_text, const char* expected_text,
                                      float actual, float expected) {
    if (std::isnan(expected) ? std::isnan(actual)
                             : !std::isnan(actual) &&
                                   std::llabs(ordinal(actual) - ordinal(expected)) <= 1) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << actual_text << " is " << describe(actual)
                                       << ", more than one ulp from " << expected_text << ", "
                                       << describe(expected);
}

// The platform's sinf of the float product tau * p. The volatile keeps the
// compiler from folding the call into a correctly rounded constant, so this
// is the sine of the maths library the core links against.
float platform_sine(float p) {
    volatile float opaque = p;
    const float angle = osc::tau * opaque;
    return sinf(angle);
}

// Fields that are not named in the initialiser keep the defaults of the type. Designated
// initialisers must follow the order in which the fields are declared, so reordering the fields of
// Osc breaks this line at compile time.
Osc make_osc(Waveform waveform, float sample_rate, float phase = 0.0f) {
    return Osc{.waveform = waveform, .sample_rate = sample_rate, .phase = phase};
}

// The phase at the start of each of `count` frames, then the phase after the
// last, taken by producing the frames one at a time.
std::vector<float> phases_through(Osc osc, float frequency, int count, float bend) {
    // The oscillator is a by-value copy, so the caller's phase does not move. The result holds
    // count + 1 values, and index count is the phase left after the run.
    std::vector<float> phases;
    StereoFrame frame;
    for (int i = 0; i < count; ++i) {
        phases.push_back(osc.phase);
        // One frame is reused as the whole output and its samples are dropped; the call is made
        // for the step it applies to the phase. The phase has to be recorded before it.
        osc::fill_frames(osc, frequency, std::span(&frame, 1), bend);
    }
    phases.push_back(osc.phase);
    return phases;
}

// Every frame carries the same sample left and right.
void expect_mono(const std::vector<StereoFrame>& block) {
    // This compares right with left and says nothing about whether left is correct, so callers
    // check x themselves. An empty block would pass without a single comparison, which is why the
    // callers assert the size first.
    for (std::size_t i = 0; i < block.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_PRED_FORMAT2(SameFloat, block[i].y, block[i].x);
    }
}

// ---------------------------------------------------------------------------
// A new oscillator, the selectors and the rate setter.

TEST(OscRecord, NewOscillatorHasItsDefaults) {
    const Osc o;
    EXPECT_EQ(o.waveform, Waveform::Sine);
    EXPECT_PRED_FORMAT2(SameFloat, o.sample_rate, 48000.0f);
    EXPECT_PRED_FORMAT2(SameFloat, o.phase, 0.0f);
    // The sine of phase 0 must be positive zero, since SameFloat would reject -0.0.
    EXPECT_PRED_FORMAT2(SameFloat, osc::generate_sample(o), 0.0f);
}

// Runs the 25 pairs of starting and chosen shape, so a selector that works from one shape but not
// from another is found.
TEST(OscRecord, SelectorsChangeOnlyTheShape) {
    struct Case {
        void (Osc::*select)();
        Waveform shape;
    };
    const Case cases[] = {
        {&Osc::sine, Waveform::Sine},
        {&Osc::square, Waveform::Square},
        {&Osc::triangle, Waveform::Triangle},
        {&Osc::sawtooth, Waveform::Sawtooth},
        {&Osc::noise, Waveform::Noise},
    };
    for (const Waveform start : {Waveform::Sine, Waveform::Square, Waveform::Triangle,
                                 Waveform::Sawtooth, Waveform::Noise}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("from shape " + std::to_string(static_cast<int>(start)) + " to " +
                         std::to_string(static_cast<int>(c.shape)));
            // Both values differ from the defaults of 48000 and 0, so a selector that reset them
            // would be noticed. The phase also lies past the end of a cycle, which would expose a
            // selector that wrapped it.
            Osc o = make_osc(start, 1234.5f, 1.1875f);
            (o.*c.select)();
            EXPECT_EQ(o.waveform, c.shape);
            EXPECT_PRED_FORMAT2(SameFloat, o.sample_rate, 1234.5f);
            EXPECT_PRED_FORMAT2(SameFloat, o.phase, 1.1875f);
            // Selecting the shape already selected changes nothing.
            (o.*c.select)();
            EXPECT_EQ(o.waveform, c.shape);
            EXPECT_PRED_FORMAT2(SameFloat, o.phase, 1.1875f);
        }
    }
}

// The setter is expected to store its argument unchecked, including zero, negative, infinite and
// NaN rates. What such a rate does to the phase shows up later, in the step. The bit comparison
// also verifies that the sign of -0.0 is kept.
TEST(OscRecord, SetSampleRateStoresAnyValueAndLeavesThePhase) {
    for (const float rate : {44100.0f, 8.0f, 0.0f, -0.0f, -8.0f, kInf, -kInf, kNaN}) {
        SCOPED_TRACE(describe(rate));
        Osc o = make_osc(Waveform::Triangle, 48000.0f, -0.5f);
        o.set_sample_rate(rate);
        EXPECT_PRED_FORMAT2(SameFloat, o.sample_rate, rate);
        EXPECT_PRED_FORMAT2(SameFloat, o.phase, -0.5f);
        EXPECT_EQ(o.waveform, Waveform::Triangle);
    }
}

// A change of shape between blocks continues from the phase reached: the
// phases are those of SawtoothRate8 with bend 0, the samples are each new
// shape's at those phases.
TEST(OscRecord, ShapeChangeBetweenBlocksContinuesTheCycle) {
    Osc o = make_osc(Waveform::Sawtooth, 8.0f);
    struct Step {
        void (Osc::*select)();
        std::vector<float> samples;
    };
    const Step steps[] = {
        {&Osc::sawtooth, {-1.0f, -0.625f, -0.25f}},  // phases 0, 0.1875, 0.375
        {&Osc::square, {1.0f, 1.0f, -1.0f}},         // 0.5625, 0.75, 0.4375
        {&Osc::triangle, {0.5f, 0.25f, 1.0f, 0.25f}},  // 0.625, 0.3125, 0.5, 0.6875
    };
    for (const Step& step : steps) {
        (o.*step.select)();
        // The length of the expected list sets the block length. Because o lives outside the loop,
        // each block starts at the phase the previous one left: three sawtooth frames end at
        // 0.5625, where square begins.
        const auto block = osc::frames(o, 3.0f, static_cast<std::int32_t>(step.samples.size()), 0.0f);
        ASSERT_EQ(block.size(), step.samples.size());
        for (std::size_t i = 0; i < block.size(); ++i) {
            EXPECT_PRED_FORMAT2(SameFloat, block[i].x, step.samples[i]);
        }
        expect_mono(block);
    }
    // Three, three and four frames make ten, so this is the last entry of kSawtoothRate8Bend0.
    EXPECT_PRED_FORMAT2(SameFloat, o.phase, 0.375f);
}

// ---------------------------------------------------------------------------
// generate_sample

TEST(GenerateSample, SampleTable) {
    struct Row {
        float phase, sine, square, triangle, sawtooth;
    };
    // The rows at 1.1875 and -0.5 show that the formulas do not wrap the phase first, so samples
    // may leave the range -1 to 1. Triangle rises as 4p - 1 up to the half and falls as 3 - 4p
    // after it, giving 3 - 4.75 = -1.75 at 1.1875 and -2 - 1 = -3 at -0.5. Square is 1.0 for NaN,
    // as for phases from 0.5 up.
    const Row rows[] = {
        {0.0f, 0.0f, -1.0f, -1.0f, -1.0f},
        {0.125f, 0.70710677f, -1.0f, -0.5f, -0.75f},
        {0.25f, 1.0f, -1.0f, 0.0f, -0.5f},
        {0.5f, -8.742278e-08f, 1.0f, 1.0f, 0.0f},
        {0.75f, -1.0f, 1.0f, 0.0f, 0.5f},
        {1.0f, 1.7484555e-07f, 1.0f, -1.0f, 1.0f},
        {1.1875f, 0.9238796f, 1.0f, -1.75f, 1.375f},
        {-0.5f, 8.742278e-08f, -1.0f, -3.0f, -2.0f},
        {kNaN, kNaN, 1.0f, kNaN, kNaN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("phase " + describe(row.phase));
        const float sine = osc::generate_sample(make_osc(Waveform::Sine, 48000.0f, row.phase));
        // The exact check ties the sample to the maths library in use, and the looser one below
        // ties it to values that do not depend on that library. The first alone would accept a
        // poor sinf.
        EXPECT_PRED_FORMAT2(SameFloat, sine, platform_sine(row.phase));
        EXPECT_PRED_FORMAT2(WithinOneUlp, sine, row.sine);
        EXPECT_PRED_FORMAT2(SameFloat,
                            osc::generate_sample(make_osc(Waveform::Square, 48000.0f, row.phase)),
                            row.square);
        EXPECT_PRED_FORMAT2(
            SameFloat, osc::generate_sample(make_osc(Waveform::Triangle, 48000.0f, row.phase)),
            row.triangle);
        EXPECT_PRED_FORMAT2(
            SameFloat, osc::generate_sample(make_osc(Waveform::Sawtooth, 48000.0f, row.phase)),
            row.sawtooth);
    }
}

// ---------------------------------------------------------------------------
// next_phase and bend_phase

TEST(PhaseStep, NextPhaseAndBendPhase) {
    // The field next is the wrapped phase one plain increment later. The field step is what
    // bend_phase returns: a signed amount to add to the phase, not a new phase.
    struct Case {
        const char* what;
        float rate, phase, frequency, bend;
        float next, step;
    };
    // At rate 8 and 3 Hz the increment is 0.375. The step is the difference between next and
    // phase, doubled when the phase is below the bend and halved otherwise. From 0.4375 with bend
    // 0.5, next is 0.8125 and the step 2 * 0.375 = 0.75. From 0.75 the sum 1.125 wraps to 0.125,
    // so the difference is -0.625 and the step -0.3125. Wrapping keeps the sign of the sum:
    // -1.3125 becomes -0.3125. An infinite or NaN sum gives NaN.
    const Case cases[] = {
        {"doubled below the bend", 8.0f, 0.4375f, 3.0f, 0.5f, 0.8125f, 0.75f},
        {"halved above the bend", 8.0f, 0.5625f, 3.0f, 0.5f, 0.9375f, 0.1875f},
        {"halved at equality", 8.0f, 0.5f, 3.0f, 0.5f, 0.875f, 0.1875f},
        {"halved wrap", 8.0f, 0.75f, 3.0f, 0.5f, 0.125f, -0.3125f},
        {"doubled wrap", 8.0f, 0.75f, 3.0f, 1.0f, 0.125f, -1.25f},
        {"phase 1 equal to the bend", 8.0f, 1.0f, 3.0f, 1.0f, 0.375f, -0.3125f},
        {"sum exactly 1", 8.0f, 0.625f, 3.0f, 0.0f, 0.0f, -0.3125f},
        {"sum of several cycles", 8.0f, 2.5f, 3.0f, 0.0f, 0.875f, -0.8125f},
        {"negative sum keeps its sign", 8.0f, 0.0f, -3.0f, 0.0f, -0.375f, -0.1875f},
        {"negative phase steps on", 8.0f, -0.5f, 3.0f, 0.0f, -0.125f, 0.75f},
        {"sum below -1 wraps up", 8.0f, -0.9375f, -3.0f, 0.0f, -0.3125f, 1.25f},
        {"negative rate", -8.0f, 0.0f, 3.0f, 0.5f, -0.375f, -0.75f},
        {"NaN bend halves", 8.0f, 0.0f, 3.0f, kNaN, 0.375f, 0.1875f},
        {"zero frequency", 48000.0f, 0.3f, 0.0f, 0.5f, 0.3f, 0.0f},
        {"zero rate", 0.0f, 0.25f, 3.0f, 0.5f, kNaN, kNaN},
        {"NaN rate", kNaN, 0.25f, 3.0f, 0.5f, kNaN, kNaN},
        {"infinite frequency", 48000.0f, 0.25f, kInf, 0.5f, kNaN, kNaN},
        {"NaN frequency", 48000.0f, 0.25f, kNaN, 0.5f, kNaN, kNaN},
        {"NaN phase", 8.0f, kNaN, 3.0f, 0.5f, kNaN, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Osc o = make_osc(Waveform::Sawtooth, c.rate, c.phase);
        EXPECT_PRED_FORMAT2(SameFloat, osc::next_phase(o, c.frequency), c.next);
        EXPECT_PRED_FORMAT2(SameFloat, osc::bend_phase(o, c.frequency, c.bend), c.step);
    }
}

// ---------------------------------------------------------------------------
// Blocks of frames

// Rate 8, 3 Hz (increment 0.375), sawtooth, from phase 0, ten frames: the
// phase at the start of each frame and the phase left after.
struct SawtoothRate8Case {
    // Becomes the suffix of the generated test name, where GoogleTest accepts letters, digits and
    // underscores; hence b0_5 for a bend of 0.5.
    const char* name;
    float bend;
    std::array<float, 11> phases;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it, a failing case would be printed as raw bytes.
void PrintTo(const SawtoothRate8Case& c, std::ostream* out) { *out << c.name; }

class SawtoothRate8 : public testing::TestWithParam<SawtoothRate8Case> {};

// Shared by bend 0 and bend NaN. These phases do not drop below 0, and no phase compares less than
// NaN, so in both cases every step is halved. For example 0.625 + 0.375 is exactly 1 and wraps to
// 0, the step is half of -0.625, and the phase moves to 0.3125.
constexpr std::array<float, 11> kSawtoothRate8Bend0 = {0.0f,   0.1875f, 0.375f,  0.5625f,
                                                  0.75f,  0.4375f, 0.625f,  0.3125f,
                                                  0.5f,   0.6875f, 0.375f};

// Steps the run one frame at a time, while the next test produces the same run as a single block.
// Both are held to one phase table, so a block loop that drifts from single frames fails there.
TEST_P(SawtoothRate8, PhasesAtEveryFrameAndAfter) {
    const SawtoothRate8Case& c = GetParam();
    const auto phases = phases_through(make_osc(Waveform::Sawtooth, 8.0f), 3.0f, 10, c.bend);
    ASSERT_EQ(phases.size(), c.phases.size());
    for (std::size_t i = 0; i < phases.size(); ++i) {
        SCOPED_TRACE(i < 10 ? "start of frame " + std::to_string(i) : std::string("after"));
        EXPECT_PRED_FORMAT2(SameFloat, phases[i], c.phases[i]);
    }
}

TEST_P(SawtoothRate8, OneBlockGivesTwicePhaseMinusOne) {
    const SawtoothRate8Case& c = GetParam();
    Osc o = make_osc(Waveform::Sawtooth, 8.0f);
    const auto block = osc::frames(o, 3.0f, 10, c.bend);
    ASSERT_EQ(block.size(), 10u);
    for (std::size_t i = 0; i < block.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        // The phases in the tables are multiples of 1/16, so the doubling and the subtraction are
        // exact and the bit comparison involves no rounding.
        const float ramp = 2.0f * c.phases[i];
        EXPECT_PRED_FORMAT2(SameFloat, block[i].x, ramp - 1.0f);
    }
    expect_mono(block);
    EXPECT_PRED_FORMAT2(SameFloat, o.phase, c.phases[10]);
}

// With bend 0.5 the phase overshoots a cycle: 0.4375 is below the bend, takes a step of 0.75 and
// lands on 1.1875, and the halved wrap then brings it to 0.875. With bend 1 the wrap itself is
// doubled, so 0.75 takes a step of -1.25 to -0.5. The table keeps such phases as they are, since
// the bent step is added without another wrap.
INSTANTIATE_TEST_SUITE_P(
    Bends, SawtoothRate8,
    testing::Values(SawtoothRate8Case{"b0", 0.0f, kSawtoothRate8Bend0},
                    SawtoothRate8Case{"b0_5", 0.5f,
                                 {0.0f, 0.75f, 0.4375f, 1.1875f, 0.875f, 0.5625f, 0.75f,
                                  0.4375f, 1.1875f, 0.875f, 0.5625f}},
                    SawtoothRate8Case{"b1", 1.0f,
                                 {0.0f, 0.75f, -0.5f, 0.25f, 1.0f, 0.6875f, -0.5625f, 0.1875f,
                                  0.9375f, -0.3125f, 0.4375f}},
                    SawtoothRate8Case{"bNaN", kNaN, kSawtoothRate8Bend0}),
    [](const testing::TestParamInfo<SawtoothRate8Case>& info) { return std::string(info.param.name); });

TEST(Frames, SawtoothRate8SamplesWithBendHalf) {
    // From the second frame on, the run repeats every five frames. The value 1.375 comes from
    // phase 1.1875 and shows that the output is not clamped to 1.
    const float expected[] = {-1.0f, 0.5f, -0.125f, 1.375f, 0.75f,
                              0.125f, 0.5f, -0.125f, 1.375f, 0.75f};
    Osc o = make_osc(Waveform::Sawtooth, 8.0f);
    const auto block = osc::frames(o, 3.0f, 10, 0.5f);
    ASSERT_EQ(block.size(), std::size(expected));
    for (std::size_t i = 0; i < block.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_PRED_FORMAT2(SameFloat, block[i].x, expected[i]);
    }
    expect_mono(block);
}

// A new oscillator at 440 Hz: each step is twice the float difference of the
// unbent next phase and the phase, which is not twice the increment.
TEST(Frames, FourFramesAt440Hz) {
    // The small differences between these literals are intended. Adding the increment to a phase
    // above zero rounds to the coarser spacing of the sum, so subtracting the phase again gives
    // back a slightly changed increment, which is then doubled.
    const float steps[] = {0.018333333f, 0.018333334f, 0.01833333f, 0.01833333f};
    const float samples[] = {0.0f, 0.11493715f, 0.2283509f, 0.33873793f};
    const float increment = 440.0f / 48000.0f;
    EXPECT_PRED_FORMAT2(SameFloat, increment, 0.009166666f);

    Osc stepping;
    std::vector<float> phases;
    for (const float step : steps) {
        phases.push_back(stepping.phase);
        // The step is read before fill_frames moves the phase on, so it belongs to the frame about
        // to be produced.
        EXPECT_PRED_FORMAT2(SameFloat, osc::bend_phase(stepping, 440.0f, 0.5f), step);
        // From phase 0 the difference is the increment itself; after that
        // it is not.
        if (phases.size() > 1) {
            // This compares the table with the increment, not the oscillator with anything. It
            // shows that the expected steps can tell the doubled difference from a plain doubled
            // increment.
            EXPECT_NE(bits(step), bits(2.0f * increment));
        }
        StereoFrame frame;
        osc::fill_frames(stepping, 440.0f, std::span(&frame, 1), 0.5f);
    }

    Osc o;
    const auto block = osc::frames(o, 440.0f, 4, 0.5f);
    ASSERT_EQ(block.size(), 4u);
    for (std::size_t i = 0; i < block.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_PRED_FORMAT2(SameFloat, block[i].x, platform_sine(phases[i]));
        EXPECT_PRED_FORMAT2(WithinOneUlp, block[i].x, samples[i]);
    }
    expect_mono(block);
    EXPECT_PRED_FORMAT2(SameFloat, o.phase, 0.07333333f);
    EXPECT_PRED_FORMAT2(SameFloat, stepping.phase, 0.07333333f);
}

// A new oscillator, 140 frames at 440 Hz with bend 0.5: double speed up to
// half a cycle, a halved wrap at frame 133, then the upper half again.
TEST(Frames, HundredFortyFramesAt440Hz) {
    // The result has 141 entries; the last, index 140, is the phase that the block below must end
    // on.
    const auto phases = phases_through(Osc{}, 440.0f, 140, 0.5f);
    for (std::size_t i = 0; i <= 27; ++i) {
        EXPECT_LT(phases[i], 0.5f) << "frame " << i << " should take a doubled step";
    }
    // Twenty-eight doubled steps of about 0.018333 reach 0.51333. From there 105 halved steps of
    // about 0.0045833 add 0.48125 and reach 0.99458 at frame 133.
    EXPECT_PRED_FORMAT2(SameFloat, phases[28], 0.5133332f);
    EXPECT_PRED_FORMAT2(SameFloat, phases[133], 0.9945859f);
    EXPECT_PRED_FORMAT2(SameFloat, phases[134], 0.49916923f);
    EXPECT_PRED_FORMAT2(SameFloat, phases[135], 0.51750255f);

    // At frame 133 the sum 1.00375 wraps to 0.00375, a difference of -0.99083, and half of it is
    // the first step. That lands just below the bend, at 0.49917, so frame 134 takes a doubled
    // step again.
    const struct {
        std::size_t frame;
        float step;
    } steps[] = {{133, -0.49541664f}, {134, 0.018333316f}};
    for (const auto& s : steps) {
        SCOPED_TRACE("step of frame " + std::to_string(s.frame));
        const Osc at = make_osc(Waveform::Sine, 48000.0f, phases[s.frame]);
        EXPECT_PRED_FORMAT2(SameFloat, osc::bend_phase(at, 440.0f, 0.5f), s.step);
    }

    Osc o;
    const auto block = osc::frames(o, 440.0f, 140, 0.5f);
    ASSERT_EQ(block.size(), 140u);
    // These are the first and last frames and those on both sides of the two changes of speed:
    // crossing the bend at 28 and wrapping after 133.
    for (const std::size_t i : {0u, 27u, 28u, 133u, 134u, 135u, 139u}) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_PRED_FORMAT2(SameFloat, block[i].x, platform_sine(phases[i]));
    }
    expect_mono(block);
    EXPECT_PRED_FORMAT2(SameFloat, o.phase, phases[140]);
}

TEST(Frames, NegativeIncrementRunsBackwards) {
    // With bend 0 a phase of zero or more takes a halved step and a negative one a doubled step.
    // So 0 moves by -0.1875, and -0.1875 by -0.75 to -0.9375. There the sum -1.3125 wraps to
    // -0.3125, a difference of 0.625, and the doubled step of 1.25 lifts the phase to 0.3125. The
    // seventh phase is the one left after the run, so it has no sample.
    const float phases[] = {0.0f, -0.1875f, -0.9375f, 0.3125f, 0.125f, -0.0625f, -0.8125f};
    const float samples[] = {-1.0f, -1.375f, -2.875f, -0.375f, -0.75f, -1.125f};
    const auto stepped = phases_through(make_osc(Waveform::Sawtooth, 8.0f), -3.0f, 6, 0.0f);
    ASSERT_EQ(stepped.size(), std::size(phases));
    for (std::size_t i = 0; i < stepped.size(); ++i) {
        SCOPED_TRACE("phase " + std::to_string(i));
        EXPECT_PRED_FORMAT2(SameFloat, stepped[i], phases[i]);
    }
    Osc o = make_osc(Waveform::Sawtooth, 8.0f);
    const auto block = osc::frames(o, -3.0f, 6, 0.0f);
    ASSERT_EQ(block.size(), std::size(samples));
    for (std::size_t i = 0; i < block.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_PRED_FORMAT2(SameFloat, block[i].x, samples[i]);
    }
    expect_mono(block);
}

// A NaN phase never recovers: not after a new rate, and square gives 1.0.
TEST(Frames, NaNPhasePoisonsEveryLaterBlock) {
    // At rate 0 the increment is 3 / 0, which is infinite. The first frame is still -1.0 because a
    // frame is sampled before the phase is stepped; the NaN appears from the second frame on.
    Osc o = make_osc(Waveform::Sawtooth, 0.0f);
    const auto first = osc::frames(o, 3.0f, 3, 0.5f);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_PRED_FORMAT2(SameFloat, first[0].x, -1.0f);
    EXPECT_PRED_FORMAT2(SameFloat, first[1].x, kNaN);
    EXPECT_PRED_FORMAT2(SameFloat, first[2].x, kNaN);
    expect_mono(first);
    EXPECT_TRUE(std::isnan(o.phase));

    o.set_sample_rate(8.0f);
    // The same oscillator runs through the four shapes in turn. Square puts out an ordinary 1.0
    // from a NaN phase, so the samples alone cannot show whether the phase recovered, and the
    // phase is checked after each block.
    for (const auto& [select, sample] : {std::pair{&Osc::sawtooth, kNaN},
                                         std::pair{&Osc::triangle, kNaN},
                                         std::pair{&Osc::sine, kNaN},
                                         std::pair{&Osc::square, 1.0f}}) {
        (o.*select)();
        const auto block = osc::frames(o, 3.0f, 5, 0.5f);
        ASSERT_EQ(block.size(), 5u);
        for (const StereoFrame& frame : block) {
            EXPECT_PRED_FORMAT2(SameFloat, frame.x, sample);
            EXPECT_PRED_FORMAT2(SameFloat, frame.y, sample);
        }
        EXPECT_TRUE(std::isnan(o.phase));
    }
}

TEST(Frames, NonPositiveDurationGivesAnEmptyBlock) {
    // A negative duration turned straight into an unsigned size would be enormous, so it has to be
    // caught before the conversion. The smallest 32-bit value is included because it has no
    // positive counterpart.
    for (const std::int32_t duration : {0, -1, -5, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE("duration " + std::to_string(duration));
        Osc o = make_osc(Waveform::Sawtooth, 8.0f, 0.4375f);
        EXPECT_EQ(osc::block_length(duration), 0u);
        EXPECT_TRUE(osc::frames(o, 3.0f, duration, 0.5f).empty());
        EXPECT_PRED_FORMAT2(SameFloat, o.phase, 0.4375f);
    }
    Osc o = make_osc(Waveform::Sawtooth, 8.0f, 0.4375f);
    osc::fill_frames(o, 3.0f, std::span<StereoFrame>{}, 0.5f);
    EXPECT_PRED_FORMAT2(SameFloat, o.phase, 0.4375f);
}

TEST(Frames, ZeroFrequencyHoldsTheOutput) {
    Osc o = make_osc(Waveform::Triangle, 48000.0f, 0.3f);
    const auto block = osc::frames(o, 0.0f, 6, 0.5f);
    ASSERT_EQ(block.size(), 6u);
    // Multiplying by four is exact, so the later subtraction is the one place that rounds. Adding
    // a zero increment leaves 0.3f as it is, so the step is zero and the phase keeps its bits.
    const float held = 4.0f * 0.3f;
    for (const StereoFrame& frame : block) {
        EXPECT_PRED_FORMAT2(SameFloat, frame.x, held - 1.0f);
    }
    EXPECT_PRED_FORMAT2(SameFloat, o.phase, 0.3f);
}

// fill_frames writes exactly the span it is given, in memory the caller owns,
// and produces what frames would.
TEST(Frames, FillFramesWritesIntoTheCallersSpan) {
    // Left and right differ, which a frame made by the oscillator does not do here, so an
    // overwritten or skipped element cannot be mistaken for the other kind.
    const StereoFrame sentinel{-7.0f, 7.0f};
    std::vector<StereoFrame> storage(8, sentinel);
    Osc filled = make_osc(Waveform::Triangle, 8.0f);
    // Covers elements 2 to 6, leaving two untouched elements in front and one behind to reveal a
    // write outside the span.
    osc::fill_frames(filled, 3.0f, std::span(storage).subspan(2, 5), 1.0f);

    Osc reference = make_osc(Waveform::Triangle, 8.0f);
    const auto expected = osc::frames(reference, 3.0f, 5, 1.0f);
    for (std::size_t i = 0; i < storage.size(); ++i) {
        SCOPED_TRACE("element " + std::to_string(i));
        const StereoFrame want = (i >= 2 && i < 7) ? expected[i - 2] : sentinel;
        EXPECT_PRED_FORMAT2(SameFloat, storage[i].x, want.x);
        EXPECT_PRED_FORMAT2(SameFloat, storage[i].y, want.y);
    }
    EXPECT_PRED_FORMAT2(SameFloat, filled.phase, reference.phase);
}

// The phase is the only state carried between blocks, and the frame loop
// (which steps sine frames in pairs) treats every frame alike: any split of
// a run into two blocks, odd lengths included, gives the frames that one
// frame at a time with generate_sample and bend_phase gives.
struct SplitCase {
    const char* name;
    float rate, frequency, bend;
};

// Lengths of the two blocks in frames. A zero is allowed and makes that block empty.
struct Split {
    std::int32_t first, second;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class BlockSplit
    : public testing::TestWithParam<std::tuple<SplitCase, Waveform, Split>> {};

TEST_P(BlockSplit, AnySplitIsTheFrameByFrameRun) {
    const auto& [c, shape, split] = GetParam();
    const std::int32_t total = split.first + split.second;

    Osc reference = make_osc(shape, c.rate);
    std::vector<float> expected;
    for (std::int32_t i = 0; i < total; ++i) {
        // The sample is taken at the current phase and the step added afterwards, the order the
        // block loop has to match. Each step depends on the phase before it, so the sum cannot be
        // replaced by a multiplication.
        expected.push_back(generate_sample(reference));
        reference.phase = reference.phase + bend_phase(reference, c.frequency, c.bend);
    }

    Osc blocks = make_osc(shape, c.rate);
    // The two calls must run in this order on the same oscillator, because the second block starts
    // from the phase the first one leaves.
    auto frames = osc::frames(blocks, c.frequency, split.first, c.bend);
    const auto rest = osc::frames(blocks, c.frequency, split.second, c.bend);
    frames.insert(frames.end(), rest.begin(), rest.end());

    ASSERT_EQ(frames.size(), static_cast<std::size_t>(total));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_PRED_FORMAT2(SameFloat, frames[i].x, expected[i]);
        EXPECT_PRED_FORMAT2(SameFloat, frames[i].y, expected[i]);
    }
    EXPECT_PRED_FORMAT2(SameFloat, blocks.phase, reference.phase);
}

// Builds names such as wraps_sine_3plus5, which must be unique within the suite. The array covers
// enumerator values 0 to 3, so another shape in the instantiation needs its name added here first.
std::string split_case_name(const testing::TestParamInfo<BlockSplit::ParamType>& info) {
    const char* shapes[] = {"sine", "square", "triangle", "sawtooth"};
    const SplitCase& c = std::get<0>(info.param);
    const Split& split = std::get<2>(info.param);
    return std::string(c.name) + "_" + shapes[static_cast<int>(std::get<1>(info.param))] + "_" +
           std::to_string(split.first) + "plus" + std::to_string(split.second);
}

// Five settings, four shapes and eight splits give 160 cases. Noise is not among the shapes,
// because the reference run carries nothing forward but the phase.
INSTANTIATE_TEST_SUITE_P(
    Settings, BlockSplit,
    testing::Combine(
        testing::Values(SplitCase{"440Hz", 48000.0f, 440.0f, 0.5f},
                        SplitCase{"wraps", 8.0f, 3.0f, 0.5f},
                        SplitCase{"bend1", 8.0f, 3.0f, 1.0f},
                        SplitCase{"backwards", 8.0f, -3.0f, 0.0f},
                        SplitCase{"odd_rate", 44100.0f, 12345.678f, 0.25f}),
        testing::Values(Waveform::Sine, Waveform::Square, Waveform::Triangle, Waveform::Sawtooth),
        testing::Values(Split{1, 7}, Split{3, 5}, Split{4, 4}, Split{7, 1}, Split{2, 3},
                        Split{5, 4}, Split{0, 9}, Split{6, 7})),
    split_case_name);

}  // namespace
