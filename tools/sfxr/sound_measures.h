// What two renders of one sound are compared by: its length, its level
// every 10 ms, its pitch every 20 ms and its spectrum in octave bands. The
// same code measures jsfxr's reference frames (sfxr-measure, which writes
// them into a fixture) and the voice's (the tests), so the two differ only
// where the sounds do.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <istream>
#include <numbers>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace osc::measures {

constexpr double quietest = -100.0;  // dB, for silence
constexpr std::size_t band_count = 9;
// The bands' centres: 62.5 Hz, 125 Hz ... 16 kHz, an octave each.
inline double band_centre(std::size_t band) { return 62.5 * std::pow(2.0, static_cast<double>(band)); }

struct Measures {
    std::size_t frames = 0;
    std::vector<double> level;  // dB of full scale, RMS over each 10 ms
    std::vector<double> pitch;  // Hz over each 20 ms; 0 where no pitch shows
    std::vector<double> bands;  // dB of each band's energy against the whole sound's
};

inline double decibels(double power) { return power > 0.0 ? std::max(quietest, 10.0 * std::log10(power)) : quietest; }

// The level: the mean square of each 10 ms about its mean (an offset is no
// sound), in dB.
inline std::vector<double> levels(std::span<const float> x, double rate) {
    const auto window = static_cast<std::size_t>(std::lround(rate / 100.0));
    std::vector<double> out;
    for (std::size_t at = 0; at + window <= x.size(); at += window) {
        double sum = 0.0, squares = 0.0;
        for (std::size_t i = at; i < at + window; ++i) {
            sum += x[i];
            squares += static_cast<double>(x[i]) * x[i];
        }
        const double mean = sum / static_cast<double>(window);
        out.push_back(decibels(std::max(0.0, squares / static_cast<double>(window) - mean * mean)));
    }
    return out;
}

// The pitch of each 20 ms, from its normalized autocorrelation over lags
// of 40 Hz to 4 kHz: the first peak within 90 % of the highest, where the
// highest is at least 0.8 (else no pitch); the lag then read at the peak
// near its multiple closest to 10 ms, for a fraction of a frame.
inline std::vector<double> pitches(std::span<const float> x, double rate) {
    const auto window = static_cast<std::size_t>(std::lround(rate / 50.0));
    const auto shortest = static_cast<std::size_t>(std::floor(rate / 4000.0));
    const auto longest = static_cast<std::size_t>(std::ceil(rate / 40.0));
    const auto correlation = [&](std::size_t at, std::size_t lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (std::size_t i = at; i < at + window; ++i) {
            const double a = x[i], b = x[i + lag];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
    };
    std::vector<double> out;
    for (std::size_t at = 0; at + window <= x.size(); at += window) {
        // The lags this window has frames for.
        const std::size_t reach = x.size() - at - window;
        const auto at_lag = [&](std::size_t lag) { return lag >= 1 && lag <= reach ? correlation(at, lag) : 0.0; };
        const std::size_t most = std::min(longest, reach);
        std::vector<double> r(most + 2, 0.0);
        for (std::size_t lag = shortest; lag <= most + 1; ++lag) r[lag] = at_lag(lag);
        double highest = 0.0;
        for (std::size_t lag = shortest + 1; lag <= most; ++lag) highest = std::max(highest, r[lag]);
        double found = 0.0;
        for (std::size_t lag = shortest + 1; highest >= 0.8 && lag <= most; ++lag) {
            if (r[lag] < 0.9 * highest || r[lag] < r[lag - 1] || r[lag] < r[lag + 1]) continue;
            // The peak between frames, then that of its multiple nearest
            // 10 ms, for the period to a small part of a frame.
            const auto peak_near = [&](std::size_t k) {
                const double before = at_lag(k - 1), peak = at_lag(k), after = at_lag(k + 1);
                const double bend = before - 2.0 * peak + after;
                return static_cast<double>(k) + (bend < 0.0 ? 0.5 * (before - after) / bend : 0.0);
            };
            const double period = peak_near(lag);
            const auto times = std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(window / 2) / period));
            const auto near = static_cast<std::size_t>(std::lround(period * static_cast<double>(times)));
            std::size_t best = near;
            for (std::size_t k = near - std::min<std::size_t>(near - 1, 2); k <= near + 2; ++k) {
                if (at_lag(k) > at_lag(best)) best = k;
            }
            found = rate * static_cast<double>(times) / peak_near(best);
            break;
        }
        out.push_back(found);
    }
    return out;
}

