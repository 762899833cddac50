// Time per frame of fill_frames for each shape in each mode. The step rule
// is shown beside its serial chain, which every one of its frames has to
// pass through: phase = phase + bend_phase(...); the difference between the
// two is what producing and storing the sample costs. The cycle mode has no
// such chain: each frame's phase is the block's start plus a multiple of
// the increment. The noise is shown at the benchmarks' 440 Hz (a new value
// every 54.5 frames) and at full rate, a new value every frame: the step
// rule's white, the cycle mode's, and the pink and the brown (the same in
// both modes).
//
// Each benchmark keeps one oscillator for all its iterations, so the phase
// carries on as it would from block to block; with bend 0.5 the step rule's
// phase settles in the upper half of the cycle.
//
// Every shape in each mode runs on every vector path this processor runs
// (vector_path.h), as BM_frames/SHAPE/PATH: the cycle mode's and the
// noise's chunk loops are built for each, the step rule's tones use none
// and show what the same code costs on either. The context at the top of
// the output names the path the core takes by itself.
#include "oscillator.h"
#include "vector_path.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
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

void BM_frames(benchmark::State& state, osc::Waveform shape, osc::Mode mode, float frequency = kFrequency,
               osc::NoiseColor color = osc::NoiseColor::White, bool band_limited = false) {
    const auto frames = state.range(0);
    osc::Osc o;
    o.set_mode(mode);
    o.band_limited = band_limited;
    o.waveform = shape;
    o.noise_color = color;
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

// The node's calls in the cycle mode (fill_gliding_frames), 512 frames at
// 440 Hz each: the settings held, and a change before every call, of the
// bend factor (a glide of 60 pieces of 4 frames) or of the shape (a 5 ms
// crossfade, both shapes played), plain and band-limited.
enum class NodeChange { None, Bend, Shape };

void BM_node_calls(benchmark::State& state, NodeChange change, bool band_limited) {
    osc::Osc o;
    o.set_mode(osc::Mode::Cycle);
    o.band_limited = band_limited;
    o.set_sample_rate(kSampleRate);
    o.triangle();
    std::vector<osc::StereoFrame> block(512);
    bool flip = false;
    const auto start = Clock::now();
    for (auto _ : state) {
        flip = !flip;
        const float bend = change == NodeChange::Bend && flip ? 0.9f : kBend;
        if (change == NodeChange::Shape) o.waveform = flip ? osc::Waveform::Sawtooth : osc::Waveform::Triangle;
        osc::fill_gliding_frames(o, kFrequency, block, bend);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    report_frames(state, 512, Clock::now() - start);
}

BENCHMARK_CAPTURE(BM_node_calls, held, NodeChange::None, false);
BENCHMARK_CAPTURE(BM_node_calls, bend_changed, NodeChange::Bend, false);
BENCHMARK_CAPTURE(BM_node_calls, shape_changed, NodeChange::Shape, false);
BENCHMARK_CAPTURE(BM_node_calls, held_band_limited, NodeChange::None, true);
BENCHMARK_CAPTURE(BM_node_calls, bend_changed_band_limited, NodeChange::Bend, true);
BENCHMARK_CAPTURE(BM_node_calls, shape_changed_band_limited, NodeChange::Shape, true);

struct Case {
    const char* name;
    osc::Waveform shape;
    osc::Mode mode;
    float frequency = kFrequency;
    osc::NoiseColor color = osc::NoiseColor::White;
    bool band_limited = false;
};

const Case cases[] = {
    {"sine", osc::Waveform::Sine, osc::Mode::Step},
    {"square", osc::Waveform::Square, osc::Mode::Step},
    {"triangle", osc::Waveform::Triangle, osc::Mode::Step},
    {"sawtooth", osc::Waveform::Sawtooth, osc::Mode::Step},
    {"cycle_sine", osc::Waveform::Sine, osc::Mode::Cycle},
    {"cycle_square", osc::Waveform::Square, osc::Mode::Cycle},
    {"cycle_triangle", osc::Waveform::Triangle, osc::Mode::Cycle},
    {"cycle_sawtooth", osc::Waveform::Sawtooth, osc::Mode::Cycle},
    // The band-limited cycle mode (Osc::band_limited) at the same 440 Hz,
    // and each shape with edges at 3520 Hz, eight times the edges, and at
    // 9956 Hz, near the top of the range it is measured over.
    {"band_limited_sine", osc::Waveform::Sine, osc::Mode::Cycle, kFrequency, osc::NoiseColor::White, true},
    {"band_limited_square", osc::Waveform::Square, osc::Mode::Cycle, kFrequency, osc::NoiseColor::White, true},
    {"band_limited_triangle", osc::Waveform::Triangle, osc::Mode::Cycle, kFrequency, osc::NoiseColor::White, true},
    {"band_limited_sawtooth", osc::Waveform::Sawtooth, osc::Mode::Cycle, kFrequency, osc::NoiseColor::White, true},
    {"band_limited_square_3520", osc::Waveform::Square, osc::Mode::Cycle, 3520.0f, osc::NoiseColor::White, true},
    {"band_limited_triangle_3520", osc::Waveform::Triangle, osc::Mode::Cycle, 3520.0f, osc::NoiseColor::White, true},
    {"band_limited_sawtooth_3520", osc::Waveform::Sawtooth, osc::Mode::Cycle, 3520.0f, osc::NoiseColor::White, true},
    {"band_limited_square_9956", osc::Waveform::Square, osc::Mode::Cycle, 9956.1f, osc::NoiseColor::White, true},
    {"band_limited_triangle_9956", osc::Waveform::Triangle, osc::Mode::Cycle, 9956.1f, osc::NoiseColor::White, true},
    {"band_limited_sawtooth_9956", osc::Waveform::Sawtooth, osc::Mode::Cycle, 9956.1f, osc::NoiseColor::White, true},
    {"noise", osc::Waveform::Noise, osc::Mode::Step},
    {"noise_full_rate", osc::Waveform::Noise, osc::Mode::Step, kSampleRate / 2.0f},
    {"cycle_noise", osc::Waveform::Noise, osc::Mode::Cycle},
    {"cycle_noise_full_rate", osc::Waveform::Noise, osc::Mode::Cycle, kSampleRate / 2.0f},
    {"pink_noise", osc::Waveform::Noise, osc::Mode::Cycle, kFrequency, osc::NoiseColor::Pink},
    {"pink_noise_full_rate", osc::Waveform::Noise, osc::Mode::Cycle, kSampleRate / 2.0f, osc::NoiseColor::Pink},
    {"brown_noise", osc::Waveform::Noise, osc::Mode::Cycle, kFrequency, osc::NoiseColor::Brown},
    {"brown_noise_full_rate", osc::Waveform::Noise, osc::Mode::Cycle, kSampleRate / 2.0f, osc::NoiseColor::Brown},
};

// Each case on each path, the path taken anew by every run of it (the
// benchmarks of one path and another interleave with repetitions).
const bool registered = [] {
    benchmark::AddCustomContext("vector path", osc::vector_path_name(osc::vector_path()));
    for (const Case& c : cases) {
        for (const osc::VectorPath path : {osc::VectorPath::Baseline, osc::VectorPath::Avx2}) {
            if (!osc::vector_path_supported(path)) continue;
            const std::string name = std::string("BM_frames/") + c.name + "/" + osc::vector_path_name(path);
            benchmark::RegisterBenchmark(name.c_str(), [c, path](benchmark::State& state) {
                const osc::VectorPath before = osc::vector_path();
                osc::use_vector_path(path);
                BM_frames(state, c.shape, c.mode, c.frequency, c.color, c.band_limited);
                osc::use_vector_path(before);
            })->Arg(512)->Arg(48000);
        }
    }
    return true;
}();

}  // namespace
