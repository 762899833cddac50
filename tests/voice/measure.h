// What the voice's tests measure from frames: a cycle-mode sawtooth's
// pitch, at any level.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "oscillator.h"

namespace osc::voice {

// The pitch of a cycle-mode sawtooth over frames [from, to): its wraps (a
// fall of more than half its size) a second, at `mix_rate`; 0 for fewer
// than two wraps.
inline double pitch_between(const std::vector<StereoFrame>& frames, std::size_t from, std::size_t to,
                            double mix_rate) {
    std::vector<std::size_t> wraps;
    for (std::size_t i = from + 1; i < to && i < frames.size(); ++i) {
        if (frames[i - 1].x - frames[i].x > 0.5f * (std::fabs(frames[i - 1].x) + std::fabs(frames[i].x))) {
            wraps.push_back(i);
        }
    }
    if (wraps.size() < 2) return 0.0;
    return static_cast<double>(wraps.size() - 1) * mix_rate / static_cast<double>(wraps.back() - wraps.front());
}

}  // namespace osc::voice