// The spectrum of the whole sound (its frames padded to a power of 2), in
// octave bands, each against the whole.
inline std::vector<double> octave_bands(std::span<const float> x, double rate) {
    std::size_t size = 1;
    while (size < x.size()) size *= 2;
    std::vector<std::complex<double>> a(size);
    for (std::size_t i = 0; i < x.size(); ++i) a[i] = x[i];
    // An iterative radix-2 transform.
    for (std::size_t i = 1, j = 0; i < size; ++i) {
        std::size_t bit = size >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t length = 2; length <= size; length *= 2) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        for (std::size_t i = 0; i < size; i += length) {
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
                const std::complex<double> u = a[i + k], v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
            }
        }
    }
    std::vector<double> energy(band_count, 0.0);
    double total = 0.0;
    for (std::size_t k = 1; k < size / 2; ++k) {
        const double f = rate * static_cast<double>(k) / static_cast<double>(size);
        const double e = std::norm(a[k]);
        total += e;
        for (std::size_t b = 0; b < band_count; ++b) {
            const double centre = band_centre(b);
            if (f >= centre / std::numbers::sqrt2 && f < centre * std::numbers::sqrt2) energy[b] += e;
        }
    }
    std::vector<double> out;
    for (const double e : energy) out.push_back(total > 0.0 ? decibels(e / total) : quietest);
    return out;
}

inline Measures measure(std::span<const float> x, double rate) {
    return Measures{x.size(), levels(x, rate), pitches(x, rate), octave_bands(x, rate)};
}

// As the fixture's lines: "frames N", then "level", "pitch" and "bands",
// each with its numbers.
inline void write(std::ostream& out, const Measures& m) {
    const auto line = [&](const char* name, const std::vector<double>& values) {
        out << name;
        for (const double v : values) {
            std::ostringstream number;
            number.precision(1);
            number << std::fixed << v;
            out << ' ' << number.str();
        }
        out << '\n';
    };
    out << "frames " << m.frames << '\n';
    line("level", m.level);
    line("pitch", m.pitch);
    line("bands", m.bands);
}

// One sound of a fixture: its name, the text from_sfxr is given, and the
// measures of a render of it.
struct Sound {
    std::string name;
    std::string text;
    Measures measures;
};

// The sounds of a fixture, as sfxr-measure writes it: "sound NAME", then
// "text TEXT" and the lines of `write`; lines of "#" are comments.
inline std::vector<Sound> read(std::istream& in) {
    const auto numbers_of = [](const std::string& line) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        std::vector<double> out;
        for (double v; words >> v;) out.push_back(v);
        return out;
    };
    std::vector<Sound> out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("sound ", 0) == 0) {
            out.push_back(Sound{line.substr(6), {}, {}});
        } else if (out.empty()) {
            continue;
        } else if (line.rfind("text ", 0) == 0) {
            out.back().text = line.substr(5);
        } else if (line.rfind("frames ", 0) == 0) {
            out.back().measures.frames = std::stoul(line.substr(7));
        } else if (line.rfind("level", 0) == 0) {
            out.back().measures.level = numbers_of(line);
        } else if (line.rfind("pitch", 0) == 0) {
            out.back().measures.pitch = numbers_of(line);
        } else if (line.rfind("bands", 0) == 0) {
            out.back().measures.bands = numbers_of(line);
        }
    }
    return out;
}

}  // namespace osc::measures
