#include "oscillator.h"

#include <algorithm>
#include <cmath>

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

// The cycle mode works in chunks of this many frames. Each chunk is a loop
// of a count known at compile time, which the compiler turns into vector
// code even at -O2 (whose cost model vectorizes a loop only when no scalar
// remainder is left over); a last, shorter part is a whole chunk computed
// aside, of which only the frames asked for are copied. Every frame is
// computed by the same steps from its own phase, so a frame is the same
// bits wherever in a block it falls.
constexpr std::size_t chunk_frames = 16;

struct Chunk {
    StereoFrame frames[chunk_frames];
};

// The phases of a chunk relative to its first: i * increment, which the
// unsigned arithmetic wraps as the phase does.
struct ChunkOffsets {
    std::uint32_t at[chunk_frames];
};

template <Waveform W>
[[gnu::always_inline]] inline void cycle_chunk(StereoFrame* out, std::uint32_t base, const ChunkOffsets& offsets, CycleBend bend) {
    for (std::size_t i = 0; i < chunk_frames; ++i) {
        const std::uint32_t phase = base + offsets.at[i];
        const float sample = cycle_sample<W>(cycle_position(phase), bend);
        out[i].x = sample;
        out[i].y = sample;
    }
}

template <Waveform W>
void fill_cycle_shape(std::uint32_t start, std::uint32_t increment, std::span<StereoFrame> block,
                      CycleBend bend) {
    ChunkOffsets offsets;
    std::uint32_t offset = 0;
    for (std::uint32_t& at : offsets.at) {
        at = offset;
        offset += increment;
    }
    // `offset` is now chunk_frames * increment, one chunk's advance.
    std::uint32_t base = start;
    std::size_t done = 0;
    const std::size_t whole = block.size() - block.size() % chunk_frames;
    for (; done < whole; done += chunk_frames) {
        cycle_chunk<W>(block.data() + done, base, offsets, bend);
        base += offset;
    }
    if (done < block.size()) {
        Chunk last;
        cycle_chunk<W>(last.frames, base, offsets, bend);
        std::copy_n(last.frames, block.size() - done, block.data() + done);
    }
}

// The noise, like the cycle mode, works in chunks of chunk_frames, each a
// loop of a count known at compile time that vectorizes; a last, shorter
// part is a whole chunk computed aside, of which only the frames asked for
// are copied. Frame i of a chunk plays the value noise_state + the whole
// half cycles in clock + i * step, the clock and noise_state being the
// chunk's first frame's. i * step, below 2^36, is split once a block into
// its low 32 bits and its whole half cycles; a frame adds the low part to
// the clock, and the half cycles and the carry out of that sum to
// noise_state: all of it 32-bit arithmetic. (A step of a whole half cycle,
// 2^32, has no low part: frame i plays noise_state + i.)
struct NoiseOffsets {
    std::uint32_t low[chunk_frames];
    std::uint32_t halves[chunk_frames];
};

[[gnu::always_inline]] inline void noise_chunk(StereoFrame* out, std::uint32_t state, std::uint32_t clock,
                                               const NoiseOffsets& offsets) {
    for (std::size_t i = 0; i < chunk_frames; ++i) {
        const std::uint32_t sum = clock + offsets.low[i];
        const std::uint32_t carry = sum < clock ? 1u : 0u;
        const float sample = noise_value(state + offsets.halves[i] + carry);
        out[i].x = sample;
        out[i].y = sample;
    }
}

}  // namespace

std::uint32_t cycle_phase_of(float step_phase) {
    if (!std::isfinite(step_phase)) return 0;
    const double phase = step_phase;
    // Exact, but for a negative phase nearer 0 than about 2^-29, whose sum
    // with 1 needs more bits than a double has and rounds.
    const double fraction = phase - std::floor(phase);
    const double scaled = fraction * 0x1p32;
    // Round half up; 2^32 itself wraps to 0 in the conversion below.
    const auto fixed = static_cast<std::uint64_t>(scaled + 0.5);
    return static_cast<std::uint32_t>(fixed);
}

float step_phase_of(std::uint32_t cycle_phase) {
    const float nearest = static_cast<float>(cycle_phase) * 0x1p-32f;
    return nearest < 1.0f ? nearest : 0.0f;
}

std::uint32_t cycle_increment(float frequency, float sample_rate) {
    const double cycles = static_cast<double>(frequency) / static_cast<double>(sample_rate);
    const double fraction = cycles - std::floor(cycles);
    const double scaled = fraction * 0x1p32;
    const auto fixed = static_cast<std::uint64_t>(scaled + 0.5);
    return static_cast<std::uint32_t>(fixed);
}

