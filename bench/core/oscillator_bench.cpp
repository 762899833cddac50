// Time per frame of fill_frames for each shape in each mode. The step rule
// is shown beside its serial chain, which every one of its frames has to
// pass through: phase = phase + bend_phase(...); the difference between the
// two is what producing and storing the sample costs. The cycle mode has no
// such chain: each frame's phase is the block's start plus a multiple of
// the increment. The noise is the same in both modes; it is shown at the
// benchmarks' 440 Hz (a new value every 54.5 frames) and at full rate, a
// new value every frame.
//
// Each benchmark keeps one oscillator for all its iterations, so the phase
// carries on as it would from block to block; with bend 0.5 the step rule's
// phase settles in the upper half of the cycle.
#include "oscillator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

constexpr float kSampleRate = 48000.0f;
constexpr float kFrequency = 440.0f;
constexpr float kBend = 0.5f;

using Clock = std::chrono::steady_clock;

// Reports frames per second as items/s, and the wall-clock nanoseconds per
// frame over the whole timed loop as the plain counter ns_per_frame. (An
// inverted rate counter would carry the same figure, but the console prints
// those in seconds.)
void report_frames(benchmark::State& state, std::int64_t frames_per_iteration,
                   Clock::duration elapsed) {
    const auto frames = state.iterations() * frames_per_iteration;
    state.SetItemsProcessed(frames);
    const double ns = std::chrono::duration<double, std::nano>(elapsed).count();
    state.counters["ns_per_frame"] = frames > 0 ? ns / static_cast<double>(frames) : 0.0;
}

void BM_frames(benchmark::State& state, osc::Waveform shape, osc::Mode mode,
               float frequency = kFrequency) {
    const auto frames = state.range(0);
    osc::Osc o;
    o.set_mode(mode);
    o.waveform = shape;
    o.set_sample_rate(kSampleRate);
    std::vector<osc::StereoFrame> block(static_cast<std::size_t>(frames));
    const auto start = Clock::now();
    for (auto _ : state) {
        osc::fill_frames(o, frequency, block, kBend);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    report_frames(state, frames, Clock::now() - start);
}

// Only the phase stepping, the same calls in the same order as fill_frames
// makes them, without a sample or a store.
void BM_phase_step_baseline(benchmark::State& state) {
    const auto frames = state.range(0);
    osc::Osc o;
    o.set_sample_rate(kSampleRate);
    const auto start = Clock::now();
    for (auto _ : state) {
        for (std::int64_t i = 0; i < frames; ++i) {
            o.phase = o.phase + osc::bend_phase(o, kFrequency, kBend);
        }
        benchmark::DoNotOptimize(o.phase);
    }
    report_frames(state, frames, Clock::now() - start);
}

BENCHMARK(BM_phase_step_baseline)->Arg(512)->Arg(48000);
BENCHMARK_CAPTURE(BM_frames, sine, osc::Waveform::Sine, osc::Mode::Step)->Arg(512)->Arg(48000);
BENCHMARK_CAPTURE(BM_frames, square, osc::Waveform::Square, osc::Mode::Step)->Arg(512)->Arg(48000);
BENCHMARK_CAPTURE(BM_frames, triangle, osc::Waveform::Triangle, osc::Mode::Step)->Arg(512)->Arg(48000);
BENCHMARK_CAPTURE(BM_frames, sawtooth, osc::Waveform::Sawtooth, osc::Mode::Step)->Arg(512)->Arg(48000);
BENCHMARK_CAPTURE(BM_frames, cycle_sine, osc::Waveform::Sine, osc::Mode::Cycle)->Arg(512)->Arg(48000);
BENCHMARK_CAPTURE(BM_frames, cycle_square, osc::Waveform::Square, osc::Mode::Cycle)->Arg(512)->Arg(48000);
BENCHMARK_CAPTURE(BM_frames, cycle_triangle, osc::Waveform::Triangle, osc::Mode::Cycle)->Arg(512)->Arg(48000);
BENCHMARK_CAPTURE(BM_frames, cycle_sawtooth, osc::Waveform::Sawtooth, osc::Mode::Cycle)->Arg(512)->Arg(48000);
BENCHMARK_CAPTURE(BM_frames, noise, osc::Waveform::Noise, osc::Mode::Step)->Arg(512)->Arg(48000);
BENCHMARK_CAPTURE(BM_frames, noise_full_rate, osc::Waveform::Noise, osc::Mode::Step, kSampleRate / 2.0f)->Arg(512)->Arg(48000);

}  // namespace
