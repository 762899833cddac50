// The core's chunk loops: the cycle mode's and the noise's frames, 16 at a
// time, in loops GCC vectorizes. This file is compiled more than once, into
// one table of these functions per instruction set (chunk_paths.h): for the
// baseline (chunks_baseline.cpp) and, on x86-64, for AVX2 (chunks_avx2.cpp).
// It is the one text of the loops; every build of it takes the same steps in
// the same order, in single precision with no contraction, so every table
// makes the same bits.
//
// Everything here is in an unnamed namespace: each file that includes it
// gets its own copies, made with its own instruction set, which the linker
// never takes for another's. What it calls of oscillator.h inlines into the
// loops (the loops would not vectorize otherwise); that no copy of anything
// made for AVX2 leaves chunks_avx2.cpp's object but its table is checked by
// tests/core (own_symbols.py).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "chunk_paths.h"
#include "oscillator.h"

namespace osc::chunk_paths {
namespace {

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
inline ChunkOffsets offsets_of(std::uint32_t increment) {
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

// The draws a chunk's frames play, each from its own frame's clock.
[[gnu::always_inline]] inline void chunk_draws(ChunkOffsets& draws, std::uint32_t state, std::uint32_t clock,
                                               const NoiseOffsets& offsets) {
    // vectorized: the draws of a chunk of the noise's frames
    for (std::size_t i = 0; i < chunk_frames; ++i) {
        const std::uint32_t sum = clock + offsets.low[i];
        const std::uint32_t carry = sum < clock ? 1u : 0u;
        draws.at[i] = state + offsets.halves[i] + carry;
    }
}

// A chunk of the noise's frames of a generator that is a function of the
// draw's number: the white values, or the pink's rows summed row by row.
template <NoiseKind Kind, bool Ramped>
[[gnu::always_inline]] inline void noise_chunk(StereoFrame* out, std::uint32_t state, std::uint32_t clock,
                                               const NoiseOffsets& offsets, const ChunkLevels& levels) {
    ChunkOffsets draws;
    chunk_draws(draws, state, clock, offsets);
    if constexpr (Kind == NoiseKind::Pink) {
        std::int32_t sums[chunk_frames];
        // vectorized: the pink noise's first row
        for (std::size_t i = 0; i < chunk_frames; ++i) {
            sums[i] = noise_odd(noise_mix(draws.at[i], white_noise_key));
        }
        for (std::uint32_t j = 1; j < pink_rows; ++j) {
            const std::uint32_t key = noise_key(j);
            // vectorized: a row of the pink noise
            for (std::size_t i = 0; i < chunk_frames; ++i) {
                sums[i] += noise_odd(noise_mix(pink_row_index(draws.at[i], j), key));
            }
        }
        // vectorized: a chunk of the pink noise's frames
        for (std::size_t i = 0; i < chunk_frames; ++i) {
            const float sample = leveled<Ramped>(static_cast<float>(sums[i]) * 0x1p-28f, levels, i);
            out[i].x = sample;
            out[i].y = sample;
        }
    } else {
        // vectorized: a chunk of the white noise's frames
        for (std::size_t i = 0; i < chunk_frames; ++i) {
            const float value =
                Kind == NoiseKind::StepWhite ? noise_value(draws.at[i]) : white_noise_value(draws.at[i]);
            const float sample = leveled<Ramped>(value, levels, i);
            out[i].x = sample;
            out[i].y = sample;
        }
    }
}

// The white and the pink: chunk after chunk, each from the state and clock
// of its first frame.
template <NoiseKind Kind, bool Ramped>
void fill_noise_shape(Osc& osc, float frequency, std::span<StereoFrame> block, Level level) {
    osc.noise_walking = false;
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
        noise_chunk<Kind, Ramped>(block.data() + done, state, clock, offsets, levels);
        advance(chunk_low, chunk_halves);
        if constexpr (Ramped) levels.advance();
    }
    if (done < block.size()) {
        const std::size_t rest = block.size() - done;
        Chunk last;
        noise_chunk<Kind, Ramped>(last.frames, state, clock, offsets, levels);
        std::copy_n(last.frames, rest, block.data() + done);
        advance(offsets.low[rest], offsets.halves[rest]);
    }
    osc.noise_state = state;
    osc.noise_clock = clock;
}

// The brown: frame after frame, since each draw's value is a step from the
// last's. A frame plays the walk, then moves the clock on; a frame whose
// clock passes a half cycle (every frame, at a step of a whole one) draws,
// the walk taking its step. The walk starts afresh where the record holds
// none (brown_noise_start).
template <bool Ramped>
void fill_brown_noise(Osc& osc, float frequency, std::span<StereoFrame> block, Level level) {
    if (block.empty()) return;
    if (!cycle_sounds(frequency, osc.sample_rate)) {
        std::fill(block.begin(), block.end(), StereoFrame{});
        return;
    }
    if (!osc.noise_walking) {
        osc.noise_walk = brown_noise_start(osc.noise_state);
        osc.noise_walking = true;
    }
    const std::uint64_t step = noise_step(frequency, osc.sample_rate);
    const auto low = static_cast<std::uint32_t>(step);
    const auto halves = static_cast<std::uint32_t>(step >> 32);
    std::uint32_t state = osc.noise_state;
    std::uint32_t clock = osc.noise_clock;
    float walk = osc.noise_walk;
    for (std::size_t k = 0; k < block.size(); ++k) {
        float sample = walk;
        if constexpr (Ramped) {
            const auto count = static_cast<std::int32_t>(static_cast<std::uint32_t>(level.count) +
                                                         static_cast<std::uint32_t>(k) *
                                                             static_cast<std::uint32_t>(level.step));
            sample = sample * (static_cast<float>(count) * level.slope);
        }
        block[k].x = sample;
        block[k].y = sample;
        const std::uint32_t sum = clock + low;
        const std::uint32_t draws = halves + (sum < clock ? 1u : 0u);
        clock = sum;
        if (draws != 0) {
            state += 1;
            walk = brown_noise_next(walk, state);
        }
    }
    osc.noise_state = state;
    osc.noise_clock = clock;
    osc.noise_walk = walk;
}

// This file's table: every variant of the loops, made with the instruction
// set of the file that includes it.
template <Waveform W>
constexpr CycleShapes cycle_shapes_of() {
    return {{{&fill_cycle_shape<W, false, false>, &fill_cycle_shape<W, false, true>},
             {&fill_cycle_shape<W, true, false>, &fill_cycle_shape<W, true, true>}}};
}

constexpr Kernels kernels() {
    return Kernels{
        .cycle = {cycle_shapes_of<Waveform::Sine>(), cycle_shapes_of<Waveform::Square>(),
                  cycle_shapes_of<Waveform::Triangle>(), cycle_shapes_of<Waveform::Sawtooth>()},
        .noise = {{&fill_noise_shape<NoiseKind::StepWhite, false>, &fill_noise_shape<NoiseKind::StepWhite, true>},
                  {&fill_noise_shape<NoiseKind::White, false>, &fill_noise_shape<NoiseKind::White, true>},
                  {&fill_noise_shape<NoiseKind::Pink, false>, &fill_noise_shape<NoiseKind::Pink, true>},
                  {&fill_brown_noise<false>, &fill_brown_noise<true>}},
    };
}

}  // namespace
}  // namespace osc::chunk_paths
