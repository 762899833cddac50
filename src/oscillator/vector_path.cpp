#include "vector_path.h"

#include <atomic>

#include "chunk_paths.h"

#if OSC_AVX2_PATH
#include <cpuid.h>
#endif

namespace osc {

namespace {

#if OSC_AVX2_PATH
// AVX2 as the program may use it: the processor has AVX and AVX2, and the
// system has turned on saving the upper halves of the vector registers
// (OSXSAVE, and the SSE and AVX state in XCR0), without which an AVX
// instruction faults.
bool processor_runs_avx2() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
    unsigned xcr0 = 0, xcr0_high = 0;
    // xgetbv with ecx = 0, written out: its intrinsic needs -mxsave.
    __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    constexpr unsigned sse_and_avx_state = 0x6;
    if ((xcr0 & sse_and_avx_state) != sse_and_avx_state) return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ebx & bit_AVX2) != 0;
}
#endif

bool supported(VectorPath path) {
    switch (path) {
    case VectorPath::Baseline: return true;
    case VectorPath::Avx2:
#if OSC_AVX2_PATH
        return processor_runs_avx2();
#else
        return false;
#endif
    }
    return false;
}

const chunk_paths::Kernels& kernels_of(VectorPath path) {
#if OSC_AVX2_PATH
    if (path == VectorPath::Avx2) return chunk_paths::avx2;
#endif
    static_cast<void>(path);
    return chunk_paths::baseline;
}

// The path chosen, one more than its number (0: none yet). Chosen on first
// use and kept: a relaxed atomic, so that the audio thread reads it with no
// lock, and two threads that choose at once choose the same.
std::atomic<std::uint8_t> chosen{0};

VectorPath choose() {
    const std::uint8_t now = chosen.load(std::memory_order_relaxed);
    if (now != 0) return static_cast<VectorPath>(now - 1);
    const VectorPath path = supported(VectorPath::Avx2) ? VectorPath::Avx2 : VectorPath::Baseline;
    chosen.store(static_cast<std::uint8_t>(static_cast<std::uint8_t>(path) + 1), std::memory_order_relaxed);
    return path;
}

}  // namespace

const char* vector_path_name(VectorPath path) {
    switch (path) {
    case VectorPath::Baseline:
#if defined(__x86_64__)
        return "sse2";
#elif defined(__aarch64__)
        return "neon";
#else
        return "baseline";
#endif
    case VectorPath::Avx2: return "avx2";
    }
    return "unknown";
}

bool vector_path_supported(VectorPath path) { return supported(path); }

VectorPath vector_path() { return choose(); }

bool use_vector_path(VectorPath path) {
    if (!supported(path)) return false;
    chosen.store(static_cast<std::uint8_t>(static_cast<std::uint8_t>(path) + 1), std::memory_order_relaxed);
    return true;
}

const chunk_paths::Kernels& chunk_paths::current() { return kernels_of(choose()); }

}  // namespace osc
