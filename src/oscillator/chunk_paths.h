// The tables of the core's chunk loops (chunks.h), one per build of them,
// and which one the core plays with (vector_path.h says which, by name).
// Private to src/oscillator.
#pragma once

#include <cstdint>
#include <span>

#include "oscillator.h"
#include "vector_path.h"

namespace osc::chunk_paths {

// Frames of a cycle-mode shape from phase `start`, frame k followed by a
// step of increment + k * glide, each sample scaled by its level
// (CyclePart); the phase itself is the caller's to move on.
using CycleShape = void (*)(std::uint32_t start, std::uint32_t increment, std::uint32_t glide,
                            std::span<StereoFrame> block, CycleBend bend, Level level);
// The noise's frames of one part at its frequency and level, its state
// moved past them (fill_noise_frames, Part).
using NoiseShape = void (*)(Osc& osc, float frequency, std::span<StereoFrame> block, Level level);

// A shape's variants, by [ramped][glides]: whether its level moves, and
// whether its step does.
struct CycleShapes {
    CycleShape by[2][2];
};

// The noise's generators, each with loops of its own: the step rule's
// white, the cycle mode's, the pink and the brown.
enum class NoiseKind : std::uint8_t { StepWhite, White, Pink, Brown };

inline NoiseKind noise_kind(const Osc& osc) {
    switch (osc.noise_color) {
    case NoiseColor::Pink: return NoiseKind::Pink;
    case NoiseColor::Brown: return NoiseKind::Brown;
    case NoiseColor::White: break;
    }
    return osc.mode == Mode::Step ? NoiseKind::StepWhite : NoiseKind::White;
}

struct Kernels {
    // Sine, square, triangle, sawtooth, in Waveform's order.
    CycleShapes cycle[4];
    // By NoiseKind, then by ramped.
    NoiseShape noise[4][2];
};

// The baseline build (SSE2 on x86-64, NEON on arm64), on every target.
extern const Kernels baseline;
#if OSC_AVX2_PATH
// The AVX2 build (without FMA), on x86-64 only.
extern const Kernels avx2;
#endif

// The table the core plays with now: the one vector_path() names.
const Kernels& current();

// n (n - 1) / 2, wrapped to 32 bits as the phase is.
inline std::uint32_t triangle_number(std::uint64_t n) {
    return static_cast<std::uint32_t>(n * (n > 0 ? n - 1 : 0) / 2);
}

}  // namespace osc::chunk_paths
