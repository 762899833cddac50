// The cycle mode reaches a change between blocks smoothly, measured from a
// playback's frames: a tween of the frequency moves the pitch by less than
// a cent a frame; a change of shape or mode crossfades, a change of bend
// factor moves in steps, each leaving no step larger than the sounds' own
// and the fade's; a note of no release ends with the shortest ramp. Where
// the settings hold, the frames are those they always were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bits.h"
#include "frame_steps.h"
#include "live.h"

namespace osc::voice {
namespace {

using test_support::same_bits;

struct Playing {
    explicit Playing(float rate = 48000.0f) : mix_rate(rate), playback(settings, rate) { playback.start(); }
    float mix_rate;
    std::shared_ptr<LiveSettings> settings = std::make_shared<LiveSettings>();
    LivePlayback playback;
    std::vector<StereoFrame> frames;

    // The next blocks of `block` frames, up to `until` frames in all.
    void mix_until(std::size_t until, std::size_t block = 512) {
        while (frames.size() < until) {
            std::vector<StereoFrame> next(std::min(block, until - frames.size()));
            playback.mix(std::span(next), 1.0);
            frames.insert(frames.end(), next.begin(), next.end());
        }
    }
};

using frame_steps::cents_at;
using frame_steps::largest_step;
using frame_steps::step_at;

// ------------------------------------------------------------------ glides

TEST(Glides, ATweenOfTheFrequencyMovesThePitchByLessThanACentAFrame) {
    // 220 to 880 Hz over 2 s, linear in Hz, set 60 times a second while
    // the mix takes blocks of its own size; and the note's own sweep and
    // vibrato beneath it.
    const struct {
        float rate;
        std::size_t block;
        double sweep, vibrato_depth;
    } cases[] = {
        {48000.0f, 512, 0.0, 0.0}, {44100.0f, 512, 0.0, 0.0}, {48000.0f, 64, 0.0, 0.0},
        {48000.0f, 1024, 0.0, 0.0}, {48000.0f, 333, 0.0, 0.0}, {48000.0f, 512, 0.5, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, blocks of " + std::to_string(c.block) + ", sweep " +
                     std::to_string(c.sweep));
        Playing p(c.rate);
        p.settings->set<Setting::shape>(Waveform::Sawtooth);
        p.settings->set<Setting::frequency>(220.0);
        p.settings->set<Setting::sweep>(c.sweep);
        p.settings->set<Setting::vibrato_rate>(c.vibrato_depth > 0.0 ? 5.0 : 0.0);
        p.settings->set<Setting::vibrato_depth>(c.vibrato_depth);
        const auto tick = static_cast<std::size_t>(c.rate / 60.0f);
        p.mix_until(10 * tick, c.block);
        for (int t = 1; t <= 120; ++t) {
            p.settings->set<Setting::frequency>(220.0 + 660.0 * t / 120.0);
            p.mix_until((10 + static_cast<std::size_t>(t)) * tick, c.block);
        }
        p.mix_until(140 * tick, c.block);
        double most = 0.0;
        for (std::size_t n = 10 * tick; n + 1 < p.frames.size(); ++n) most = std::max(most, std::fabs(cents_at(p.frames, n)));
        EXPECT_LT(most, 1.0);
        if (c.sweep == 0.0) {
            EXPECT_NEAR(step_at(p.frames, p.frames.size() - 2) * c.rate, 880.0, 0.01) << "the tween's end reached";
        }
    }
}

TEST(Glides, AJumpIsReachedByTheBlocksEndAndTheBlocksAfterAreAsEver) {
    // A jump glides across the block it comes in, and from the next on the
    // pitch is the new one's and the frames are the same whatever the
    // blocks, as they always were while the settings hold.
    const auto play = [](std::size_t later_block) {
        Playing p;
        p.settings->set<Setting::shape>(Waveform::Sawtooth);
        p.mix_until(1024);
        p.settings->set<Setting::frequency>(660.0);
        p.mix_until(1536);
        p.mix_until(1536 + 3000, later_block);
        return p.frames;
    };
    const std::vector<StereoFrame> frames = play(512);
    for (const std::size_t block : {1u, 7u, 100u, 4096u}) EXPECT_TRUE(same_bits(play(block), frames)) << block;
    // Within the block, every step between the two pitches, moving one way
    // (to within what a float sample near full scale tells of its phase,
    // 6e-8 of a cycle, 0.003 Hz).
    for (std::size_t n = 1024; n < 1535; ++n) {
        ASSERT_GE(step_at(frames, n) * 48000.0, 440.0 - 5e-3) << n;
        ASSERT_LE(step_at(frames, n) * 48000.0, 660.0 + 5e-3) << n;
        ASSERT_GE(step_at(frames, n + 1), step_at(frames, n) - 2e-7) << n;
    }
    for (std::size_t n = 1536; n + 1 < frames.size(); ++n) ASSERT_NEAR(step_at(frames, n) * 48000.0, 660.0, 5e-3) << n;
}

// ------------------------------------------------------------- crossfades

TEST(Crossfades, AChangeOfShapeOrModeLeavesNoStepBeyondTheSoundsOwnAndTheFades) {
    // Frame j of the fade mixes the two voices by (F - j) / (F + 1) and
    // (j + 1) / (F + 1): from frame to frame the mix moves by no more than
    // the larger of their own steps plus 1 / (F + 1) of their difference
    // (at most 2).
    const struct {
        Waveform from_shape;
        Mode from_mode;
        Waveform to_shape;
        Mode to_mode;
        double jump_without;  // the step a cut from one to the other makes here, at least
    } cases[] = {
        {Waveform::Sine, Mode::Cycle, Waveform::Triangle, Mode::Cycle, 1.0},
        {Waveform::Triangle, Mode::Cycle, Waveform::Sine, Mode::Cycle, 1.0},
        {Waveform::Sine, Mode::Cycle, Waveform::Sawtooth, Mode::Cycle, 0.0},
        {Waveform::Triangle, Mode::Cycle, Waveform::Triangle, Mode::Step, 0.0},
        {Waveform::Sine, Mode::Step, Waveform::Sine, Mode::Cycle, 0.0},
        {Waveform::Noise, Mode::Cycle, Waveform::Sine, Mode::Cycle, 0.0},
    };
    const std::size_t at = 47 * 512;
    const auto fade = static_cast<std::size_t>(Crossfade::frames_at(48000.0f));
    EXPECT_EQ(fade, 240u);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.from_shape)) + "/" + std::to_string(static_cast<int>(c.from_mode)) +
                     " to " + std::to_string(static_cast<int>(c.to_shape)) + "/" +
                     std::to_string(static_cast<int>(c.to_mode)));
        const auto held = [&](Waveform shape, Mode mode) {
            Playing p;
            p.settings->set<Setting::shape>(shape);
            p.settings->set<Setting::mode>(mode);
            p.mix_until(at + 2000);
            return largest_step(p.frames, 1000, p.frames.size());
        };
        const double own = std::max(held(c.from_shape, c.from_mode), held(c.to_shape, c.to_mode));
        Playing p;
        p.settings->set<Setting::shape>(c.from_shape);
        p.settings->set<Setting::mode>(c.from_mode);
        p.mix_until(at);
        p.settings->set<Setting::shape>(c.to_shape);
        p.settings->set<Setting::mode>(c.to_mode);
        p.mix_until(at + 2000, 100);
        EXPECT_LE(largest_step(p.frames, at - 1, at + fade + 1), own + 2.0 / static_cast<double>(fade + 1) + 1e-6);
        if (c.jump_without > 0.0) {
            // The cut the change would have made: the old voice's last frame
            // against the new shape's frame at its phase.
            Osc model;
            model.set_sample_rate(48000.0f);
            model.set_mode(Mode::Cycle);
            model.waveform = c.from_shape;
            const std::vector<StereoFrame> old = frames(model, 440.0f, static_cast<std::int32_t>(at), 0.5f);
            model.waveform = c.to_shape;
            const std::vector<StereoFrame> now = frames(model, 440.0f, 2000, 0.5f);
            EXPECT_GT(std::fabs(now[0].x - old.back().x), c.jump_without);
            // After the fade, the new shape's frames bit for bit.
            EXPECT_TRUE(same_bits(std::vector(p.frames.begin() + static_cast<std::ptrdiff_t>(at + fade), p.frames.end()),
                                  std::vector(now.begin() + static_cast<std::ptrdiff_t>(fade), now.end())));
        }
    }
}

