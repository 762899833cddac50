// Blocks in parts: each part at its own pitch and level (Part), and the
// cycle mode's parts whose step moves from frame to frame (CyclePart). Each
// is checked against a model worked out frame by frame: the part's plain
// frames scaled by float(count + k * step) * slope, and for a moving step
// the phase summed one step at a time.
#include <limits>
#include <string>
#include <vector>

#include "rendering.h"

namespace osc::core_test {
namespace {

using test_support::same_bits;

// Both phases are set to nonzero values, so a fill that restarts at zero shows up in either mode.
// They are assigned after set_mode and so hold whatever that call does to them.
Osc fresh(Waveform shape, Mode mode) {
    Osc o;
    o.set_sample_rate(44100.0f);
    o.waveform = shape;
    o.set_mode(mode);
    o.cycle_phase = 0x12345678u;
    o.phase = 0.3f;
    return o;
}

// The parts' frames as fill_frames makes them one part at a time, then
// each frame scaled by its level.
std::vector<StereoFrame> model_of(Osc& o, const std::vector<Part>& parts, std::size_t size, float bend) {
    std::vector<StereoFrame> out(size, StereoFrame{7.0f, 7.0f});
    std::size_t at = 0;
    for (const Part& part : parts) {
        // Cuts a part to the room left in the block: two parts of 100 frames in a block of 150 get
        // 100 and 50. Once the block is full, n is 0 for the parts that follow.
        const std::size_t n = std::min<std::size_t>(part.frames, size - at);
        const std::span<StereoFrame> frames(out.data() + at, n);
        fill_frames(o, part.frequency, frames, bend);
        // A step of zero means the frames stay as fill_frames made them; the count and slope are
        // not read.
        if (part.level.step != 0) {
            for (std::size_t k = 0; k < n; ++k) {
                // The count is worked out in integers and converted once per frame, so no rounding
                // error builds up along the part. With a count of 5, a step of 3 and a slope of
                // 1/400, frame 2 has the level 11/400 = 0.0275. The order of the operations
                // matters, because the results are compared bit for bit.
                const auto count = static_cast<float>(part.level.count + static_cast<std::int32_t>(k) * part.level.step);
                const float level = count * part.level.slope;
                frames[k].x = frames[k].x * level;
                frames[k].y = frames[k].y * level;
            }
        }
        at += n;
    }
    return out;
}

TEST(Parts, EachPartPlaysAtItsPitchAndLevelAsThePartsOneByOneWould) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Level flat{};
    // The level at frame k is k/300. Over the 333-frame part below it passes 1 and ends at
    // 332/300, since the model does not clamp it.
    const Level rise{0, 1, 1.0f / 300.0f};
    const Level fall{300, -1, 1.0f / 300.0f};
    const struct {
        const char* what;
        std::vector<Part> parts;
        std::size_t size;
    } cases[] = {
        {"one part at full level", {{440.0f, 512, flat}}, 512},
        {"a rise over a part of odd length", {{440.0f, 333, rise}}, 333},
        {"pitches and levels changing at frames no chunk lines up with",
         {{440.0f, 17, rise}, {466.2f, 64, flat}, {493.9f, 1, fall}, {523.3f, 100, fall}},
         182},
        {"a part that does not sound, between two that do",
         {{220.0f, 40, flat}, {nan, 30, flat}, {220.0f, 40, rise}},
         110},
        {"parts longer than the block: cut at its end", {{330.0f, 100, flat}, {660.0f, 100, flat}}, 150},
        {"empty parts", {{330.0f, 0, flat}, {660.0f, 20, rise}, {990.0f, 0, fall}}, 20},
        {"levels counting by more than one, up and down",
         {{440.0f, 70, Level{5, 3, 1.0f / 400.0f}}, {440.0f, 50, Level{200, -2, 1.0f / 400.0f}}},
         120},
    };
    for (const auto& c : cases) {
        for (const Waveform shape : {Waveform::Sine, Waveform::Square, Waveform::Triangle, Waveform::Sawtooth,
                                     Waveform::Noise}) {
          for (const NoiseColor color : {NoiseColor::White, NoiseColor::Pink, NoiseColor::Brown}) {
            // The colour is varied for noise alone; the other shapes run once, with White.
            if (shape != Waveform::Noise && color != NoiseColor::White) continue;
            for (const Mode mode : {Mode::Cycle, Mode::Step}) {
                SCOPED_TRACE(std::string(c.what) + ", shape " + std::to_string(static_cast<int>(shape)) +
                             ", colour " + std::to_string(static_cast<int>(color)) + ", mode " +
                             std::to_string(static_cast<int>(mode)));
                Osc got_osc = fresh(shape, mode);
                got_osc.noise_color = color;
                // Copied after the colour is set, so both oscillators start from the same state,
                // noise included.
                Osc model_osc = got_osc;
                std::vector<StereoFrame> got(c.size, StereoFrame{7.0f, 7.0f});
                fill_frames(got_osc, c.parts, got, 0.3f);
                const std::vector<StereoFrame> want = model_of(model_osc, c.parts, c.size, 0.3f);
                EXPECT_TRUE(same_bits(got, want));
                // Equal samples are not enough: the state left behind decides how the next block
                // begins, so the phases and the noise fields must agree too.
                EXPECT_EQ(got_osc.cycle_phase, model_osc.cycle_phase);
                EXPECT_EQ(bits(got_osc.phase), bits(model_osc.phase));
                EXPECT_EQ(got_osc.noise_state, model_osc.noise_state);
                EXPECT_EQ(got_osc.noise_clock, model_osc.noise_clock);
                EXPECT_EQ(bits(got_osc.noise_walk), bits(model_osc.noise_walk));
            }
          }
        }
    }
}

// The model of a moving step: the phase summed one frame's step at a time,
// each sample the shape at its phase, scaled by its level.
std::vector<StereoFrame> gliding_model(std::uint32_t& phase, Waveform shape, const std::vector<CyclePart>& parts,
                                       float bend_factor) {
    const CycleBend bend = cycle_bend(bend_factor);
    std::vector<StereoFrame> out;
    for (const CyclePart& part : parts) {
        for (std::uint32_t k = 0; k < part.frames; ++k) {
            float sample = cycle_sample(shape, cycle_position(phase), bend);
            if (part.level.step != 0) {
                const auto count = static_cast<float>(part.level.count + static_cast<std::int32_t>(k) * part.level.step);
                sample = sample * (count * part.level.slope);
            }
            out.push_back(StereoFrame{sample, sample});
            // The phase is a reference, so the caller receives the position after the last frame.
            // Frame k adds increment + k * glide: 100 and 10 give 100, 110 and 120. The unsigned
            // arithmetic wraps modulo 2^32, so a negative glide still subtracts; -40000 becomes
            // 4294927296, and adding that is the same as taking 40000 away.
            phase += part.increment + k * static_cast<std::uint32_t>(part.glide);
        }
    }
    return out;
}

TEST(CycleParts, AMovingStepIsThePhaseSummedFrameByFrameAndSplitsAnywhere) {
    const std::uint32_t a440 = cycle_increment(440.0f, 44100.0f);
    // In the last case the step itself overflows: 0xFFFFF000 plus 2^20 wraps to 0x000FF000 at the
    // second frame.
    const struct {
        const char* what;
        std::uint32_t increment;
        std::int32_t glide;
        Level level;
    } cases[] = {
        {"rising", a440, 1677, Level{}},
        {"falling, at a rising level", a440, -40000, Level{0, 1, 1.0f / 1000.0f}},
        {"held", a440, 0, Level{900, -1, 1.0f / 900.0f}},
        {"through the wrap of the step", 0xFFFFF000u, 1 << 20, Level{}},
    };
    for (const auto& c : cases) {
        for (const Waveform shape : {Waveform::Sine, Waveform::Square, Waveform::Triangle, Waveform::Sawtooth}) {
            for (const std::uint32_t length : {1u, 15u, 16u, 17u, 256u, 777u}) {
                SCOPED_TRACE(std::string(c.what) + ", shape " + std::to_string(static_cast<int>(shape)) + ", " +
                             std::to_string(length) + " frames");
                const std::vector<CyclePart> whole{{c.increment, c.glide, length, c.level}};
                Osc o = fresh(shape, Mode::Step);  // the cycle mode's frames whatever the mode
                // Saved before fill_cycle_frames moves the oscillator. The model call in the
                // comparison below then advances this copy, so the check of cycle_phase has to
                // come after it.
                std::uint32_t phase = o.cycle_phase;
                std::vector<StereoFrame> got(length);
                fill_cycle_frames(o, whole, got, 0.3f);
                EXPECT_TRUE(same_bits(got, gliding_model(phase, shape, whole, 0.3f)));
                EXPECT_EQ(o.cycle_phase, phase);
                // Split at m: the second part at the step and level frame m has.
                const std::uint32_t m = length / 3;
                // The count moves on by m steps so that the level continues without a jump:
                // counting down from 900 over 777 frames, m is 259 and the second part starts at
                // 641.
                const Level later{c.level.count + static_cast<std::int32_t>(m) * c.level.step, c.level.step,
                                  c.level.slope};
                const std::vector<CyclePart> split{
                    {c.increment, c.glide, m, c.level},
                    {c.increment + m * static_cast<std::uint32_t>(c.glide), c.glide, length - m, later}};
                Osc p = fresh(shape, Mode::Step);
                std::vector<StereoFrame> halves(length);
                fill_cycle_frames(p, split, halves, 0.3f);
                EXPECT_TRUE(same_bits(halves, got));
                EXPECT_EQ(p.cycle_phase, o.cycle_phase);
            }
        }
    }
    // The noise has no phase: silence, its state kept.
    Osc o = fresh(Waveform::Noise, Mode::Cycle);
    const Osc before = o;
    // Filled with sevens so that silence has to be written; a call that left the buffer alone
    // would fail.
    std::vector<StereoFrame> got(64, StereoFrame{7.0f, 7.0f});
    fill_cycle_frames(o, std::vector<CyclePart>{{a440, 5, 64, Level{}}}, got, 0.5f);
    EXPECT_TRUE(same_bits(got, std::vector<StereoFrame>(64)));
    EXPECT_EQ(o.noise_state, before.noise_state);
}

}  // namespace
}  // namespace osc::core_test
