// A playback's mixing as the audio thread runs it, with no engine: each
// block is the next block of a fresh oscillator at the mix rate given the
// settings of the moment, whatever the block sizes; a start begins a fresh
// voice; a stopped playback is silent; a block whose scaled frequency is no
// finite float is silent and keeps the phase.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "mix.h"

namespace osc::godot4 {
namespace {

constexpr float mix_rate = 44100.0f;

bool same_bits(const std::vector<AudioFrame>& got, const std::vector<StereoFrame>& expected) {
    return got.size() == expected.size() &&
           std::memcmp(got.data(), expected.data(), got.size() * sizeof(AudioFrame)) == 0;
}

struct Fixture {
    std::shared_ptr<StreamSettings> settings = std::make_shared<StreamSettings>();
    PlaybackVoice voice{settings, mix_rate};
    Osc model = [] {
        Osc o;
        o.set_sample_rate(mix_rate);
        return o;
    }();

    std::vector<AudioFrame> mix(double rate_scale, std::int64_t count, std::int64_t* written = nullptr) {
        std::vector<AudioFrame> buffer(static_cast<std::size_t>(count), AudioFrame{9.0f, 9.0f});
        const std::int64_t n = voice.mix(buffer.data(), rate_scale, count);
        if (written != nullptr) *written = n;
        return buffer;
    }
    // The model's next block for the settings of the moment.
    std::vector<StereoFrame> expected(double rate_scale, std::int64_t count) {
        model.waveform = static_cast<Waveform>(settings->shape.load());
        model.set_mode(static_cast<Mode>(settings->mode.load()));
        const double scaled = settings->frequency.load() * rate_scale;
        if (!std::isfinite(static_cast<float>(scaled))) return std::vector<StereoFrame>(static_cast<std::size_t>(count));
        return frames(model, static_cast<float>(scaled), static_cast<std::int32_t>(count),
                      static_cast<float>(settings->bend_factor.load()));
    }
};

TEST(PlaybackVoice, SilentAndReportingNothingUntilStartedAndOnceStopped) {
    Fixture f;
    std::int64_t written = -1;
    EXPECT_TRUE(same_bits(f.mix(1.0, 64, &written), std::vector<StereoFrame>(64)));
    EXPECT_EQ(written, 0);
    EXPECT_FALSE(f.voice.is_playing());
    f.voice.start();
    EXPECT_TRUE(f.voice.is_playing());
    EXPECT_TRUE(same_bits(f.mix(1.0, 64, &written), f.expected(1.0, 64)));
    EXPECT_EQ(written, 64);
    f.voice.stop();
    EXPECT_TRUE(same_bits(f.mix(1.0, 64, &written), std::vector<StereoFrame>(64)));
    EXPECT_EQ(written, 0);
    // Nothing to mix into, or nothing asked: nothing written.
    EXPECT_EQ(f.voice.mix(nullptr, 1.0, 64), 0);
    f.voice.start();
    EXPECT_EQ(f.voice.mix(nullptr, 1.0, 0), 0);
}

TEST(PlaybackVoice, BlocksOfAnySizeAreTheNextBlocksOfTheModelWithTheSettingsOfTheMoment) {
    struct Block {
        std::int64_t count;
        double rate_scale;
        int shape;  // -1: as it was
        double frequency;
        double bend_factor;
        Mode mode = Mode::Cycle;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Block blocks[] = {
        {512, 1.0, -1, 440.0, 0.25},    {1, 1.0, 2, 440.0, 0.25},      {7, 0.5, -1, 1000.0, 0.9},
        {1000, 2.0, 1, 220.0, 0.75},    {3, 1.0, 3, -220.0, 1.5},      {256, 1.0, -1, 1e36, 0.25},
        {100, 1e36, -1, 440.0, 0.25},   {64, 1.0, -1, nan, 0.25},      {4096, 1.25, 0, 330.0, nan},
        {2, 1.0, -1, 0.0, 0.25},        {300, 1.0, -1, 440.0, 0.25, Mode::Step}, {5, 2.0, 3, 220.0, 0.75, Mode::Step},
        {64, 1e36, -1, 440.0, 0.25, Mode::Step}, {77, 1.0, 2, 330.0, 0.5},
    };
    Fixture f;
    f.voice.start();
    std::int64_t position = 0;
    for (const Block& b : blocks) {
        SCOPED_TRACE(std::to_string(b.count) + " frames at " + std::to_string(b.frequency) + " Hz x " +
                     std::to_string(b.rate_scale));
        if (b.shape >= 0) f.settings->shape.store(b.shape);
        f.settings->frequency.store(b.frequency);
        f.settings->bend_factor.store(b.bend_factor);
        f.settings->mode.store(static_cast<std::int32_t>(b.mode));
        const std::vector<AudioFrame> got = f.mix(b.rate_scale, b.count);
        EXPECT_TRUE(same_bits(got, f.expected(b.rate_scale, b.count)));
        for (const AudioFrame& frame : got) ASSERT_FALSE(std::isnan(frame.left) || std::isnan(frame.right));
        position += b.count;
        EXPECT_EQ(f.voice.position(), static_cast<double>(position) / mix_rate);
    }
}

TEST(PlaybackVoice, AStartBeginsAFreshVoiceAtPhaseZeroAndPositionZero) {
    Fixture f;
    f.voice.start();
    f.mix(1.0, 300);
    f.voice.start();
    f.model = Osc{};
    f.model.set_sample_rate(mix_rate);
    EXPECT_TRUE(same_bits(f.mix(1.0, 64), f.expected(1.0, 64)));
    EXPECT_EQ(f.voice.position(), 64.0 / mix_rate);
}

}  // namespace
}  // namespace osc::godot4
