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
// bits wherever in a block it falls. Each loop over a chunk's frames is
// marked `// vectorized: WHAT` on the line before it: a test of tests/core
// (vectorized_loops.py) fails unless GCC reports every one vectorized.
constexpr std::size_t chunk_frames = 16;

struct Chunk {
    StereoFrame frames[chunk_frames];
};

// A number for each frame of a chunk, relative to its first frame's, in
// the unsigned arithmetic that wraps as the phase does: its phase
// (i * increment, or a glide's), or its count of a level's ramp (i * step).
struct ChunkOffsets {
    std::uint32_t at[chunk_frames];
};

// Each frame's index in its chunk, i, and its triangle number,
// i (i - 1) / 2.
constexpr ChunkOffsets lanes = [] {
    ChunkOffsets l{};
    for (std::size_t i = 0; i < chunk_frames; ++i) l.at[i] = static_cast<std::uint32_t>(i);
    return l;
}();
constexpr ChunkOffsets triangles = [] {
    ChunkOffsets l{};
    for (std::size_t i = 0; i < chunk_frames; ++i) l.at[i] = static_cast<std::uint32_t>(i * (i > 0 ? i - 1 : 0) / 2);
    return l;
}();

// i * increment for the frames of a chunk, a product for each, which the
// compiler makes four at a time. (A sum from the frame before, or from
// scalars written one by one, would have the vector code wait for them.)
ChunkOffsets offsets_of(std::uint32_t increment) {
    ChunkOffsets offsets;
    for (std::size_t i = 0; i < chunk_frames; ++i) offsets.at[i] = lanes.at[i] * increment;
    return offsets;
}

// A part's level as a chunk applies it (Level): the count of the chunk's
// first frame, each frame's count relative to it, i * step, and the slope.
// Where the level is full, Ramped is false and the samples go out as they
// are.
struct ChunkLevels {
    std::int32_t count = 0;
    std::int32_t step = 0;
    ChunkOffsets at;
    float slope = 0.0f;

    explicit ChunkLevels(Level level)
        : count(level.count), step(level.step), at(steps_of(level.step)), slope(level.slope) {}
    // i * step. A ramp of the envelope counts by 1, up or down: no product.
    static ChunkOffsets steps_of(std::int32_t step) {
        if (step == 1) return lanes;
        ChunkOffsets down;
        if (step == -1) {
            for (std::size_t i = 0; i < chunk_frames; ++i) down.at[i] = 0u - lanes.at[i];
            return down;
        }
        return offsets_of(static_cast<std::uint32_t>(step));
    }
    // The level of frame i of the chunk.
    [[gnu::always_inline]] float level(std::size_t i) const {
        const auto frame_count = count + static_cast<std::int32_t>(at.at[i]);
        return static_cast<float>(frame_count) * slope;
    }
    // One chunk on.
    void advance() { count = count + static_cast<std::int32_t>(chunk_frames) * step; }
};

template <bool Ramped>
[[gnu::always_inline]] inline float leveled(float sample, const ChunkLevels& levels, std::size_t i) {
    if constexpr (Ramped) {
        return sample * levels.level(i);
    } else {
        return sample;
    }
}

// The cycle-mode sample of shape W at position p, scaled by its level. The
// square's sample is 1 or -1, which times the level is the level itself
// with the square's sign, exactly: so its bits, with no product.
template <Waveform W, bool Ramped>
[[gnu::always_inline]] inline float cycle_leveled(float p, CycleBend bend, const ChunkLevels& levels, std::size_t i) {
    if constexpr (W == Waveform::Square && Ramped) {
        const float level = levels.level(i);
        // The sign bit after the turn, as cycle_sample sets it.
        const std::uint32_t sign = ~(0u - static_cast<std::uint32_t>(p < bend.turn)) & 0x80000000u;
        return std::bit_cast<float>(std::bit_cast<std::uint32_t>(level) ^ sign);
    } else {
        return leveled<Ramped>(cycle_sample<W>(p, bend), levels, i);
    }
}

// n (n - 1) / 2, wrapped to 32 bits as the phase is.
std::uint32_t triangle_number(std::uint64_t n) { return static_cast<std::uint32_t>(n * (n > 0 ? n - 1 : 0) / 2); }