CycleBend cycle_bend(float bend_factor) {
    float turn = bend_factor;
    if (std::isnan(turn)) turn = 0.5f;
    if (turn < 0.0f) turn = 0.0f;
    if (turn > 1.0f) turn = 1.0f;
    // 1 / x is finite for every x of 2^-126 and more; a shorter first part
    // holds phase 0 at most, whose fraction of it is 0 whatever the scale.
    // The second part is never shorter than 2^-24 unless it is empty.
    const float rest = 1.0f - turn;
    return CycleBend{
        .turn = turn,
        .first = turn >= 0x1p-126f ? 1.0f / turn : 0.0f,
        .second = rest > 0.0f ? 1.0f / rest : 0.0f,
    };
}

std::uint64_t noise_step(float frequency, float sample_rate) {
    const double halves = 2.0 * std::fabs(static_cast<double>(frequency)) / static_cast<double>(sample_rate);
    constexpr std::uint64_t whole = std::uint64_t{1} << 32;
    if (halves >= 1.0) return whole;
    // Below 2^32, so at most 2^32 rounded up.
    return static_cast<std::uint64_t>(std::ceil(halves * 0x1p32));
}

void fill_noise_frames(Osc& osc, float frequency, std::span<StereoFrame> block) {
    if (block.empty()) return;
    if (!cycle_sounds(frequency, osc.sample_rate)) {
        std::fill(block.begin(), block.end(), StereoFrame{});
        return;
    }
    const std::uint64_t step = noise_step(frequency, osc.sample_rate);
    NoiseOffsets offsets;
    for (std::size_t i = 0; i < chunk_frames; ++i) {
        const std::uint64_t offset = i * step;
        offsets.low[i] = static_cast<std::uint32_t>(offset);
        offsets.halves[i] = static_cast<std::uint32_t>(offset >> 32);
    }
    // One chunk's advance.
    const std::uint64_t chunk_step = chunk_frames * step;
    const auto chunk_low = static_cast<std::uint32_t>(chunk_step);
    const auto chunk_halves = static_cast<std::uint32_t>(chunk_step >> 32);
    std::uint32_t state = osc.noise_state;
    std::uint32_t clock = osc.noise_clock;
    const auto advance = [&](std::uint32_t low, std::uint32_t halves) {
        const std::uint32_t sum = clock + low;
        state += halves + (sum < clock ? 1u : 0u);
        clock = sum;
    };
    std::size_t done = 0;
    const std::size_t whole = block.size() - block.size() % chunk_frames;
    for (; done < whole; done += chunk_frames) {
        noise_chunk(block.data() + done, state, clock, offsets);
        advance(chunk_low, chunk_halves);
    }
    if (done < block.size()) {
        const std::size_t rest = block.size() - done;
        Chunk last;
        noise_chunk(last.frames, state, clock, offsets);
        std::copy_n(last.frames, rest, block.data() + done);
        advance(offsets.low[rest], offsets.halves[rest]);
    }
    osc.noise_state = state;
    osc.noise_clock = clock;
}

void fill_cycle_frames(Osc& osc, float frequency, std::span<StereoFrame> block, float bend_factor) {
    if (osc.waveform == Waveform::Noise) {
        fill_noise_frames(osc, frequency, block);
        return;
    }
    if (block.empty()) return;
    if (!cycle_sounds(frequency, osc.sample_rate)) {
        std::fill(block.begin(), block.end(), StereoFrame{});
        return;
    }
    const std::uint32_t start = osc.cycle_phase;
    const std::uint32_t increment = cycle_increment(frequency, osc.sample_rate);
    const CycleBend bend = cycle_bend(bend_factor);
    switch (osc.waveform) {
    case Waveform::Sine: fill_cycle_shape<Waveform::Sine>(start, increment, block, bend); break;
    case Waveform::Square: fill_cycle_shape<Waveform::Square>(start, increment, block, bend); break;
    case Waveform::Triangle:
        fill_cycle_shape<Waveform::Triangle>(start, increment, block, bend);
        break;
    case Waveform::Sawtooth:
        fill_cycle_shape<Waveform::Sawtooth>(start, increment, block, bend);
        break;
    default:
        // The noise has gone to fill_noise_frames; no other value is ever
        // stored in a Waveform.
        std::fill(block.begin(), block.end(), StereoFrame{});
        break;
    }
    // The phase after the block: start + size * increment, wrapped.
    const auto frames = static_cast<std::uint32_t>(block.size());
    osc.cycle_phase = start + frames * increment;
}

void fill_frames(Osc& osc, float frequency, std::span<StereoFrame> block, float bend_factor) {
    if (osc.waveform == Waveform::Noise) {
        fill_noise_frames(osc, frequency, block);
        return;
    }
    if (osc.mode == Mode::Cycle) {
        fill_cycle_frames(osc, frequency, block, bend_factor);
        return;
    }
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
