// Floats and frames by their bit patterns, as the tests compare them: a
// float's bits and its text, a frame's bits as one key, and whether two
// runs of frames hold the same bits frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace osc::test_support {

inline std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// A frame (any record with floats x and y) as one number: the left
// channel's bits low, the right's high.
template <class Frame>
    requires requires(const Frame& f) {
        { f.x } -> std::convertible_to<float>;
        { f.y } -> std::convertible_to<float>;
    }
std::uint64_t bits(const Frame& frame) {
    return std::uint64_t{bits(frame.y)} << 32 | bits(frame.x);
}

// A float as a failure shows it: its value to nine digits, in hex, and its
// bits.
inline std::string describe(float v) {
    std::ostringstream out;
    out << std::setprecision(9) << v << " (" << std::hexfloat << v << ", bits 0x" << std::hex << bits(v) << ")";
    return out.str();
}

// Whether two runs of frames (of any records with floats x and y, such as
// the core's StereoFrame and an engine's Vector2) are as long and the same
// bit for bit, frame by frame; a NaN equals only a NaN of the same bits.
template <class Got, class Want>
::testing::AssertionResult same_bits(const std::vector<Got>& got, const std::vector<Want>& want) {
    if (got.size() != want.size()) {
        return ::testing::AssertionFailure() << got.size() << " frames where " << want.size() << " were due";
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (bits(got[i]) != bits(want[i])) {
            return ::testing::AssertionFailure()
                   << "frame " << i << " is (" << describe(got[i].x) << ", " << describe(got[i].y) << "), not ("
                   << describe(want[i].x) << ", " << describe(want[i].y) << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace osc::test_support