template <Waveform W, bool Ramped>
[[gnu::always_inline]] inline void cycle_chunk(StereoFrame* out, std::uint32_t base, const ChunkOffsets& offsets,
                                               CycleBend bend, const ChunkLevels& levels) {
    // vectorized: a chunk of the cycle mode's frames
    for (std::size_t i = 0; i < chunk_frames; ++i) {
        const std::uint32_t phase = base + offsets.at[i];
        const float sample = cycle_leveled<W, Ramped>(cycle_position(phase), bend, levels, i);
        out[i].x = sample;
        out[i].y = sample;
    }
}

// A chunk of a moving step (CyclePart): as cycle_chunk, and in the same
// pass each frame's offset moves on by its growth for the next chunk.
template <Waveform W, bool Ramped>
[[gnu::always_inline]] inline void gliding_chunk(StereoFrame* out, std::uint32_t base, ChunkOffsets& offsets,
                                                 const ChunkOffsets& growth, CycleBend bend,
                                                 const ChunkLevels& levels) {
    // vectorized: a chunk of the cycle mode's frames whose step moves
    for (std::size_t i = 0; i < chunk_frames; ++i) {
        const std::uint32_t phase = base + offsets.at[i];
        offsets.at[i] = offsets.at[i] + growth.at[i];
        const float sample = cycle_leveled<W, Ramped>(cycle_position(phase), bend, levels, i);
        out[i].x = sample;
        out[i].y = sample;
    }
}

// Frames of shape W from phase `start`: frame k followed by a step of
// increment + k * glide (CyclePart), each sample scaled by its level.
// `offsets` holds each frame's phase relative to its chunk's first. With a
// glide g and the chunk's first step s, frame i of a chunk is
// i * s + i (i - 1) / 2 * g after the chunk's first; the next chunk's s is
// chunk_frames * g more, which adds i * chunk_frames * g, its growth, to
// frame i's offset. Each variant is a function of its own: inlined into one
// caller, the registers one needs cost the others.
template <Waveform W, bool Ramped, bool Glides>
[[gnu::noinline]] void fill_cycle_shape(std::uint32_t start, std::uint32_t increment, std::uint32_t glide,
                                        std::span<StereoFrame> block, CycleBend bend, Level level) {
    constexpr auto chunk = static_cast<std::uint32_t>(chunk_frames);
    ChunkOffsets offsets;
    ChunkOffsets growth;
    if constexpr (Glides) {
        for (std::size_t i = 0; i < chunk_frames; ++i) {
            offsets.at[i] = lanes.at[i] * increment + triangles.at[i] * glide;
        }
        growth = offsets_of(chunk * glide);
    } else {
        offsets = offsets_of(increment);
    }
    ChunkLevels levels(level);
    // What a glide adds from chunk to chunk: to the chunk's first phase, on
    // top of chunk * step, and to the step.
    const std::uint32_t chunk_curve = triangle_number(chunk_frames) * glide;
    const std::uint32_t chunk_glide = chunk * glide;
    std::uint32_t base = start;
    std::uint32_t step = increment;  // the step after the chunk's first frame
    std::size_t done = 0;
    const std::size_t whole = block.size() - block.size() % chunk_frames;
    for (; done < whole; done += chunk_frames) {
        if constexpr (Glides) {
            gliding_chunk<W, Ramped>(block.data() + done, base, offsets, growth, bend, levels);
            base += chunk * step + chunk_curve;
            step += chunk_glide;
        } else {
            cycle_chunk<W, Ramped>(block.data() + done, base, offsets, bend, levels);
            base += chunk * step;
        }
        if constexpr (Ramped) levels.advance();
    }
    if (done < block.size()) {
        Chunk last;
        cycle_chunk<W, Ramped>(last.frames, base, offsets, bend, levels);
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

template <bool Ramped>
[[gnu::always_inline]] inline void noise_chunk(StereoFrame* out, std::uint32_t state, std::uint32_t clock,
                                               const NoiseOffsets& offsets, const ChunkLevels& levels) {
    // vectorized: a chunk of the noise's frames
    for (std::size_t i = 0; i < chunk_frames; ++i) {
        const std::uint32_t sum = clock + offsets.low[i];
        const std::uint32_t carry = sum < clock ? 1u : 0u;
        const float sample = leveled<Ramped>(noise_value(state + offsets.halves[i] + carry), levels, i);
        out[i].x = sample;
        out[i].y = sample;
    }
}

template <bool Ramped>
void fill_noise_part(Osc& osc, float frequency, std::span<StereoFrame> block, Level level) {
    if (block.empty()) return;
    if (!cycle_sounds(frequency, osc.sample_rate)) {
        std::fill(block.begin(), block.end(), StereoFrame{});
        return;
    }
    const std::uint64_t step = noise_step(frequency, osc.sample_rate);
    NoiseOffsets offsets;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < chunk_frames; ++i) {
        offsets.low[i] = static_cast<std::uint32_t>(offset);
        offsets.halves[i] = static_cast<std::uint32_t>(offset >> 32);
        offset += step;
    }
    // One chunk's advance.
    const std::uint64_t chunk_step = chunk_frames * step;
    const auto chunk_low = static_cast<std::uint32_t>(chunk_step);
    const auto chunk_halves = static_cast<std::uint32_t>(chunk_step >> 32);
    ChunkLevels levels(level);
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
        noise_chunk<Ramped>(block.data() + done, state, clock, offsets, levels);
        advance(chunk_low, chunk_halves);
        if constexpr (Ramped) levels.advance();
    }
    if (done < block.size()) {
        const std::size_t rest = block.size() - done;
        Chunk last;
        noise_chunk<Ramped>(last.frames, state, clock, offsets, levels);
        std::copy_n(last.frames, rest, block.data() + done);
        advance(offsets.low[rest], offsets.halves[rest]);
    }
    osc.noise_state = state;
    osc.noise_clock = clock;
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
    // Below 2^32, so at most 2^32 rounded up (a ceiling with no call).
    const double scaled = halves * 0x1p32;
    const auto cut = static_cast<std::uint64_t>(scaled);
    return static_cast<double>(cut) < scaled ? cut + 1 : cut;
}

