// A small spectrum analyser for the tests of the band-limited cycle mode
// (and the tool that draws its picture): a radix-2 FFT of a run of frames
// under a four-term Blackman-Harris window (side lobes 92 dB down, a main
// lobe four bins either side), and the levels of a wave's harmonics and of
// its aliases read from it.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

namespace osc::test_support {

// The magnitudes of bins 0 to n / 2 of `samples` (n of them, a power of 2)
// under the window, scaled so that a sine of amplitude 1 on a bin reads 1.
inline std::vector<double> spectrum(std::span<const float> samples) {
    const std::size_t n = samples.size();
    std::vector<std::complex<double>> a(n);
    double gain = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2.0 * t) - 0.01168 * std::cos(3.0 * t);
        gain += w;
        a[i] = static_cast<double>(samples[i]) * w;
    }
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        for (std::size_t i = 0; i < n; i += length) {
            for (std::size_t j = 0; j < length / 2; ++j) {
                const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(j));
                const std::complex<double> u = a[i + j];
                const std::complex<double> v = a[i + j + length / 2] * w;
                a[i + j] = u + v;
                a[i + j + length / 2] = u - v;
            }
        }
    }
    std::vector<double> magnitudes(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) magnitudes[k] = 2.0 * std::abs(a[k]) / gain;
    return magnitudes;
}

// What a wave's spectrum says of its aliases: the level of the fundamental,
// and the strongest alias below it, in dB, and where that alias is.
struct AliasLevels {
    double fundamental = 0.0;
    double worst_db = -400.0;
    double worst_at = 0.0;
};

// Every harmonic h * frequency above half the rate lands, folded, at
// |h * frequency - m * rate|; each one that does not fall within `apart`
// bins of a harmonic (or of 0 Hz) is read as the highest bin within the
// window's main lobe of it. Harmonics up to `reach` times the rate.
inline AliasLevels alias_levels(std::span<const float> samples, double frequency, double rate, double reach = 4.0) {
    const std::vector<double> bins = spectrum(samples);
    const double bin = rate / static_cast<double>(samples.size());
    const auto peak = [&](double at) {
        const auto centre = static_cast<long>(std::lround(at / bin));
        double most = 0.0;
        for (long k = centre - 4; k <= centre + 4; ++k) {
            if (k >= 0 && k < static_cast<long>(bins.size())) most = std::max(most, bins[static_cast<std::size_t>(k)]);
        }
        return most;
    };
    AliasLevels levels;
    levels.fundamental = peak(frequency);
    const double apart = 9.0 * bin;
    for (double h = 2.0; h * frequency < reach * rate; h += 1.0) {
        const double at = h * frequency;
        if (at <= rate / 2.0) continue;
        double folded = std::fmod(at, rate);
        if (folded > rate / 2.0) folded = rate - folded;
        const double off = std::fmod(folded, frequency);
        if (std::min(off, frequency - off) < apart || folded < apart) continue;
        const double db = 20.0 * std::log10(peak(folded) / levels.fundamental);
        if (db > levels.worst_db) {
            levels.worst_db = db;
            levels.worst_at = folded;
        }
    }
    return levels;
}

}  // namespace osc::test_support
