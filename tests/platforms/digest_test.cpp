// The same sound on every target: a grid of cases (shapes x sample rates x
// frequencies x bend factors x block sizes) played through the built
// library and the stand-in engine, hashed per case and per shape, and
// compared with tests/platforms/digests.txt, which says which targets share
// which digest: square, triangle and sawtooth all three; the sine x86-64 and
// arm64 Linux (glibc's sinf), Windows its own (mingw's sinf).
//
// NaN frames count as one value: x86-64 makes 0xffc00000 where arm64 makes
// 0x7fc00000, and the engine plays both as silence. The cases and the sine
// frames are written to OSC_DIGEST_OUTPUT for compare_digests.py, which sets
// the targets side by side.
//
// The cycle mode, which the Godot 3 library does not have, is played through
// the core itself, on a grid of its own; its digests (cycle-sine and so on)
// are the same on all three targets, the sine included: it is a polynomial
// of the core's, no C library's. So is the noise's, played through the core
// on a grid of seeds, modes and frequencies of its own: integer arithmetic
// and exact conversions only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "bits.h"
#include "oscillator.h"
#include "scenario.h"

namespace osc::binding_test {
namespace {

using test_support::bits;

constexpr const char* shapes[] = {"sine", "square", "triangle", "sawtooth"};
constexpr double rates[] = {8000.0, 44100.0, 48000.0, 96000.0};
const double frequencies[] = {0.0, 27.5, 440.0, 1234.5678, 15000.0, -330.0,
                              std::numeric_limits<double>::quiet_NaN()};
constexpr double bends[] = {0.0, 0.25, 0.5, 0.75, 0.9, 1.0, 1.5};
// Each case is this many frames, asked for in blocks of each size.
constexpr int frames_per_case = 1024;
constexpr int block_sizes[] = {7, 128, 1024};

std::uint32_t canonical_bits(float value) {
    return std::isnan(value) ? 0x7fc00000u : bits(value);
}

struct Fnv1a {
    std::uint64_t value = 0xcbf29ce484222325ull;
    void add(std::uint64_t word, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            value ^= (word >> (8 * i)) & 0xff;
            value *= 0x100000001b3ull;
        }
    }
};

std::string hex(std::uint64_t value) {
    std::ostringstream out;
    out << std::hex;
    out.width(16);
    out.fill('0');
    out << value;
    return out.str();
}

// One case played through the core: `o` for frames_per_case frames in
// blocks of `block`, the bits of every frame hashed; a frame outside
// [-bound, bound], NaN, or with left and right apart counted in `outside`.
Fnv1a core_case(Osc o, float frequency, float bend, int block, int& outside, float bound = 1.0f) {
    std::vector<StereoFrame> frames(static_cast<std::size_t>(block));
    Fnv1a digest;
    for (int done = 0; done < frames_per_case; done += block) {
        const auto count = static_cast<std::size_t>(std::min(block, frames_per_case - done));
        const std::span<StereoFrame> part(frames.data(), count);
        fill_frames(o, frequency, part, bend);
        for (const StereoFrame& frame : part) {
            if (!(frame.x >= -bound && frame.x <= bound) || frame.y != frame.x) ++outside;
            digest.add(bits(frame.x), 4);
            digest.add(bits(frame.y), 4);
        }
    }
    return digest;
}

// The digests tests/platforms/digests.txt gives this target, by shape.
std::map<std::string, std::string> expected_digests() {
    std::ifstream in(std::string(OSC_SOURCE_DIR) + "/tests/platforms/digests.txt");
    std::map<std::string, std::string> digests;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string shape, word, digest;
        words >> shape;
        bool ours = false;
        while (words >> word) {
            if (word == OSC_TARGET) ours = true;
            digest = word;
        }
        if (ours) digests[shape] = digest;
    }
    return digests;
}