TEST(Crossfades, AChangeOfBendFactorMovesInStepsOfItsOwnSize) {
    // A cut to the new bend factor jumps by up to 1.36 (the sine, 0.5 to
    // 0.9, at 440 Hz); moved 1/32 of the way each 16 frames of a 512-frame
    // block, the largest step stays near the wave's own at the bends it
    // passes through (a moving turn adds its own: steepest where a part of
    // the cycle is short).
    const struct {
        Waveform shape;
        double from, to;
        double cut_at_least;  // the largest step a cut makes
    } cases[] = {
        {Waveform::Sine, 0.5, 0.9, 1.3},      {Waveform::Triangle, 0.5, 0.9, 0.35},
        {Waveform::Sawtooth, 0.2, 0.8, 0.0},  {Waveform::Triangle, 0.9, 0.1, 0.0},
        {Waveform::Sine, 0.25, 0.75, 0.0},
    };
    const auto own = [](Waveform shape, double bend) {
        Playing p;
        p.settings->set<Setting::shape>(shape);
        p.settings->set<Setting::bend_factor>(bend);
        p.mix_until(2048);
        return largest_step(p.frames, 0, p.frames.size());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.shape)) + " from " + std::to_string(c.from) + " to " +
                     std::to_string(c.to));
        double along = 0.0;
        for (int k = 0; k <= 32; ++k) along = std::max(along, own(c.shape, c.from + (c.to - c.from) * k / 32.0));
        Playing p;
        p.settings->set<Setting::shape>(c.shape);
        p.settings->set<Setting::bend_factor>(c.from);
        p.mix_until(24064);
        p.settings->set<Setting::bend_factor>(c.to);
        p.mix_until(24064 + 2048);
        const double most = largest_step(p.frames, 24063, p.frames.size());
        EXPECT_LE(most, along + 0.2);
        // From the next block on, the new bend factor's own frames: the
        // same as a playback at it all along, the phase being the same.
        Playing all_along;
        all_along.settings->set<Setting::shape>(c.shape);
        all_along.settings->set<Setting::bend_factor>(c.to);
        all_along.mix_until(24064 + 2048);
        EXPECT_TRUE(same_bits(std::vector(p.frames.begin() + 24576, p.frames.end()),
                              std::vector(all_along.frames.begin() + 24576, all_along.frames.end())));
        if (c.cut_at_least > 0.0) {
            EXPECT_GT(std::fabs(all_along.frames[24064].x - p.frames[24063].x), c.cut_at_least);
            EXPECT_LT(largest_step(p.frames, 24063, 24065), c.cut_at_least / 4.0) << "at the change";
        }
    }
}

