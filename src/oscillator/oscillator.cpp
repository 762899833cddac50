#include "oscillator.h"

namespace osc {

namespace {

void write(StereoFrame& frame, float sample) {
    frame.x = sample;
    frame.y = sample;
}

// Sine frames in pairs: the two phases first, then the two sines. Each
// sinf call makes the phase live across a call, that is, pass through
// memory; stepping twice between the calls halves how often the phase
// chain, the one serial path of a block, pays for that.
void fill_sine(Osc& osc, float frequency, std::span<StereoFrame> block, float bend_factor) {
    std::size_t i = 0;
    for (; i + 2 <= block.size(); i += 2) {
        const float first = osc.phase;
        osc.phase = osc.phase + bend_phase(osc, frequency, bend_factor);
        const float second = osc.phase;
        osc.phase = osc.phase + bend_phase(osc, frequency, bend_factor);
        write(block[i], sine_at(first));
        write(block[i + 1], sine_at(second));
    }
    if (i < block.size()) {
        write(block[i], sine_at(osc.phase));
        osc.phase = osc.phase + bend_phase(osc, frequency, bend_factor);
    }
}

}  // namespace

void fill_frames(Osc& osc, float frequency, std::span<StereoFrame> block, float bend_factor) {
    // Work on a copy: the frames are floats too, so writes through the span
    // would otherwise make the compiler reload the oscillator every frame.
    Osc local = osc;
    if (local.waveform == Waveform::Sine) {
        fill_sine(local, frequency, block, bend_factor);
    } else {
        for (StereoFrame& frame : block) {
            write(frame, generate_sample(local));
            local.phase = local.phase + bend_phase(local, frequency, bend_factor);
        }
    }
    osc.phase = local.phase;
}

std::vector<StereoFrame> frames(Osc& osc, float frequency, std::int32_t duration,
                                float bend_factor) {
    std::vector<StereoFrame> block(block_length(duration));
    fill_frames(osc, frequency, block, bend_factor);
    return block;
}

}  // namespace osc
