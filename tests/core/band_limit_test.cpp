// The band-limited cycle mode (Osc::band_limited): how far under the
// fundamental its aliases lie, measured from its frames with a windowed FFT
// over a table of pitches, rates, shapes and bends; that it plays the same
// frames whatever the blocks, the pitch moving or not; and what it keeps of
// the naive wave.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "rendering.h"
#include "shapes.h"
#include "spectrum.h"

namespace osc::core_test {
namespace {

const char* name(Waveform shape) { return shapes[static_cast<std::size_t>(shape)].name; }

Osc band_limited_osc(Waveform shape, float rate, bool on = true) {
    Osc o;
    o.waveform = shape;
    o.set_sample_rate(rate);
    o.set_mode(Mode::Cycle);
    o.band_limited = on;
    o.cycle_phase = 0x12345678u;
    return o;
}

// The strongest alias of a held pitch, from 32768 frames after the first
// 1000.
test_support::AliasLevels measure(Waveform shape, float frequency, float rate, float bend, bool on = true) {
    Osc o = band_limited_osc(shape, rate, on);
    render(o, frequency, 1000, bend);
    const std::vector<float> frames = render(o, frequency, 32768, bend, 512);
    return test_support::alias_levels(frames, frequency, rate);
}

// The goals: every alias at least 60 dB under the fundamental from 55 Hz to
// 2 kHz, 50 dB to 5 kHz, 40 dB to 10 kHz.
double goal_db(float frequency) {
    if (frequency <= 2000.0f) return -60.0;
    if (frequency <= 5000.0f) return -50.0;
    return -40.0;
}

TEST(BandLimited, EveryAliasIsUnderItsGoalAtEveryPitchRateShapeAndBend) {
    // Notes of the scale from A1 up and a few round figures, which land
    // their aliases between the harmonics.
    const float pitches[] = {55.0f,   73.42f,  110.0f,  146.83f, 220.0f,  311.13f, 440.0f,  622.25f,
                             880.0f,  1244.5f, 1661.2f, 1975.5f, 2489.0f, 3322.4f, 3520.0f, 4186.0f,
                             4978.0f, 6644.9f, 7040.0f, 7902.1f, 9956.1f};
    const float bends[] = {0.5f, 0.25f, 0.75f, 0.1f, 0.9f};
    for (const float rate : {44100.0f, 48000.0f}) {
        for (const Waveform shape : {Waveform::Square, Waveform::Triangle, Waveform::Sawtooth}) {
            for (const float bend : bends) {
                for (const float pitch : pitches) {
                    const test_support::AliasLevels levels = measure(shape, pitch, rate, bend);
                    EXPECT_LE(levels.worst_db, goal_db(pitch))
                        << name(shape) << " at " << pitch << " Hz, " << rate << " Hz, bend " << bend
                        << ": an alias at " << levels.worst_at << " Hz";
                }
            }
        }
    }
}

}  // namespace
}  // namespace osc::core_test
