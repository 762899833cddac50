// The builds of the chunk loops (vector_path.h): the baseline and, on
// x86-64, AVX2 make the same frames bit for bit. Each case plays one long
// script of calls, the same through each path: every shape (the noise in
// each colour) in both modes at several rates, blocks of lengths around the chunk's 16 and far from it,
// the pitch and the bend changing from call to call, parts with ramps of
// level, and the cycle mode's gliding parts (sweeps); the frames and the
// oscillator's state after every call are compared.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "rendering.h"
#include "vector_path.h"

namespace osc::core_test {
namespace {

// A path made the core's for one scope, and the path before it put back.
class PathScope {
public:
    explicit PathScope(VectorPath path) : before_(vector_path()), taken_(use_vector_path(path)) {}
    ~PathScope() { use_vector_path(before_); }
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;
    bool taken() const { return taken_; }

private:
    VectorPath before_;
    bool taken_;
};

// A small generator of the script's choices, the same sequence everywhere.
struct Draw {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::uint32_t>(state >> 32);
    }
    template <class T, std::size_t N>
    const T& pick(const T (&from)[N]) {
        return from[next() % N];
    }
};

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();
const float frequencies[] = {440.0f, 220.0f, 27.5f, 1000.5f, 12345.6f, 0.001f, 0.0f,   -440.0f, -3.0f,
                             23999.0f, 24000.0f, 47999.0f, 48000.0f, 96000.7f, 1e30f, inf, nan};
const float bends[] = {0.5f, 0.25f, 0.75f, 0.9f, 0.01f, 0.0f, 1.0f, 0x1p-130f, -1.0f, 2.0f, nan};
// Around one chunk, two and many, and none.
const std::size_t lengths[] = {0, 1, 2, 3, 7, 15, 16, 17, 31, 32, 33, 47, 64, 100, 255, 256, 257, 511, 512, 513, 1000, 4096};
const Level levels[] = {Level{}, Level{0, 1, 1.0f / 300.0f}, Level{300, -1, 1.0f / 300.0f},
                        Level{5, 3, 1.0f / 400.0f}, Level{1000, -7, 1e-3f}, Level{-50, 2, 0.01f}};
const std::int32_t glides[] = {0, 1, -1, 1000, -1000, 123456, -7654321, 1 << 30, -(1 << 30)};

// The frames of every call, and the oscillator's state after each, as one
// run of numbers.
struct Recording {
    std::vector<std::uint64_t> frames;
    std::vector<std::uint32_t> states;
    std::vector<std::string> calls;
};

void keep(Recording& r, const Osc& o, std::span<const StereoFrame> block, std::string call) {
    for (const StereoFrame& frame : block) r.frames.push_back(test_support::bits(frame));
    r.states.insert(r.states.end(), {test_support::bits(o.phase), o.cycle_phase, o.noise_state, o.noise_clock,
                                     static_cast<std::uint32_t>(o.mode), test_support::bits(o.noise_walk),
                                     static_cast<std::uint32_t>(o.noise_walking)});
    r.calls.push_back(std::move(call));
}

// The script for `shape` in `mode` at `rate`, played on the path the core
// has now; band-limited (Osc::band_limited) if asked, but for every
// seventh call, so that it starts afresh as well.
Recording play(Waveform shape, Mode mode, float rate, std::uint64_t seed, NoiseColor color = NoiseColor::White,
               bool band_limited = false) {
    Osc o;
    o.set_sample_rate(rate);
    o.waveform = shape;
    o.noise_color = color;
    o.set_mode(mode);
    o.seed_noise(static_cast<std::uint32_t>(seed));
    o.cycle_phase = 0x9abcdef0u;
    Draw draw{seed};
    Recording r;
    std::vector<StereoFrame> block;
    for (int call = 0; call < 120; ++call) {
        const std::size_t length = draw.pick(lengths);
        const float bend = draw.pick(bends);
        block.assign(length, StereoFrame{7.0f, -7.0f});
        o.band_limited = band_limited && call % 7 != 3;
        std::ostringstream what;
        what << "call " << call << ": " << length << " frames, bend " << bend;
        switch (draw.next() % 3) {
        case 0: {
            const float frequency = draw.pick(frequencies);
            what << ", fill_frames at " << frequency;
            fill_frames(o, frequency, block, bend);
            break;
        }
        case 1: {
            std::vector<Part> parts;
            std::size_t left = length;
            for (int i = 0, n = 1 + static_cast<int>(draw.next() % 4); i < n; ++i) {
                const auto frames = static_cast<std::uint32_t>(i + 1 == n ? left : draw.next() % (left + 1));
                parts.push_back(Part{draw.pick(frequencies), frames, draw.pick(levels)});
                left -= frames;
            }
            what << ", " << parts.size() << " parts";
            fill_frames(o, parts, block, bend);
            break;
        }
        default: {
            std::vector<CyclePart> parts;
            std::size_t left = length;
            for (int i = 0, n = 1 + static_cast<int>(draw.next() % 3); i < n; ++i) {
                const auto frames = static_cast<std::uint32_t>(i + 1 == n ? left : draw.next() % (left + 1));
                parts.push_back(CyclePart{draw.next(), draw.pick(glides), frames, draw.pick(levels)});
                left -= frames;
            }
            what << ", " << parts.size() << " gliding parts";
            fill_cycle_frames(o, parts, block, bend);
            break;
        }
        }
        keep(r, o, block, what.str());
    }
    return r;
}

::testing::AssertionResult same(const Recording& got, const Recording& want) {
    if (got.frames.size() != want.frames.size() || got.states.size() != want.states.size()) {
        return ::testing::AssertionFailure() << "the recordings differ in length";
    }
    constexpr std::size_t per_state = 5;
    // Where each call's frames end, so that a difference names its call.
    std::vector<std::size_t> ends;
    std::size_t at = 0;
    for (const std::string& call : want.calls) {
        at += std::stoull(call.substr(call.find(": ") + 2));
        ends.push_back(at);
    }
    std::size_t call = 0;
    for (std::size_t frame = 0; frame < want.frames.size(); ++frame) {
        while (frame >= ends[call]) ++call;
        if (got.frames[frame] != want.frames[frame]) {
            const auto half = [](std::uint64_t f, int shift) {
                return test_support::describe(std::bit_cast<float>(static_cast<std::uint32_t>(f >> shift)));
            };
            return ::testing::AssertionFailure()
                   << want.calls[call] << ": frame " << frame - (call > 0 ? ends[call - 1] : 0) << " is ("
                   << half(got.frames[frame], 0) << ", " << half(got.frames[frame], 32) << "), not ("
                   << half(want.frames[frame], 0) << ", " << half(want.frames[frame], 32) << ")";
        }
    }
    for (std::size_t i = 0; i < want.states.size(); ++i) {
        if (got.states[i] != want.states[i]) {
            return ::testing::AssertionFailure() << want.calls[i / per_state] << ": the state after it differs (field "
                                                 << i % per_state << ": " << got.states[i] << ", not "
                                                 << want.states[i] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

#if defined(__x86_64__)
// Whether the CI's machine says it has AVX2: the flags of /proc/cpuinfo
// (Linux) name it. Where the file cannot be read, nothing is known.
bool listed_in_cpuinfo(const char* flag) {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::string word;
        while (words >> word) {
            if (word == flag) return true;
        }
        return false;
    }
    return false;
}

bool on_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}
#endif

TEST(VectorPath, TheBaselineAndAvx2MakeTheSameFramesAndStates) {
    if (!vector_path_supported(VectorPath::Avx2)) {
#if defined(__x86_64__)
        if (on_ci() && listed_in_cpuinfo("avx2")) {
            FAIL() << "/proc/cpuinfo lists avx2, but the core does not take its AVX2 path";
        }
        GTEST_SKIP() << "this processor has no AVX2 (or the system does not save its registers): only the "
                        "baseline path runs here, and there is nothing to compare it with";
#else
        GTEST_SKIP() << "no AVX2 build on this target: the baseline path is the only one";
#endif
    }
    const Waveform shapes[] = {Waveform::Sine, Waveform::Square, Waveform::Triangle, Waveform::Sawtooth,
                               Waveform::Noise};
    std::uint64_t seed = 1;
    for (const Waveform shape : shapes) {
      for (const NoiseColor color : {NoiseColor::White, NoiseColor::Pink, NoiseColor::Brown}) {
        // The noise in each colour; a tone has none.
        if (shape != Waveform::Noise && color != NoiseColor::White) continue;
        for (const Mode mode : {Mode::Step, Mode::Cycle}) {
            for (const float rate : {48000.0f, 44100.0f, 8000.0f, 0.0f}) {
                SCOPED_TRACE("shape " + std::to_string(static_cast<int>(shape)) + ", colour " +
                             std::to_string(static_cast<int>(color)) + ", mode " +
                             std::to_string(static_cast<int>(mode)) + ", rate " + std::to_string(rate));
                Recording baseline;
                Recording wide;
                {
                    const PathScope path(VectorPath::Baseline);
                    ASSERT_TRUE(path.taken());
                    ASSERT_EQ(vector_path(), VectorPath::Baseline);
                    baseline = play(shape, mode, rate, seed, color);
                }
                {
                    const PathScope path(VectorPath::Avx2);
                    ASSERT_TRUE(path.taken());
                    ASSERT_EQ(vector_path(), VectorPath::Avx2);
                    wide = play(shape, mode, rate, seed, color);
                }
                EXPECT_TRUE(same(wide, baseline));
                ++seed;
            }
        }
      }
    }
}

// The band-limited cycle mode's correction is built once for every path;
// the naive frames it starts from come from each path's chunk loops.
TEST(VectorPath, TheBandLimitedCycleModeMakesTheSameFramesOnEachPath) {
    if (!vector_path_supported(VectorPath::Avx2)) GTEST_SKIP() << "only the baseline path runs here";
    std::uint64_t seed = 100;
    for (const Waveform shape : {Waveform::Sine, Waveform::Square, Waveform::Triangle, Waveform::Sawtooth}) {
        for (const float rate : {48000.0f, 44100.0f}) {
            SCOPED_TRACE("shape " + std::to_string(static_cast<int>(shape)) + ", rate " + std::to_string(rate));
            Recording baseline;
            Recording wide;
            {
                const PathScope path(VectorPath::Baseline);
                baseline = play(shape, Mode::Cycle, rate, seed, NoiseColor::White, true);
            }
            {
                const PathScope path(VectorPath::Avx2);
                wide = play(shape, Mode::Cycle, rate, seed, NoiseColor::White, true);
            }
            EXPECT_TRUE(same(wide, baseline));
            ++seed;
        }
    }
}

TEST(VectorPath, TheCoreTakesTheWidestPathTheProcessorRuns) {
    // What the core chose by itself, unless the test program was told to
    // take a path (OSC_TEST_VECTOR_PATH, vector_path_choice.cpp).
    const VectorPath chosen = vector_path();
    const PathScope restore(chosen);
    if (const char* told = std::getenv("OSC_TEST_VECTOR_PATH")) {
        EXPECT_STREQ(vector_path_name(chosen), told);
    } else {
        EXPECT_EQ(chosen, vector_path_supported(VectorPath::Avx2) ? VectorPath::Avx2 : VectorPath::Baseline);
    }
    // The run's own expectation: under an emulated processor without AVX2,
    // the baseline.
    if (const char* expected = std::getenv("OSC_TEST_EXPECT_VECTOR_PATH")) {
        EXPECT_STREQ(vector_path_name(chosen), expected);
    }
    EXPECT_TRUE(vector_path_supported(VectorPath::Baseline));
    EXPECT_STREQ(vector_path_name(VectorPath::Avx2), "avx2");
#if defined(__x86_64__)
    EXPECT_STREQ(vector_path_name(VectorPath::Baseline), "sse2");
#elif defined(__aarch64__)
    EXPECT_STREQ(vector_path_name(VectorPath::Baseline), "neon");
    EXPECT_FALSE(vector_path_supported(VectorPath::Avx2));
#endif
    // A path the processor cannot run is refused, the one in use kept.
    if (!vector_path_supported(VectorPath::Avx2)) {
        ASSERT_TRUE(use_vector_path(VectorPath::Baseline));
        EXPECT_FALSE(use_vector_path(VectorPath::Avx2));
        EXPECT_EQ(vector_path(), VectorPath::Baseline);
    }
}

}  // namespace
}  // namespace osc::core_test
