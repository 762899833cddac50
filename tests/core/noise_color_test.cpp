// Unit tests of the noise's colours and of the cycle mode's white noise,
// measured from long renders: no lag of the white correlates beyond what
// white noise of that length shows, a note sounds from its first frame,
// each colour's octave bands follow its slope, and each stays within full
// scale at its level with no drift. The step rule keeps its white noise,
// which noise_test.cpp pins.
//
// The spectra are averages of windowed FFTs (Welch's method, a Hann window
// of 2^15 frames, half overlapping) of 2^22 frames at 48000 Hz, every frame
// a draw; an octave band is the sum of the bins from its lower edge to its
// upper, its level in dB against the line of the colour's slope through the
// bands' mean.
#include "noise_colors.h"
#include "oscillator.h"
#include "rendering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace {

using osc::Mode;
using osc::NoiseColor;
using osc::Osc;
using osc::test_support::bits;
using osc::core_test::render;

const char* color_name(NoiseColor color) { return osc::noise_colors[static_cast<std::size_t>(color)].name; }

Osc noise_osc(NoiseColor color, std::uint32_t seed, Mode mode = Mode::Cycle) {
    Osc o;
    o.noise();
    o.set_mode(mode);
    o.noise_color = color;
    o.seed_noise(seed);
    return o;
}

// An FFT in place, radix 2, of a power of two's length.
void fft(std::vector<std::complex<double>>& a, bool inverse = false) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = 2.0 * std::numbers::pi / static_cast<double>(length) * (inverse ? 1.0 : -1.0);
        const std::complex<double> turn(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += length) {
            std::complex<double> w(1.0);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
                w *= turn;
            }
        }
    }
    if (inverse) {
        for (auto& x : a) x /= static_cast<double>(n);
    }
}

// ---------------------------------------------------------------------------
// The cycle mode's white noise

// The correlation of 2^20 values at full rate with themselves at every lag
// up to 2^17, each times the square root of the pairs it is taken over:
// for white noise a standard normal at each lag, whose largest of 2^17
// is about 5 and beyond 6 once in some 4000 renders. The step rule's
// generator, fed consecutive numbers as it is, reaches 52 at lag 12288.
TEST(NoisePattern, NoLagCorrelatesBeyondWhiteNoise) {
    for (const std::uint32_t seed : {0u, 1u, 0xDEADBEEFu}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        constexpr std::size_t n = std::size_t{1} << 20;
        constexpr std::size_t lags = std::size_t{1} << 17;
        Osc o = noise_osc(NoiseColor::White, seed);
        const auto samples = render(o, 24000.0f, n, 0.5f, 1u << 16);
        double mean = 0.0;
        for (const float s : samples) mean += s;
        mean /= static_cast<double>(n);
        std::vector<std::complex<double>> a(2 * n);
        for (std::size_t i = 0; i < n; ++i) a[i] = samples[i] - mean;
        fft(a);
        for (auto& x : a) x = std::norm(x);
        fft(a, true);
        const double variance = a[0].real() / static_cast<double>(n);
        double largest = 0.0;
        std::size_t at = 0;
        for (std::size_t lag = 1; lag <= lags; ++lag) {
            const double pairs = static_cast<double>(n - lag);
            const double z = a[lag].real() / pairs / variance * std::sqrt(pairs);
            if (std::fabs(z) > largest) {
                largest = std::fabs(z);
                at = lag;
            }
        }
        EXPECT_LT(largest, 6.0) << "lag " << at;
    }
}

// A note's noise sounds from its first frame: its first value is one drawn
// at the start, no quieter than any other. Over 4096 seeds the first frames'
// RMS level is the colour's own, and seed 0's first frame is no centre of
// the range; the white's first frame is the value its start numbers.
TEST(NoiseFirstFrame, ANoteSoundsFromItsFirstFrame) {
    const struct {
        NoiseColor color;
        double rms, tolerance;
    } cases[] = {{NoiseColor::White, 1.0 / std::sqrt(3.0), 0.03},
                 {NoiseColor::Pink, 1.0 / std::sqrt(48.0), 0.01},
                 {NoiseColor::Brown, 0.33, 0.03}};
    for (const auto& c : cases) {
        SCOPED_TRACE(color_name(c.color));
        double squares = 0.0;
        constexpr std::uint32_t seeds = 4096;
        for (std::uint32_t seed = 0; seed < seeds; ++seed) {
            // 100 Hz: the first value holds for 240 frames.
            Osc o = noise_osc(c.color, seed);
            const auto first = render(o, 100.0f, 240);
            for (const float s : first) ASSERT_EQ(bits(s), bits(first[0])) << "seed " << seed;
            squares += static_cast<double>(first[0]) * first[0];
            if (seed == 0) {
                EXPECT_GT(std::fabs(first[0]), 0.01f);
            }
            if (c.color == NoiseColor::White) {
                ASSERT_EQ(bits(first[0]), bits(osc::white_noise_value(osc::noise_start(seed))));
            }
        }
        EXPECT_NEAR(std::sqrt(squares / seeds), c.rms, c.tolerance);
    }
}

// ---------------------------------------------------------------------------
// The colours

