// What the tests of both built libraries check the same way: frames bit
// for bit against the core's, and the source line that carries a marker.
// OSC_SOURCE_DIR, the repository, is defined by each test target.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bits.h"
#include "oscillator.h"

namespace osc::test_support {

// Two floats the same bit for bit, or both NaN.
inline bool same_float(float a, float b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return bits(a) == bits(b);
}

// Whether an engine array (of any record with floats x and y) holds exactly
// the frames of a block.
template <class Frame>
::testing::AssertionResult same_frames(const std::vector<Frame>& got,
                                       const std::vector<StereoFrame>& want) {
    if (got.size() != want.size()) {
        return ::testing::AssertionFailure()
               << got.size() << " frames where " << want.size() << " were due";
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (!same_float(got[i].x, want[i].x) || !same_float(got[i].y, want[i].y)) {
            return ::testing::AssertionFailure()
                   << "frame " << i << " is (" << got[i].x << ", " << got[i].y << "), not ("
                   << want[i].x << ", " << want[i].y << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// The number of the only line of a file of the repository that holds
// `needle`; 0 if none or several do.
inline int line_holding(std::string_view file, std::string_view needle) {
    std::ifstream in(std::string(OSC_SOURCE_DIR) + "/" + std::string(file));
    std::string text;
    int found = 0;
    for (int n = 1; std::getline(in, text); ++n) {
        if (text.find(needle) != std::string::npos) {
            if (found != 0) return 0;
            found = n;
        }
    }
    return found;
}

}  // namespace osc::test_support
