// Which build of the core's chunk loops plays: the cycle mode's frames and
// the noise's, made 16 at a time in loops the compiler vectorizes.
//
// Every target has the baseline build, for the instruction set every
// processor of the target has: SSE2 on x86-64, NEON on arm64. On x86-64
// (Linux and Windows) the same loops are built a second time for AVX2
// (256-bit vectors, without FMA), and the core takes that build on a
// processor that has AVX2 and a system that saves its registers, asking the
// processor once (cpuid), the first time it plays. Both builds take the
// same steps in the same order, one rounding each, so they make the same
// frames, bit for bit (tests/core checks it); only the time differs. The
// step rule's tones use no chunk loop and are the same on either.
#pragma once

#include <cstdint>

namespace osc {

enum class VectorPath : std::uint8_t {
    // The target's baseline instruction set.
    Baseline,
    // AVX2 without FMA (x86-64).
    Avx2,
};

// The path's name as a program shows it: "sse2" or "neon" for the
// baseline (as the target has it), "avx2".
const char* vector_path_name(VectorPath path);

// Whether this build has the path and this processor runs it. The baseline
// always.
bool vector_path_supported(VectorPath path);

// The path the core plays with: AVX2 where it is supported, else the
// baseline, unless use_vector_path chose otherwise.
VectorPath vector_path();

// Makes the core play with `path` from now on, for every oscillator (for
// tests and benchmarks, which compare the paths). A path that is not
// supported changes nothing and gives false.
bool use_vector_path(VectorPath path);

}  // namespace osc