TEST(Digest, TheGridSoundsAsOnEveryTarget) {
    Scenario s;
    s.load();
    namespace fs = std::filesystem;
    const fs::path output = OSC_DIGEST_OUTPUT;
    fs::create_directories(output);
    std::ofstream cases(output / "cases.txt");
    std::ofstream sine(output / "sine.f32", std::ios::binary);
    cases << "# shape rate frequency bend block digest\n";

    std::map<std::string, std::string> digests;
    int mismatched_channels = 0;
    for (const char* shape : shapes) {
        Fnv1a shape_digest;
        for (const double rate : rates) {
            for (const double frequency : frequencies) {
                for (const double bend : bends) {
                    for (const int block : block_sizes) {
                        Instance node(s.engine);
                        node.call(shape);
                        node.call("set_sample_rate", {s.engine.real(rate)});
                        Fnv1a digest;
                        for (int done = 0; done < frames_per_case; done += block) {
                            const int count = std::min(block, frames_per_case - done);
                            const Outcome outcome = node.call(
                                "frames", {s.engine.real(frequency), s.engine.integer(count), s.engine.real(bend)});
                            ASSERT_EQ(outcome.frames.size(), static_cast<std::size_t>(count));
                            for (const godot_vector2& frame : outcome.frames) {
                                const std::uint32_t left = canonical_bits(frame.x);
                                const std::uint32_t right = canonical_bits(frame.y);
                                if (left != right) ++mismatched_channels;
                                digest.add(left, 4);
                                digest.add(right, 4);
                                if (std::string_view(shape) == "sine") {
                                    sine.write(reinterpret_cast<const char*>(&left), 4);
                                }
                            }
                        }
                        s.engine.clear_log();
                        shape_digest.add(digest.value, 8);
                        cases << shape << ' ' << rate << ' ' << frequency << ' ' << bend << ' ' << block
                              << ' ' << hex(digest.value) << '\n';
                    }
                }
            }
        }
        digests[shape] = hex(shape_digest.value);
    }
    EXPECT_EQ(mismatched_channels, 0) << "frames whose left and right differ";
    EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});

    std::ofstream found_digests(output / "digests.txt");
    found_digests << "target " OSC_TARGET "\n";
    const auto expected = expected_digests();
    for (const char* shape : shapes) {
        found_digests << shape << ' ' << digests[shape] << '\n';
        const auto found = expected.find(shape);
        if (found == expected.end()) {
            ADD_FAILURE() << "tests/platforms/digests.txt has no " << shape << " for " OSC_TARGET
                          << "; this build's is " << digests[shape];
        } else {
            EXPECT_EQ(digests[shape], found->second) << shape << " on " OSC_TARGET;
        }
    }
}

// The cycle mode's grid: the four shapes at bend factors across and beyond
// [0, 1], frequencies up to above the rate and backwards, each case from
// phase 0 in blocks of each size; and the same band-limited
// (band-limited-sine and so on), whose frames may pass full scale by the
// kernel's ripple.
TEST(Digest, TheCycleModeGridSoundsAsOnEveryTarget) {
    constexpr Waveform cycle_shapes[] = {Waveform::Sine, Waveform::Square, Waveform::Triangle,
                                         Waveform::Sawtooth};
    constexpr float cycle_rates[] = {8000.0f, 44100.0f, 48000.0f, 96000.0f};
    const float cycle_frequencies[] = {0.0f,    27.5f,  440.0f,   1234.5678f, 15000.0f,
                                       -330.0f, 50000.0f, std::numeric_limits<float>::quiet_NaN()};
    const float cycle_bends[] = {-0.5f, 0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f,
                                 std::numeric_limits<float>::quiet_NaN()};
    namespace fs = std::filesystem;
    const fs::path output = OSC_DIGEST_OUTPUT;
    fs::create_directories(output);
    std::ofstream cases(output / "cycle-cases.txt");
    cases << "# shape rate frequency bend block digest\n";

    std::map<std::string, std::string> digests;
    int outside = 0;
    for (const bool band_limited : {false, true}) {
    const std::string prefix = band_limited ? "band-limited-" : "cycle-";
    for (std::size_t s = 0; s < std::size(cycle_shapes); ++s) {
        Fnv1a shape_digest;
        for (const float rate : cycle_rates) {
            for (const float frequency : cycle_frequencies) {
                for (const float bend : cycle_bends) {
                    for (const int block : block_sizes) {
                        Osc o;
                        o.waveform = cycle_shapes[s];
                        o.set_sample_rate(rate);
                        o.set_mode(Mode::Cycle);
                        o.band_limited = band_limited;
                        const Fnv1a digest =
                            core_case(o, frequency, bend, block, outside, band_limited ? 1.6f : 1.0f);
                        shape_digest.add(digest.value, 8);
                        cases << prefix << shapes[s] << ' ' << rate << ' ' << frequency << ' '
                              << bend << ' ' << block << ' ' << hex(digest.value) << '\n';
                    }
                }
            }
        }
        digests[prefix + shapes[s]] = hex(shape_digest.value);
    }
    }
    EXPECT_EQ(outside, 0) << "frames outside full scale (band-limited: 1.6), NaN, or with left and right apart";

    std::ofstream found_digests(output / "cycle-digests.txt");
    found_digests << "target " OSC_TARGET "\n";
    const auto expected = expected_digests();
    for (const char* prefix : {"cycle-", "band-limited-"})
    for (const char* name : shapes) {
        const std::string shape = std::string(prefix) + name;
        const std::string& digest = digests[shape];
        found_digests << shape << ' ' << digest << '\n';
        const auto found = expected.find(shape);
        if (found == expected.end()) {
            ADD_FAILURE() << "tests/platforms/digests.txt has no " << shape << " for " OSC_TARGET
                          << "; this build's is " << digest;
        } else {
            EXPECT_EQ(digest, found->second) << shape << " on " OSC_TARGET;
        }
    }
}

