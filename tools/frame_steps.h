// Measures of a voice's frames one step at a time, for the tests and the
// figures of its glides and changes (tests/voice/smooth_test.cpp,
// tools/smooth_figures.cpp).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "oscillator.h"

namespace osc::frame_steps {

// The step from frame n to n + 1 of a cycle-mode sawtooth at bend 0.5
// (whose sample is 2 phase - 1), in cycles.
inline double step_at(const std::vector<StereoFrame>& f, std::size_t n) {
    const double d = (static_cast<double>(f[n + 1].x) - static_cast<double>(f[n].x)) / 2.0;
    return d - std::floor(d);
}

// The pitch's change from frame n - 1 to n, in cents.
inline double cents_at(const std::vector<StereoFrame>& f, std::size_t n) {
    return 1200.0 * std::log2(step_at(f, n) / step_at(f, n - 1));
}

// The largest change of the left sample from one frame to the next, from
// frame `from` to `to` (or the last).
inline double largest_step(const std::vector<StereoFrame>& f, std::size_t from, std::size_t to) {
    double most = 0.0;
    for (std::size_t n = from + 1; n < to && n < f.size(); ++n) {
        most = std::max(most, std::fabs(static_cast<double>(f[n].x) - static_cast<double>(f[n - 1].x)));
    }
    return most;
}

}  // namespace osc::frame_steps