// ----------------------------------------------------------- a note's end

TEST(NoteEnds, ACycleModeNoteOfNoReleaseEndsWithTheShortestRampAtItsLength) {
    // The last frame steps to silence by at most 1 / 40 (1 / length for a
    // note shorter than the ramp); the note plays its length, neither more
    // nor less. The step rule keeps its cut, bit for bit.
    const double releases[] = {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()};
    const std::int64_t lengths[] = {10, 41, 4800, 4853, 4907};
    for (const Waveform shape : {Waveform::Sine, Waveform::Square, Waveform::Triangle, Waveform::Sawtooth,
                                 Waveform::Noise}) {
        for (const std::int64_t length : lengths) {
            for (const double release : releases) {
                SCOPED_TRACE(std::to_string(static_cast<int>(shape)) + ", " + std::to_string(length) +
                             " frames, release " + std::to_string(release));
                Playing p;
                p.settings->set<Setting::shape>(shape);
                p.settings->set<Setting::length>(static_cast<double>(length) / 48000.0);
                p.settings->set<Setting::release>(release);
                p.mix_until(static_cast<std::size_t>(length) + 1024, 300);
                const auto last = static_cast<std::size_t>(length - 1);
                const double ramp = static_cast<double>(std::min<std::int64_t>(length, Envelope::shortest_ramp));
                EXPECT_LE(std::fabs(p.frames[last].x), 1.0 / ramp + 1e-7);
                EXPECT_TRUE(std::all_of(p.frames.begin() + length, p.frames.end(),
                                        [](StereoFrame f) { return f.x == 0.0f && f.y == 0.0f; }));
                EXPECT_NE(p.frames[last - 1].x, 0.0f);
                EXPECT_FALSE(p.playback.is_playing());

                Playing step;
                step.settings->set<Setting::shape>(shape);
                step.settings->set<Setting::mode>(Mode::Step);
                step.settings->set<Setting::length>(static_cast<double>(length) / 48000.0);
                step.settings->set<Setting::release>(release);
                step.mix_until(static_cast<std::size_t>(length) + 1024, 300);
                Osc model;
                model.set_sample_rate(48000.0f);
                model.waveform = shape;
                std::vector<StereoFrame> cut = frames(model, 440.0f, static_cast<std::int32_t>(length), 0.5f);
                for (StereoFrame& f : cut) f = StereoFrame{std::clamp(f.x, -1.0f, 1.0f), std::clamp(f.y, -1.0f, 1.0f)};
                cut.resize(step.frames.size());
                EXPECT_TRUE(same_bits(step.frames, cut));
            }
        }
    }
}

