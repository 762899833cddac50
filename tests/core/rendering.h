// What the tests of the cycle mode and of the noise share: a render of a
// run of frames in blocks, and a comparison of two renders bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "bits.h"
#include "oscillator.h"

namespace osc::core_test {

using test_support::bits;
using test_support::describe;

// `count` frames in blocks of at most `block` (the oscillator carrying on
// from block to block), left channels; every frame's right channel must
// equal its left.
inline std::vector<float> render(Osc& o, float frequency, std::size_t count, float bend = 0.5f,
                                 std::size_t block = 4096) {
    std::vector<float> samples;
    samples.reserve(count);
    std::vector<StereoFrame> frames(block);
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(block, count - done);
        const std::span<StereoFrame> part(frames.data(), n);
        fill_frames(o, frequency, part, bend);
        for (const StereoFrame& frame : part) {
            if (bits(frame.x) != bits(frame.y)) {
                ADD_FAILURE() << "frame " << samples.size() << ": left " << describe(frame.x) << ", right "
                              << describe(frame.y);
            }
            samples.push_back(frame.x);
        }
        done += n;
    }
    return samples;
}

inline void expect_same_bits(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (bits(actual[i]) != bits(expected[i])) {
            ADD_FAILURE() << "frame " << i << " is " << describe(actual[i]) << ", expected " << describe(expected[i]);
            return;
        }
    }
}

}  // namespace osc::core_test
