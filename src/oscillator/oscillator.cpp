#include "oscillator.h"

#include <cmath>

namespace osc {

float generate_sample(const Osc& osc) {
    const float p = osc.phase;
    switch (osc.waveform) {
    case Waveform::Sine: {
        const float angle = tau * p;
        return sinf(angle);
    }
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

float next_phase(const Osc& osc, float frequency) {
    const float increment = frequency / osc.sample_rate;
    const float sum = osc.phase + increment;
    return fmodf(sum, 1.0f);
}

float bend_phase(const Osc& osc, float frequency, float bend_factor) {
    const float current_phase = osc.phase;
    const float next = next_phase(osc, frequency);
    const float step = next - current_phase;
    if (bend_factor > osc.phase) {
        return step * 2.0f;
    }
    return step / 2.0f;
}

void fill_frames(Osc& osc, float frequency, std::span<StereoFrame> block, float bend_factor) {
    for (StereoFrame& frame : block) {
        const float sample = generate_sample(osc);
        frame.x = sample;
        frame.y = sample;
        osc.phase = osc.phase + bend_phase(osc, frequency, bend_factor);
    }
}

std::vector<StereoFrame> frames(Osc& osc, float frequency, std::int32_t duration,
                                float bend_factor) {
    std::vector<StereoFrame> block(block_length(duration));
    fill_frames(osc, frequency, block, bend_factor);
    return block;
}

}  // namespace osc