// Each colour's octave bands from 20 Hz to 20480 Hz at 48000 draws a second
// lie within 1 dB of its slope: white +3 dB a band (flat), pink 0 (-3 dB an
// octave), brown -3 (-6 dB an octave), for two seeds, in either mode for
// pink and brown (which are the same in both).
TEST(NoiseColors, OctaveBandsFollowTheirSlopes) {
    const struct {
        NoiseColor color;
        double per_band;
    } cases[] = {{NoiseColor::White, 10.0 * std::log10(2.0)},
                 {NoiseColor::Pink, 0.0},
                 {NoiseColor::Brown, -10.0 * std::log10(2.0)}};
    constexpr std::size_t frames = std::size_t{1} << 22;
    constexpr std::size_t window = std::size_t{1} << 15;
    constexpr double rate = 48000.0;
    for (const auto& c : cases) {
        for (const std::uint32_t seed : {0u, 77u}) {
            SCOPED_TRACE(std::string(color_name(c.color)) + ", seed " + std::to_string(seed));
            Osc o = noise_osc(c.color, seed);
            const auto samples = render(o, 24000.0f, frames, 0.5f, 1u << 16);
            std::vector<double> power(window / 2 + 1, 0.0);
            std::vector<std::complex<double>> a(window);
            for (std::size_t start = 0; start + window <= frames; start += window / 2) {
                for (std::size_t i = 0; i < window; ++i) {
                    const double hann =
                        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / window);
                    a[i] = samples[start + i] * hann;
                }
                fft(a);
                for (std::size_t k = 0; k < power.size(); ++k) power[k] += std::norm(a[k]);
            }
            std::vector<double> bands;
            for (double low = 20.0; low * 2.0 <= 20480.0 + 1e-9; low *= 2.0) {
                double sum = 0.0;
                for (std::size_t k = 0; k < power.size(); ++k) {
                    const double f = static_cast<double>(k) * rate / window;
                    if (f >= low && f < 2.0 * low) sum += power[k];
                }
                bands.push_back(10.0 * std::log10(sum) - c.per_band * static_cast<double>(bands.size()));
            }
            ASSERT_EQ(bands.size(), 10u);
            double mean = 0.0;
            for (const double b : bands) mean += b;
            mean /= static_cast<double>(bands.size());
            for (std::size_t b = 0; b < bands.size(); ++b) {
                EXPECT_NEAR(bands[b] - mean, 0.0, 1.0) << "the band from " << 20 * (1 << b) << " Hz";
            }
        }
    }
}

// Every colour stays within [-1, 1] at its RMS level, centred, with no
// drift: over 2^23 frames at full rate for three seeds, the largest size,
// the RMS and the mean (the brown's, a walk's, within five of its standard
// errors, about 0.007 over so many draws).
TEST(NoiseColors, EachStaysWithinFullScaleAtItsLevel) {
    const struct {
        NoiseColor color;
        double rms, rms_tolerance, mean_tolerance;
    } cases[] = {{NoiseColor::White, 1.0 / std::sqrt(3.0), 0.002, 0.002},
                 {NoiseColor::Pink, 1.0 / std::sqrt(48.0), 0.003, 0.01},
                 {NoiseColor::Brown, 0.33, 0.02, 0.035}};
    for (const auto& c : cases) {
        for (const std::uint32_t seed : {0u, 5u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(std::string(color_name(c.color)) + ", seed " + std::to_string(seed));
            constexpr std::size_t frames = std::size_t{1} << 23;
            Osc o = noise_osc(c.color, seed);
            const auto samples = render(o, 24000.0f, frames, 0.5f, 1u << 16);
            double sum = 0.0, squares = 0.0;
            std::size_t outside = 0;
            for (const float s : samples) {
                if (!(s >= -1.0f && s <= 1.0f)) ++outside;
                sum += s;
                squares += static_cast<double>(s) * s;
            }
            EXPECT_EQ(outside, 0u);
            const double n = static_cast<double>(frames);
            EXPECT_NEAR(std::sqrt(squares / n), c.rms, c.rms_tolerance);
            EXPECT_NEAR(sum / n, 0.0, c.mean_tolerance);
        }
    }
}

// The brown walk folds back at full scale rather than clip: started at the
// edge, or at it exactly, it stays within [-1, 1], and its frames are never
// held at the edge (a clipped walk would sit there).
TEST(NoiseColors, TheBrownWalkFoldsBackAtFullScale) {
    for (const float edge : {1.0f, -1.0f, 0.9999f, -0.9999f}) {
        SCOPED_TRACE("walk from " + std::to_string(edge));
        Osc o = noise_osc(NoiseColor::Brown, 3);
        o.noise_walk = edge;
        o.noise_walking = true;
        const auto samples = render(o, 24000.0f, 100000);
        std::size_t outside = 0, at_edge = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (!(samples[i] >= -1.0f && samples[i] <= 1.0f)) ++outside;
            if (i > 0 && std::fabs(samples[i]) == 1.0f) ++at_edge;
        }
        EXPECT_EQ(outside, 0u);
        EXPECT_EQ(at_edge, 0u);
    }
}

// The brown walk starts afresh after a seed and after a block of another
// colour, from the start its state numbers; within the brown it carries on.
TEST(NoiseColors, TheBrownWalkStartsWhereItHasNone) {
    Osc o = noise_osc(NoiseColor::Brown, 9);
    render(o, 3000.0f, 1000);
    EXPECT_TRUE(o.noise_walking);
    o.noise_color = NoiseColor::Pink;
    render(o, 3000.0f, 100);
    EXPECT_FALSE(o.noise_walking);
    o.noise_color = NoiseColor::Brown;
    const std::uint32_t state = o.noise_state;
    EXPECT_EQ(bits(render(o, 0.0f, 1).front()), bits(osc::brown_noise_start(state)));
    o.seed_noise(9);
    EXPECT_FALSE(o.noise_walking);
}

}  // namespace