// -------------------------------------------------------- hostile changes

TEST(Changes, NoChangeMakesANaNOrLeavesFullScale) {
    // Blocks of every size with the shape, mode, frequency and bend factor
    // changed, many within a fade or a glide, to the strangest values.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::size_t frames;
        Waveform shape;
        Mode mode;
        double frequency, bend, scale;
    } blocks[] = {
        {512, Waveform::Sine, Mode::Cycle, 440.0, 0.5, 1.0},     {3, Waveform::Square, Mode::Cycle, 1e6, 0.9, 1.0},
        {100, Waveform::Triangle, Mode::Step, -440.0, nan, 1.0}, {1, Waveform::Noise, Mode::Cycle, 0.0, inf, 1.0},
        {700, Waveform::Sawtooth, Mode::Cycle, 1e-30, -inf, 1e30}, {64, Waveform::Sine, Mode::Cycle, nan, 0.5, 1.0},
        {77, Waveform::Square, Mode::Step, 3e38, 0.1, 2.0},      {240, Waveform::Sine, Mode::Cycle, 23999.0, 0.5, 1.0},
        {5, Waveform::Triangle, Mode::Cycle, 20.0, 1e300, -1.0},  {512, Waveform::Sawtooth, Mode::Cycle, 20000.0, 0.0, 1.0},
        {1, Waveform::Sine, Mode::Cycle, -inf, 0.5, 1.0},        {2000, Waveform::Square, Mode::Cycle, 440.0, 0.5, nan},
    };
    Playing p;
    p.settings->set<Setting::length>(0.2);
    p.settings->set<Setting::sweep>(3.0);
    std::size_t played = 0;
    for (const auto& b : blocks) {
        p.settings->set<Setting::shape>(b.shape);
        p.settings->set<Setting::mode>(b.mode);
        p.settings->set<Setting::frequency>(b.frequency);
        p.settings->set<Setting::bend_factor>(b.bend);
        std::vector<StereoFrame> next(b.frames);
        p.playback.mix(std::span(next), b.scale);
        for (const StereoFrame& f : next) {
            ASSERT_FALSE(std::isnan(f.x) || std::isnan(f.y)) << played;
            ASSERT_LE(std::fabs(f.x), 1.0f) << played;
            ASSERT_EQ(f.x, f.y) << played;
        }
        played += b.frames;
    }
}

}  // namespace
}  // namespace osc::voice
