// The oscillator core: one voice, four wave shapes, a phase that bends.
//
// This layer knows nothing of the engine and calls nothing but the C maths
// library (sinf, fmodf). Every value is an IEEE single-precision float and
// every arithmetic step is its own rounded operation, in the order written
// here: the build uses -ffp-contract=off and never -ffast-math, so square,
// triangle and sawtooth blocks are the same bit for bit on any conforming
// platform (sine follows the platform's sinf). Nothing is validated: zero,
// negative, infinite and NaN settings give what the arithmetic gives.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace osc {

// The wave shape, numbered in declaration order.
enum class Waveform : std::uint8_t {
    Sine,
    Square,
    Triangle,
    Sawtooth,
};

// One stereo frame: left channel `x`, then right channel `y`. This is the
// engine's Vector2 layout, so a block of these can be written straight into
// an engine Vector2 array.
struct StereoFrame {
    float x = 0.0f;
    float y = 0.0f;
};
static_assert(sizeof(StereoFrame) == 8 && offsetof(StereoFrame, y) == 4);

// The oscillator record, a plain value. A default-constructed Osc is
// `Osc::new`: Sine at 48000 samples per second, phase 0.
struct Osc {
    // The shape that generate_sample produces.
    Waveform waveform = Waveform::Sine;
    // Samples per second; the phase increment is frequency / sample_rate.
    float sample_rate = 48000.0f;
    // Position in the cycle, in cycles. Not confined to [0, 1): the bend
    // rule can carry it beyond 1 and below 0, and nothing wraps it back.
    float phase = 0.0f;

    // The selectors and the rate setter change only their own field; the
    // phase carries on from where it is.
    void sine() { waveform = Waveform::Sine; }
    void square() { waveform = Waveform::Square; }
    void triangle() { waveform = Waveform::Triangle; }
    void sawtooth() { waveform = Waveform::Sawtooth; }
    void set_sample_rate(float rate) { sample_rate = rate; }
};

// The float nearest 2*pi (bit pattern 0x40C90FDB).
inline constexpr float tau = 6.2831855f;

// The per-frame steps are defined here, inline, so that every loop over
// frames (the block fill, a benchmark, a test) compiles them into its body.

// The Sine sample at phase p: the float product tau * p, then sinf.
inline float sine_at(float p) {
    const float angle = tau * p;
    return sinf(angle);
}

// One sample of the current shape at the current phase, unwrapped.
inline float generate_sample(const Osc& osc) {
    const float p = osc.phase;
    switch (osc.waveform) {
    case Waveform::Sine:
        return sine_at(p);
    case Waveform::Square:
        return p < 0.5f ? -1.0f : 1.0f;
    case Waveform::Triangle:
        if (p < 0.5f) {
            const float rise = 4.0f * p;
            return rise - 1.0f;
        } else {
            const float remaining = 1.0f - p;
            const float fall = 4.0f * remaining;
            return fall - 1.0f;
        }
    case Waveform::Sawtooth: {
        const float ramp = 2.0f * p;
        return ramp - 1.0f;
    }
    }
    // No other value is ever stored in a Waveform.
    return 0.0f;
}

// The phase one sample later without the bend: fmodf(phase + frequency /
// sample_rate, 1), which keeps the sign of the sum.
inline float next_phase(const Osc& osc, float frequency) {
    const float increment = frequency / osc.sample_rate;
    const float sum = osc.phase + increment;
    // fmodf(sum, 1) is sum itself whenever |sum| < 1 (signed zeros
    // included), which is nearly every frame; the call is left for the rest.
    if (sum > -1.0f && sum < 1.0f) return sum;
    return fmodf(sum, 1.0f);
}

// The step actually added to the phase after the current sample: the float
// difference next_phase - phase, doubled while bend_factor > phase and
// halved otherwise (NaN compares false, so it halves).
inline float bend_phase(const Osc& osc, float frequency, float bend_factor) {
    const float current_phase = osc.phase;
    const float next = next_phase(osc, frequency);
    const float step = next - current_phase;
    if (bend_factor > osc.phase) {
        return step * 2.0f;
    }
    return step / 2.0f;
}

// The number of frames a block of `duration` holds: duration when it is
// positive, none otherwise.
inline std::size_t block_length(std::int32_t duration) {
    return duration > 0 ? static_cast<std::size_t>(duration) : 0;
}

// Writes one frame per element of `block`, earliest first, advancing the
// phase after each; storage belongs to the caller, so the frames can go
// straight into memory someone else owns.
void fill_frames(Osc& osc, float frequency, std::span<StereoFrame> block, float bend_factor);

// A new block of block_length(duration) frames, filled by fill_frames.
std::vector<StereoFrame> frames(Osc& osc, float frequency, std::int32_t duration,
                                float bend_factor);

}  // namespace osc