// The noise's grid: seeds, colours, both modes, frequencies from a held
// value to every frame a new one and beyond, rates, and two bend factors,
// which must change nothing; each case from its seed in blocks of each size.
TEST(Digest, TheNoiseGridSoundsAsOnEveryTarget) {
    constexpr std::uint32_t seeds[] = {0u, 1u, 0xDEADBEEFu};
    constexpr Mode noise_modes[] = {Mode::Step, Mode::Cycle};
    constexpr float noise_rates[] = {8000.0f, 44100.0f, 48000.0f, 96000.0f};
    const float noise_frequencies[] = {0.0f,     27.5f,    440.0f,   1234.5678f, 15000.0f,
                                       24000.0f, -330.0f, 50000.0f, std::numeric_limits<float>::quiet_NaN()};
    constexpr float noise_bends[] = {0.5f, 0.9f};
    namespace fs = std::filesystem;
    const fs::path output = OSC_DIGEST_OUTPUT;
    fs::create_directories(output);
    std::ofstream cases(output / "noise-cases.txt");
    cases << "# seed colour mode rate frequency bend block digest\n";

    Fnv1a noise_digest;
    int outside = 0;
    for (const std::uint32_t seed : seeds) {
      for (const NoiseColor color : {NoiseColor::White, NoiseColor::Pink, NoiseColor::Brown}) {
        for (const Mode mode : noise_modes) {
            for (const float rate : noise_rates) {
                for (const float frequency : noise_frequencies) {
                    for (const float bend : noise_bends) {
                        for (const int block : block_sizes) {
                            Osc o;
                            o.noise();
                            o.set_sample_rate(rate);
                            o.set_mode(mode);
                            o.seed_noise(seed);
                            o.noise_color = color;
                            const Fnv1a digest = core_case(o, frequency, bend, block, outside);
                            noise_digest.add(digest.value, 8);
                            cases << "noise " << seed << ' ' << static_cast<int>(color) << ' '
                                  << (mode == Mode::Step ? "step" : "cycle") << ' '
                                  << rate << ' ' << frequency << ' ' << bend << ' ' << block << ' '
                                  << hex(digest.value) << '\n';
                        }
                    }
                }
            }
        }
      }
    }
    EXPECT_EQ(outside, 0) << "frames outside [-1, 1], NaN, or with left and right apart";

    const std::string digest = hex(noise_digest.value);
    std::ofstream(output / "noise-digests.txt") << "target " OSC_TARGET "\n"
                                                << "noise " << digest << '\n';
    const auto expected = expected_digests();
    const auto found = expected.find("noise");
    if (found == expected.end()) {
        ADD_FAILURE() << "tests/platforms/digests.txt has no noise for " OSC_TARGET "; this build's is " << digest;
    } else {
        EXPECT_EQ(digest, found->second) << "noise on " OSC_TARGET;
    }
}

}  // namespace
}  // namespace osc::binding_test
