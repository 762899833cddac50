// Unit tests of the oscillator core's noise: the record and the seed, the
// statistics of long renders (range, the values it takes, mean, spread,
// whiteness), how long each value holds at each frequency, determinism,
// splits of a run into blocks, the mode and the bend factor ignored, the
// tones and the noise leaving each other's state alone, and the inputs at
// the edges.
//
// The colours, the cycle mode's white noise's lack of pattern and its first
// frame are measured in noise_color_test.cpp.
//
// The statistics are judged against uniform white noise on (-1, 1), the
// hold against rate / (2 * frequency) and the exact count of half cycles
// worked out here in 64-bit integers; frames are compared by bit pattern
// wherever the noise promises bits.
#include "noise_colors.h"
#include "oscillator.h"
#include "rendering.h"
#include "shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>


namespace {

using osc::test_support::bits;
using osc::test_support::describe;
using osc::core_test::expect_same_bits;
using osc::core_test::render;
using osc::Mode;
using osc::NoiseColor;
using osc::Osc;
using osc::StereoFrame;
using osc::Waveform;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kDenormal = std::numeric_limits<float>::denorm_min();

static_assert(static_cast<int>(Waveform::Noise) == 4);
static_assert(osc::shape_count == 5 && osc::shapes[4].waveform == Waveform::Noise);

// A noise oscillator at `rate` in `mode`.
Osc noise_osc(float rate = 48000.0f, Mode mode = Mode::Step) {
    Osc o;
    o.noise();
    o.set_sample_rate(rate);
    o.set_mode(mode);
    return o;
}

void expect_same_noise_state(const Osc& actual, const Osc& expected) {
    EXPECT_EQ(actual.noise_state, expected.noise_state);
    EXPECT_EQ(actual.noise_clock, expected.noise_clock);
    EXPECT_EQ(actual.noise_walking, expected.noise_walking);
    if (actual.noise_walking && expected.noise_walking) {
        EXPECT_EQ(bits(actual.noise_walk), bits(expected.noise_walk));
    }
}

// The white value numbered n in `mode`: the step rule's generator, or the
// cycle mode's.
float white_in(Mode mode, std::uint32_t n) {
    return mode == Mode::Step ? osc::noise_value(n) : osc::white_noise_value(n);
}

const char* color_name(NoiseColor color) { return osc::noise_colors[static_cast<std::size_t>(color)].name; }

// The step of the noise's clock worked out here: 2|f| / rate half cycles a
// frame, in units of 2^-32, rounded up; at most one whole half cycle.
std::uint64_t expected_step(double frequency, double rate) {
    const double halves = 2.0 * std::fabs(frequency) / rate;
    if (halves >= 1.0) return std::uint64_t{1} << 32;
    return static_cast<std::uint64_t>(std::ceil(halves * 0x1p32));
}

// The lengths of the runs of equal samples, the first and the last (cut
// short by the start and the end of the render) left out.
std::vector<std::size_t> inner_runs(const std::vector<float>& samples) {
    std::vector<std::size_t> runs;
    std::size_t start = 0;
    bool first = true;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (bits(samples[i]) != bits(samples[i - 1])) {
            if (!first) runs.push_back(i - start);
            first = false;
            start = i;
        }
    }
    return runs;
}

// ---------------------------------------------------------------------------
// The record and the seed

// A new oscillator's noise starts at value 0 of the sequence, its clock at
// 0: the same as seed 0's. A seed starts at seed times the stride, the
// clock afresh, and changes nothing else.
TEST(NoiseRecord, ANewOscillatorStartsSeedZerosNoise) {
    const Osc fresh;
    EXPECT_EQ(fresh.noise_state, 0u);
    EXPECT_EQ(fresh.noise_clock, 0u);
    EXPECT_EQ(osc::noise_start(0), 0u);

    Osc seeded = noise_osc();
    seeded.seed_noise(0);
    Osc unseeded = noise_osc();
    expect_same_bits(render(seeded, 1000.0f, 5000), render(unseeded, 1000.0f, 5000));
}