void fill_noise_frames(Osc& osc, float frequency, std::span<StereoFrame> block) {
    fill_noise_part<false>(osc, frequency, block, Level{});
}

namespace {

// Scales frame k of `block` by its level (Level), as the chunks do.
void scale(std::span<StereoFrame> block, Level level) {
    if (level.step == 0) return;
    for (std::size_t k = 0; k < block.size(); ++k) {
        const std::int32_t count = level.count + static_cast<std::int32_t>(k) * level.step;
        const float factor = static_cast<float>(count) * level.slope;
        block[k].x = block[k].x * factor;
        block[k].y = block[k].y * factor;
    }
}

// The cycle mode's frames of shape W for one part of a moving increment,
// from where the phase is (the part's own length is the span's).
template <Waveform W>
void fill_gliding_part(Osc& osc, const CyclePart& part, std::span<StereoFrame> out, CycleBend bend) {
    const std::uint32_t start = osc.cycle_phase;
    const auto glide = static_cast<std::uint32_t>(part.glide);
    const bool ramped = part.level.step != 0;
    if (glide == 0) {
        if (ramped) {
            fill_cycle_shape<W, true, false>(start, part.increment, 0, out, bend, part.level);
        } else {
            fill_cycle_shape<W, false, false>(start, part.increment, 0, out, bend, part.level);
        }
    } else if (ramped) {
        fill_cycle_shape<W, true, true>(start, part.increment, glide, out, bend, part.level);
    } else {
        fill_cycle_shape<W, false, true>(start, part.increment, glide, out, bend, part.level);
    }
    // The phase after the part: start + n * increment + n (n - 1) / 2 * glide,
    // wrapped.
    const std::uint64_t n = out.size();
    osc.cycle_phase = start + static_cast<std::uint32_t>(n) * part.increment + triangle_number(n) * glide;
}

// The cycle mode's frames of shape W for one part: at its own increment
// from where the phase is, at its own level; silent, the phase held, if it
// does not sound (cycle_sounds).
template <Waveform W>
void fill_cycle_part(Osc& osc, const Part& part, std::span<StereoFrame> out, CycleBend bend) {
    if (out.empty()) return;
    if (!cycle_sounds(part.frequency, osc.sample_rate)) {
        std::fill(out.begin(), out.end(), StereoFrame{});
        return;
    }
    fill_gliding_part<W>(osc, CyclePart{cycle_increment(part.frequency, osc.sample_rate), 0, 0, part.level}, out, bend);
}

// The cycle mode's frames of shape W, part after part, each at its own
// increment from where the last left the phase, at its own level.
template <Waveform W>
void fill_cycle_parts(Osc& osc, std::span<const Part> parts, std::span<StereoFrame> block, CycleBend bend) {
    std::size_t at = 0;
    for (const Part& part : parts) {
        const std::size_t length = std::min<std::size_t>(part.frames, block.size() - at);
        fill_cycle_part<W>(osc, part, block.subspan(at, length), bend);
        at += length;
    }
}

// The cycle mode's frames of a tone (the noise has gone elsewhere), the
// bend worked out once for every part.
void fill_cycle_tone(Osc& osc, std::span<const Part> parts, std::span<StereoFrame> block, float bend_factor) {
    const CycleBend bend = cycle_bend(bend_factor);
    switch (osc.waveform) {
    case Waveform::Sine: fill_cycle_parts<Waveform::Sine>(osc, parts, block, bend); break;
    case Waveform::Square: fill_cycle_parts<Waveform::Square>(osc, parts, block, bend); break;
    case Waveform::Triangle: fill_cycle_parts<Waveform::Triangle>(osc, parts, block, bend); break;
    case Waveform::Sawtooth: fill_cycle_parts<Waveform::Sawtooth>(osc, parts, block, bend); break;
    case Waveform::Noise: break;  // never here: fill_noise_part plays it
    }
}

}  // namespace

