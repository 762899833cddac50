// A stream playback's mix with no engine (Google Benchmark): 512-frame
// blocks of LivePlayback::mix, plain against a note with every setting on
// (an attack that scales every block, a release to come, a sweep and a
// vibrato that move the pitch in every block). Not a test.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "live.h"

namespace {

using osc::StereoFrame;
using osc::Waveform;
using osc::voice::Setting;
using osc::voice::LivePlayback;
using osc::voice::LiveSettings;

// The envelope's attack lasts the whole run, unless short_attack makes it
// 5 ms, over after the first block: between_ramps is every setting on
// where most of a note's blocks are.
enum Settings {
    plain = 0,
    envelope = 1,
    pitch = 2,
    short_attack = 4,
    every_setting = envelope | pitch,
    between_ramps = every_setting | short_attack,
};

void BM_mix(benchmark::State& state, osc::Waveform shape, int on) {
    auto settings = std::make_shared<LiveSettings>();
    settings->set<Setting::shape>(shape);
    if ((on & envelope) != 0) {
        settings->set<Setting::length>(100000.0);
        settings->set<Setting::attack>((on & short_attack) != 0 ? 0.005 : 50000.0);
        settings->set<Setting::release>(1.0);
    }
    if ((on & pitch) != 0) {
        settings->set<Setting::sweep>(0.0001);
        settings->set<Setting::vibrato_rate>(5.0);
        settings->set<Setting::vibrato_depth>(0.3);
    }
    LivePlayback voice(settings, 44100.0f);
    voice.start();
    std::vector<StereoFrame> buffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        voice.mix(std::span(buffer.data(), static_cast<std::size_t>(state.range(0))), 1.0);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// With repetitions, the fastest too: on a shared machine the least
// disturbed run says best what a block costs.
double fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

}  // namespace

BENCHMARK_CAPTURE(BM_mix, sine, osc::Waveform::Sine, plain)->Arg(512)->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(BM_mix, sine_envelope, osc::Waveform::Sine, envelope)->Arg(512)->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(BM_mix, sine_sweep_and_vibrato, osc::Waveform::Sine, pitch)->Arg(512)->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(BM_mix, sine_between_ramps, osc::Waveform::Sine, between_ramps)->Arg(512)->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(BM_mix, sine_every_setting, osc::Waveform::Sine, every_setting)->Arg(512)->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(BM_mix, square, osc::Waveform::Square, plain)->Arg(512)->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(BM_mix, square_every_setting, osc::Waveform::Square, every_setting)->Arg(512)->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(BM_mix, noise, osc::Waveform::Noise, plain)->Arg(512)->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(BM_mix, noise_every_setting, osc::Waveform::Noise, every_setting)->Arg(512)->ComputeStatistics("min", fastest);