TEST(NoiseRecord, SeedNoiseRestartsTheNoiseAndNothingElse) {
    const std::uint32_t seeds[] = {0u, 1u, 2u, 12345u, 0x80000000u, 0xFFFFFFFFu};
    for (const std::uint32_t seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Osc o = noise_osc(44100.0f, Mode::Cycle);
        o.phase = 0.375f;
        o.cycle_phase = 0x12345678u;
        render(o, 123.0f, 777);  // somewhere into the noise and a half cycle
        o.seed_noise(seed);
        EXPECT_EQ(o.noise_state, seed * 0x9E3779B9u);
        EXPECT_EQ(o.noise_clock, 0u);
        EXPECT_EQ(o.waveform, Waveform::Noise);
        EXPECT_EQ(o.mode, Mode::Cycle);
        EXPECT_EQ(bits(o.sample_rate), bits(44100.0f));
        EXPECT_EQ(bits(o.phase), bits(0.375f));
        EXPECT_EQ(o.cycle_phase, 0x12345678u);
        // The same as a fresh oscillator seeded so.
        Osc fresh = noise_osc(44100.0f, Mode::Cycle);
        fresh.seed_noise(seed);
        expect_same_bits(render(o, 123.0f, 3000), render(fresh, 123.0f, 3000));
        expect_same_noise_state(o, fresh);
    }
}

// The sample of the noise a frame plays is the value noise_state numbers,
// and generate_sample gives it too.
TEST(NoiseRecord, EachFramePlaysTheValueTheStateNumbers) {
    Osc o = noise_osc();
    o.seed_noise(7);
    for (const float frequency : {24000.0f, 300.0f, 0.0f, -5000.0f}) {
        for (int i = 0; i < 200; ++i) {
            const std::uint32_t state = o.noise_state;
            const float now = osc::generate_sample(o);
            const float played = render(o, frequency, 1).front();
            ASSERT_EQ(bits(played), bits(osc::noise_value(state))) << "frequency " << frequency;
            ASSERT_EQ(bits(played), bits(now));
        }
    }
}

// ---------------------------------------------------------------------------
// Long renders: range, values, mean, spread, whiteness

// 2^20 frames at full rate against uniform white noise on (-1, 1): every
// sample an odd multiple of 2^-24 inside (-1, 1), both ends nearly reached,
// sixteen equal bins equally full, mean 0, variance 1/3, and each of the
// first sixteen lags uncorrelated. The bounds are about five standard
// errors: a generator with a bias, a short period, a stuck or a missing
// bit, or values that follow their neighbours fails them.
TEST(NoiseStatistics, AtFullRateItIsUniformCentredWhiteNoise) {
    for (const std::uint32_t seed : {0u, 1u, 0xDEADBEEFu}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        constexpr std::size_t frames = std::size_t{1} << 20;
        Osc o = noise_osc();
        o.seed_noise(seed);
        const auto samples = render(o, 24000.0f, frames);

        std::size_t outside = 0, off_grid = 0;
        float low = 1.0f, high = -1.0f;
        double sum = 0.0, squares = 0.0;
        std::vector<std::size_t> bins(16, 0);
        for (const float s : samples) {
            if (!(s > -1.0f && s < 1.0f)) ++outside;
            const double scaled = static_cast<double>(s) * 0x1p24;
            if (scaled != std::floor(scaled) || std::fmod(std::fabs(scaled), 2.0) != 1.0) ++off_grid;
            low = std::min(low, s);
            high = std::max(high, s);
            sum += s;
            squares += static_cast<double>(s) * s;
            const auto bin = static_cast<std::size_t>((static_cast<double>(s) + 1.0) * 8.0);
            ++bins[std::min<std::size_t>(bin, 15)];
        }
        EXPECT_EQ(outside, 0u) << "samples NaN or outside (-1, 1)";
        EXPECT_EQ(off_grid, 0u) << "samples that are no odd multiple of 2^-24";
        EXPECT_LT(low, -0.9999f);
        EXPECT_GT(high, 0.9999f);
        const double n = static_cast<double>(frames);
        const double mean = sum / n;
        EXPECT_NEAR(mean, 0.0, 3e-3);
        EXPECT_NEAR(squares / n - mean * mean, 1.0 / 3.0, 3e-3) << "variance";
        for (std::size_t b = 0; b < bins.size(); ++b) {
            EXPECT_NEAR(static_cast<double>(bins[b]), n / 16.0, 1250.0) << "bin " << b;
        }
        for (std::size_t lag = 1; lag <= 16; ++lag) {
            double product = 0.0;
            for (std::size_t i = lag; i < frames; ++i) {
                product += (samples[i] - mean) * (samples[i - lag] - mean);
            }
            const double correlation = product / (n - static_cast<double>(lag)) / (1.0 / 3.0);
            EXPECT_NEAR(correlation, 0.0, 5.0 / std::sqrt(n)) << "lag " << lag;
        }
        // The generator never repeats a value on the next frame more than
        // chance would (one in 2^24).
        std::size_t repeats = 0;
        for (std::size_t i = 1; i < frames; ++i) repeats += bits(samples[i]) == bits(samples[i - 1]);
        EXPECT_LE(repeats, 3u);
    }
}