void fill_cycle_frames(Osc& osc, float frequency, std::span<StereoFrame> block, float bend_factor) {
    if (osc.waveform == Waveform::Noise) {
        fill_noise_frames(osc, frequency, block);
        return;
    }
    if (block.empty()) return;
    const Part whole{frequency, static_cast<std::uint32_t>(block.size()), Level{}};
    fill_cycle_tone(osc, std::span(&whole, 1), block, bend_factor);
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

void fill_cycle_frames(Osc& osc, std::span<const CyclePart> parts, std::span<StereoFrame> block, float bend_factor) {
    const CycleBend bend = cycle_bend(bend_factor);
    std::size_t at = 0;
    for (const CyclePart& part : parts) {
        const std::size_t length = std::min<std::size_t>(part.frames, block.size() - at);
        const std::span<StereoFrame> out = block.subspan(at, length);
        at += length;
        if (out.empty()) continue;
        switch (osc.waveform) {
        case Waveform::Sine: fill_gliding_part<Waveform::Sine>(osc, part, out, bend); break;
        case Waveform::Square: fill_gliding_part<Waveform::Square>(osc, part, out, bend); break;
        case Waveform::Triangle: fill_gliding_part<Waveform::Triangle>(osc, part, out, bend); break;
        case Waveform::Sawtooth: fill_gliding_part<Waveform::Sawtooth>(osc, part, out, bend); break;
        case Waveform::Noise: std::fill(out.begin(), out.end(), StereoFrame{}); break;
        }
    }
}

void fill_frames(Osc& osc, std::span<const Part> parts, std::span<StereoFrame> block, float bend_factor) {
    if (osc.waveform != Waveform::Noise && osc.mode == Mode::Cycle) {
        fill_cycle_tone(osc, parts, block, bend_factor);
        return;
    }
    std::size_t at = 0;
    for (const Part& part : parts) {
        const std::size_t length = std::min<std::size_t>(part.frames, block.size() - at);
        const std::span<StereoFrame> out = block.subspan(at, length);
        at += length;
        if (osc.waveform != Waveform::Noise) {
            fill_frames(osc, part.frequency, out, bend_factor);
            scale(out, part.level);
        } else if (part.level.step == 0) {
            fill_noise_part<false>(osc, part.frequency, out, part.level);
        } else {
            fill_noise_part<true>(osc, part.frequency, out, part.level);
        }
    }
}

std::vector<StereoFrame> frames(Osc& osc, float frequency, std::int32_t duration,
                                float bend_factor) {
    std::vector<StereoFrame> block(block_length(duration));
    fill_frames(osc, frequency, block, bend_factor);
    return block;
}

}  // namespace osc