// The values held at a low frequency are the same sequence as at full
// rate, one per half cycle: the rumble is the hiss slowed down. At 160 Hz
// and 48000 Hz each value lasts 150 frames exactly.
TEST(NoiseStatistics, ALowFrequencyHoldsTheFullRateValuesInTurn) {
    Osc fast = noise_osc();
    const auto hiss = render(fast, 24000.0f, 300);
    Osc slow = noise_osc();
    const auto rumble = render(slow, 160.0f, 300 * 150);
    for (std::size_t i = 0; i < 300; ++i) {
        for (const std::size_t at : {i * 150, i * 150 + 149}) {
            ASSERT_EQ(bits(rumble[at]), bits(hiss[i])) << "value " << i << ", frame " << at;
        }
    }
}

// ---------------------------------------------------------------------------
// The hold

// How long each value lasts: rate / (2 |frequency|) frames on average, each
// one within a frame of it, and the count of draws over a render exactly
// the whole half cycles its frames pass, worked out here.
TEST(NoiseHold, EachValueLastsHalfACycleOfTheFrequency) {
    const struct {
        float rate, frequency;
    } cases[] = {
        {48000.0f, 100.0f},   {48000.0f, 7.0f},      {48000.0f, 1000.0f}, {44100.0f, 441.0f},
        {48000.0f, 15000.0f}, {48000.0f, -250.0f},   {8000.0f, 3999.0f},  {96000.0f, 1234.5678f},
        {48000.0f, 24000.0f}, {48000.0f, 30000.0f},  {48000.0f, -1e6f},   {1.0f, 0.5f},
        {48000.0f, 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("rate " + describe(c.rate) + ", frequency " + describe(c.frequency));
        const std::size_t frames = 400000;
        Osc o = noise_osc(c.rate);
        o.seed_noise(99);
        const std::uint32_t start = o.noise_state;
        const auto samples = render(o, c.frequency, frames, 0.5f, 1000);

        const std::uint64_t step = expected_step(c.frequency, c.rate);
        const std::uint64_t half_cycles = frames * step;
        EXPECT_EQ(o.noise_state - start, static_cast<std::uint32_t>(half_cycles >> 32)) << "draws";
        EXPECT_EQ(o.noise_clock, static_cast<std::uint32_t>(half_cycles)) << "the clock after";

        // The hold the rounded step gives, within H^2 / 2^32 frames of H.
        const double hold = std::max(1.0, c.rate / (2.0 * std::fabs(static_cast<double>(c.frequency))));
        const double stepped = 0x1p32 / static_cast<double>(step);
        EXPECT_NEAR(stepped, hold, hold * hold * 0x1p-32 + 1e-9);
        const auto runs = inner_runs(samples);
        if (stepped * 3 > frames) {
            // Fewer than three values: the first lasts the half cycle.
            EXPECT_LE(runs.size(), 1u);
            continue;
        }
        ASSERT_FALSE(runs.empty());
        std::size_t irregular = 0;
        for (const std::size_t run : runs) {
            if (static_cast<double>(run) < std::floor(stepped) || static_cast<double>(run) > std::ceil(stepped)) {
                ++irregular;
            }
        }
        // Two neighbouring values equal by chance (one in 2^24) would make
        // one double run; there is none in these renders.
        EXPECT_EQ(irregular, 0u) << "values not held for " << stepped << " frames";
        double total = 0.0;
        for (const std::size_t run : runs) total += static_cast<double>(run);
        EXPECT_NEAR(total / static_cast<double>(runs.size()), hold, hold * 1e-3);
    }
}

// Where the rate is a whole multiple of 2 |frequency|, each value lasts
// exactly H = rate / (2 |frequency|) frames, the first one too: the clock
// starts at the start of a half cycle, and its step is rounded up (the
// first value a frame short comes after some 2^32 / H frames, beyond these
// renders).
TEST(NoiseHold, AWholeNumberOfFramesIsHeldExactly) {
    const struct {
        float rate, frequency;
        std::size_t hold;
    } cases[] = {{48000.0f, 100.0f, 240}, {44100.0f, 441.0f, 50}, {48000.0f, 3.0f, 8000},
                 {48000.0f, -8000.0f, 3}, {8000.0f, 2000.0f, 2},  {96000.0f, 8.0f, 6000}};
    for (const auto& c : cases) {
        SCOPED_TRACE("rate " + describe(c.rate) + ", frequency " + describe(c.frequency));
        Osc o = noise_osc(c.rate);
        const auto samples = render(o, c.frequency, 20 * c.hold + 1);
        for (std::size_t value = 0; value < 20; ++value) {
            for (std::size_t i = 1; i < c.hold; ++i) {
                ASSERT_EQ(bits(samples[value * c.hold + i]), bits(samples[value * c.hold])) << "frame " << value * c.hold + i;
            }
            ASSERT_NE(bits(samples[(value + 1) * c.hold]), bits(samples[value * c.hold])) << "value " << value;
        }
    }
}

// ---------------------------------------------------------------------------
// Determinism

// The first values of a new oscillator's noise and of seed 1's, at full
// rate, as numbers: the noise a seed gives, saved in a game's scene, stays
// the same from release to release and on every platform.
TEST(NoiseDeterminism, TheSeedsGiveTheirOwnValues) {
    Osc zero = noise_osc();
    Osc one = noise_osc();
    one.seed_noise(1);
    const auto from_zero = render(zero, 24000.0f, 4);
    const auto from_one = render(one, 24000.0f, 4);
    std::vector<std::uint32_t> zero_bits, one_bits;
    for (const float s : from_zero) zero_bits.push_back(bits(s));
    for (const float s : from_one) one_bits.push_back(bits(s));
    // 2^-24 first, the centre: value 0 hashes to 0.
    EXPECT_EQ(zero_bits, (std::vector<std::uint32_t>{0x33800000u, 0xBF725A0Bu, 0x3DDA7F48u, 0xBE148F0Cu}));
    EXPECT_EQ(one_bits, (std::vector<std::uint32_t>{0x3F48C4A1u, 0x3F3C5A2Fu, 0x3D860B88u, 0xBF649FAFu}));
}

// The same start gives the same bits; different seeds give different
// noise, frame by frame, whatever the frequency.
TEST(NoiseDeterminism, DifferentSeedsGiveDifferentNoise) {
    const std::uint32_t seeds[] = {0u, 1u, 2u, 3u, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu};
    for (const float frequency : {24000.0f, 2000.0f}) {
        std::vector<std::vector<float>> renders;
        for (const std::uint32_t seed : seeds) {
            Osc o = noise_osc();
            o.seed_noise(seed);
            renders.push_back(render(o, frequency, 4800));
            Osc again = noise_osc();
            again.seed_noise(seed);
            expect_same_bits(render(again, frequency, 4800), renders.back());
        }
        for (std::size_t a = 0; a < renders.size(); ++a) {
            for (std::size_t b = a + 1; b < renders.size(); ++b) {
                std::size_t same = 0;
                for (std::size_t i = 0; i < renders[a].size(); ++i) {
                    same += bits(renders[a][i]) == bits(renders[b][i]);
                }
                EXPECT_EQ(same, 0u) << "seeds " << seeds[a] << " and " << seeds[b] << " at "
                                    << frequency << " Hz share frames";
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Blocks

// N + M frames in one block are N frames and then M, bit for bit, in either
// mode and every colour, and the state after them is the same: splits at 0 and 1, odd ones,
// and either side of the 2^16 frames the noise counts at a time.
struct SplitSetting {
    const char* name;
    float frequency, rate;
};

void PrintTo(const SplitSetting& c, std::ostream* out) { *out << c.name; }

class NoiseSplit : public testing::TestWithParam<std::tuple<SplitSetting, Mode, NoiseColor>> {};

TEST_P(NoiseSplit, NPlusMFramesAreNThenM) {
    const auto& [setting, mode, color] = GetParam();
    const auto noise_osc = [&](float rate, Mode m) {
        Osc o = ::noise_osc(rate, m);
        o.noise_color = color;
        return o;
    };
    const struct {
        std::size_t first, second;
    } splits[] = {{0, 1000}, {1, 999},  {1, 1},       {7, 9},          {500, 0},
                  {333, 667}, {4097, 4095}, {65535, 3}, {65536, 65537}, {1, 131071}};
    for (const auto& split : splits) {
        SCOPED_TRACE(std::to_string(split.first) + " + " + std::to_string(split.second));
        Osc whole = noise_osc(setting.rate, mode);
        whole.seed_noise(0x5EED);
        const auto one_block = render(whole, setting.frequency, split.first + split.second, 0.5f, 1u << 18);

        Osc parts = noise_osc(setting.rate, mode);
        parts.seed_noise(0x5EED);
        auto two_blocks = render(parts, setting.frequency, split.first, 0.5f, 1u << 18);
        const auto rest = render(parts, setting.frequency, split.second, 0.5f, 1u << 18);
        two_blocks.insert(two_blocks.end(), rest.begin(), rest.end());

        expect_same_bits(two_blocks, one_block);
        expect_same_noise_state(parts, whole);
    }
    // And a frame at a time.
    Osc whole = noise_osc(setting.rate, mode);
    Osc single = noise_osc(setting.rate, mode);
    expect_same_bits(render(single, setting.frequency, 3001, 0.5f, 1),
                     render(whole, setting.frequency, 3001, 0.5f, 1u << 16));
    expect_same_noise_state(single, whole);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, NoiseSplit,
    testing::Combine(testing::Values(SplitSetting{"full_rate", 24000.0f, 48000.0f},
                                     SplitSetting{"rumble", 100.0f, 48000.0f},
                                     SplitSetting{"odd", 1234.5678f, 44100.0f},
                                     SplitSetting{"backwards", -15000.0f, 96000.0f},
                                     SplitSetting{"above_the_rate", 50000.0f, 48000.0f},
                                     SplitSetting{"very_slow", 0.01f, 8000.0f}),
                     testing::Values(Mode::Step, Mode::Cycle),
                     testing::Values(NoiseColor::White, NoiseColor::Pink, NoiseColor::Brown)),
    [](const testing::TestParamInfo<NoiseSplit::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Mode::Step ? "_step_" : "_cycle_") + color_name(std::get<2>(info.param));
    });

// The bend factor changes nothing, in either mode and colour, whatever the
// phases stand at, and the noise leaves both phases where they are. The
// step rule plays its own white generator's values and the cycle mode its
// own, each value the one the state numbers; pink and brown are the same
// in both modes.
TEST(NoiseBlocks, TheBendChangesNothingAndTheModePicksTheWhite) {
    const float frequencies[] = {24000.0f, 440.0f, 60.0f, -3000.0f};
    const float bends[] = {0.5f, 0.0f, 0.1f, 0.9f, 1.0f, 1.5f, -2.0f, kNaN, kInf, -kInf};
    for (const NoiseColor color : {NoiseColor::White, NoiseColor::Pink, NoiseColor::Brown}) {
        for (const float frequency : frequencies) {
            std::vector<float> by_mode[2];
            for (const Mode mode : {Mode::Step, Mode::Cycle}) {
                Osc reference = noise_osc(48000.0f, mode);
                reference.noise_color = color;
                const auto expected = render(reference, frequency, 2000, 0.5f, 333);
                by_mode[static_cast<int>(mode)] = expected;
                for (const float bend : bends) {
                    SCOPED_TRACE(std::string(color_name(color)) + ", frequency " + describe(frequency) + ", bend " +
                                 describe(bend) + (mode == Mode::Step ? ", step rule" : ", cycle mode"));
                    Osc o = noise_osc(48000.0f, mode);
                    o.noise_color = color;
                    o.phase = 0.8125f;
                    o.cycle_phase = 0xC0FFEEu;
                    expect_same_bits(render(o, frequency, 2000, bend, 333), expected);
                    expect_same_noise_state(o, reference);
                    EXPECT_EQ(bits(o.phase), bits(0.8125f));
                    EXPECT_EQ(o.cycle_phase, 0xC0FFEEu);
                }
                if (color == NoiseColor::White) {
                    // Frame by frame, the value its state numbers.
                    Osc o = noise_osc(48000.0f, mode);
                    for (std::size_t i = 0; i < 300; ++i) {
                        const std::uint32_t state = o.noise_state;
                        const float played = render(o, frequency, 1).front();
                        ASSERT_EQ(bits(played), bits(white_in(mode, state))) << "frame " << i;
                    }
                }
                // fill_cycle_frames, called in either mode, plays the noise
                // as fill_frames does.
                Osc direct = noise_osc(48000.0f, mode);
                direct.noise_color = color;
                std::vector<StereoFrame> block(2000);
                osc::fill_cycle_frames(direct, frequency, block, 0.25f);
                std::vector<float> left;
                for (const StereoFrame& f : block) left.push_back(f.x);
                expect_same_bits(left, expected);
            }
            SCOPED_TRACE(std::string(color_name(color)) + ", frequency " + describe(frequency));
            if (color == NoiseColor::White) {
                std::size_t same = 0;
                for (std::size_t i = 0; i < by_mode[0].size(); ++i) same += bits(by_mode[0][i]) == bits(by_mode[1][i]);
                EXPECT_EQ(same, 0u) << "frames the two modes' white noises share";
            } else {
                expect_same_bits(by_mode[1], by_mode[0]);
            }
        }
    }
}

// A tone and the noise take turns on one oscillator: each carries on from
// where it stopped, as if the other had not played.
TEST(NoiseBlocks, ToneAndNoiseLeaveEachOthersState) {
    for (const Mode mode : {Mode::Step, Mode::Cycle}) {
        SCOPED_TRACE(mode == Mode::Step ? "step rule" : "cycle mode");
        Osc tone_only;
        tone_only.set_mode(mode);
        tone_only.square();
        const auto tone = render(tone_only, 1000.0f, 300, 0.5f, 1000);
        Osc noise_only = noise_osc(48000.0f, mode);
        const auto noise = render(noise_only, 700.0f, 300, 0.5f, 1000);

        Osc both;
        both.set_mode(mode);
        std::vector<float> tone_parts, noise_parts;
        for (int turn = 0; turn < 3; ++turn) {
            both.square();
            const auto t = render(both, 1000.0f, 100, 0.5f, 1000);
            tone_parts.insert(tone_parts.end(), t.begin(), t.end());
            both.noise();
            const auto n = render(both, 700.0f, 100, 0.5f, 1000);
            noise_parts.insert(noise_parts.end(), n.begin(), n.end());
        }
        expect_same_bits(tone_parts, tone);
        expect_same_bits(noise_parts, noise);
    }
}

// ---------------------------------------------------------------------------
// The inputs at the edges

// What each edge input gives: silence with the state held, the value held,
// or the frames of an ordinary setting.
TEST(NoiseEdges, EveryEdgeInputHasItsResult) {
    enum class Result { Silence, Held, SameAs };
    struct Case {
        const char* what;
        float rate, frequency;
        Result result;
        float same_rate = 0.0f, same_frequency = 0.0f;  // for SameAs
    };
    const Case cases[] = {
        {"zero rate", 0.0f, 440.0f, Result::Silence},
        {"negative zero rate", -0.0f, 440.0f, Result::Silence},
        {"negative rate", -48000.0f, 440.0f, Result::Silence},
        {"infinite rate", kInf, 440.0f, Result::Silence},
        {"negative infinite rate", -kInf, 440.0f, Result::Silence},
        {"NaN rate", kNaN, 440.0f, Result::Silence},
        {"infinite frequency", 48000.0f, kInf, Result::Silence},
        {"negative infinite frequency", 48000.0f, -kInf, Result::Silence},
        {"NaN frequency", 48000.0f, kNaN, Result::Silence},
        {"zero frequency", 48000.0f, 0.0f, Result::Held},
        {"negative zero frequency", 48000.0f, -0.0f, Result::Held},
        {"a denormal frequency", 48000.0f, kDenormal, Result::Held},
        {"a frequency far below a huge rate", kMax, 440.0f, Result::Held},
        {"a negative frequency is its magnitude", 48000.0f, -440.0f, Result::SameAs, 48000.0f, 440.0f},
        {"half the rate draws every frame", 48000.0f, 24000.0f, Result::SameAs, 48000.0f, 1e9f},
        {"the largest frequency draws every frame", 48000.0f, kMax, Result::SameAs, 48000.0f, 24000.0f},
        {"the most negative too", 48000.0f, -kMax, Result::SameAs, 48000.0f, 24000.0f},
        {"a tiny rate", kDenormal, 1e-30f, Result::SameAs, 1.0f, 0.5f},
        {"only the ratio counts", 1000.0f, 10.0f, Result::SameAs, 48000.0f, 480.0f},
    };
    for (const Case& c : cases) {
      for (const NoiseColor color : {NoiseColor::White, NoiseColor::Pink, NoiseColor::Brown}) {
        for (const Mode mode : {Mode::Step, Mode::Cycle}) {
            SCOPED_TRACE(std::string(c.what) + ", " + color_name(color) +
                         (mode == Mode::Step ? ", step rule" : ", cycle mode"));
            Osc o = noise_osc(c.rate, mode);
            o.noise_color = color;
            o.seed_noise(42);
            o.noise_clock = 0x89ABCDEFu;
            const Osc before = o;
            // The value a held noise plays: the white of the mode, the pink
            // of the state, the brown walk's start.
            const float held = color == NoiseColor::White  ? white_in(mode, before.noise_state)
                               : color == NoiseColor::Pink ? osc::pink_noise_value(before.noise_state)
                                                           : osc::brown_noise_start(before.noise_state);
            const auto samples = render(o, c.frequency, 777, 0.5f, 100);
            switch (c.result) {
            case Result::Silence:
                for (const float s : samples) ASSERT_EQ(bits(s), 0u) << describe(s);
                expect_same_noise_state(o, before);
                break;
            case Result::Held:
                // The clock moves on by its step, 0 or a few 2^-32 of a
                // half cycle, far from a draw.
                for (const float s : samples) ASSERT_EQ(bits(s), bits(held)) << describe(s);
                EXPECT_EQ(o.noise_state, before.noise_state);
                EXPECT_EQ(o.noise_clock, before.noise_clock + 777 * expected_step(c.frequency, c.rate));
                break;
            case Result::SameAs: {
                Osc same = before;
                same.sample_rate = c.same_rate;
                expect_same_bits(samples, render(same, c.same_frequency, 777, 0.5f, 100));
                expect_same_noise_state(o, same);
                break;
            }
            }
        }
      }
    }
}

// A silent block leaves the noise where it was: the sound comes back with
// the next good block as if the silent one had not been.
TEST(NoiseEdges, SilenceHoldsTheNoiseForTheNextGoodBlock) {
    Osc interrupted = noise_osc();
    Osc plain = noise_osc();
    auto heard = render(interrupted, 900.0f, 500);
    render(interrupted, kNaN, 300);
    interrupted.set_sample_rate(0.0f);
    render(interrupted, 900.0f, 300);
    interrupted.set_sample_rate(48000.0f);
    const auto after = render(interrupted, 900.0f, 500);
    heard.insert(heard.end(), after.begin(), after.end());
    expect_same_bits(heard, render(plain, 900.0f, 1000));
}

}  // namespace
