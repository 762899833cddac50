// A stream playback's mix with no engine (Google Benchmark): 512-frame
// blocks of LivePlayback::mix, plain against a note with every setting on
// (an attack that scales every block, a release to come, a sweep and a
// vibrato that move the pitch in every block), and the sound designer's
// settings one by one and together. Not a test.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "live.h"
#include "sfxr.h"
#include "vector_path.h"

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

// Blocks of state.range(0) frames of a playback of `settings`, one an
// iteration.
void mix_blocks(benchmark::State& state, std::shared_ptr<LiveSettings> settings) {
    LivePlayback voice(std::move(settings), 44100.0f);
    voice.start();
    std::vector<StereoFrame> buffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        voice.mix(std::span(buffer.data(), static_cast<std::size_t>(state.range(0))), 1.0);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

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
    mix_blocks(state, std::move(settings));
}

// The sound designer's settings, one at a time on a sine (the bend's sweep
// on a square), and all of them at once: what each costs over a plain
// stream's block.
using Setup = void (*)(LiveSettings&);
void BM_designer(benchmark::State& state, osc::Waveform shape, Setup setup) {
    auto settings = std::make_shared<LiveSettings>();
    settings->set<Setting::shape>(shape);
    settings->set<Setting::length>(100000.0);
    setup(*settings);
    mix_blocks(state, std::move(settings));
}

void decay(LiveSettings& s) {
    s.set<Setting::decay>(50000.0);
    s.set<Setting::sustain>(0.5);
}
void sweep_change(LiveSettings& s) {
    s.set<Setting::sweep>(0.0001);
    s.set<Setting::sweep_change>(0.00001);
}
// A jump every repeat of 10 ms: the pitch starts over and jumps in every
// block.
void jumps_and_repeat(LiveSettings& s) {
    s.set<Setting::jump>(5.0);
    s.set<Setting::jump_time>(0.004);
    s.set<Setting::second_jump>(-3.0);
    s.set<Setting::second_jump_time>(0.007);
    s.set<Setting::repeat>(0.01);
}
void lowest_frequency(LiveSettings& s) {
    s.set<Setting::sweep>(-0.0001);
    s.set<Setting::lowest_frequency>(20.0);
}
void bend_sweep(LiveSettings& s) { s.set<Setting::bend_sweep>(0.00001); }
void low_pass(LiveSettings& s) {
    s.set<Setting::low_pass>(2000.0);
    s.set<Setting::low_pass_resonance>(3.0);
    s.set<Setting::low_pass_sweep>(0.0001);
}
void high_pass(LiveSettings& s) {
    s.set<Setting::high_pass>(200.0);
    s.set<Setting::high_pass_sweep>(0.0001);
}
void flanger(LiveSettings& s) {
    s.set<Setting::flanger_delay>(0.001);
    s.set<Setting::flanger_sweep>(0.00001);
}
void every_designer_setting(LiveSettings& s) {
    s.set<Setting::attack>(0.005);
    s.set<Setting::release>(1.0);
    s.set<Setting::vibrato_rate>(5.0);
    s.set<Setting::vibrato_depth>(0.3);
    decay(s);
    sweep_change(s);
    jumps_and_repeat(s);
    s.set<Setting::lowest_frequency>(20.0);
    bend_sweep(s);
    low_pass(s);
    high_pass(s);
    flanger(s);
    s.set<Setting::gain>(0.5);
}

// Every setting on but those that follow the oscillator (the decay, the
// filters, the flanger and the gain): what the pitch's settings and the
// envelope cost of every_designer_setting.
void every_pitch_setting(LiveSettings& s) {
    every_designer_setting(s);
    s.set<Setting::sustain>(1.0);
    s.set<Setting::low_pass>(0.0);
    s.set<Setting::high_pass>(0.0);
    s.set<Setting::flanger_delay>(0.0);
    s.set<Setting::flanger_sweep>(0.0);
    s.set<Setting::gain>(1.0);
}

// A typical sfxr import, as from_sfxr plays it (jsfxr's pick-up and laser
// of tests/voice/sfxr_references.txt): the note from its start to its end
// and again, one block an iteration, so that each figure is a block's mean
// over the whole sound, its start included.
constexpr const char* pickup_coin =
    R"({"oldParams":true,"wave_type":1,"p_env_attack":0,"p_env_sustain":0.0002735721180215478,"p_env_punch":0.5943152902415022,"p_env_decay":0.3109788159839809,"p_base_freq":0.7135369702940807,"p_freq_limit":0,"p_freq_ramp":0,"p_freq_dramp":0,"p_vib_strength":0,"p_vib_speed":0,"p_arp_mod":0.44513554424047475,"p_arp_speed":0.5562207005918026,"p_duty":0,"p_duty_ramp":0,"p_repeat_speed":0,"p_pha_offset":0,"p_pha_ramp":0,"p_lpf_freq":1,"p_lpf_ramp":0,"p_lpf_resonance":0,"p_hpf_freq":0,"p_hpf_ramp":0,"sound_vol":0.25,"sample_rate":44100,"sample_size":8})";
constexpr const char* laser_shoot =
    R"({"oldParams":true,"wave_type":0,"p_env_attack":0,"p_env_sustain":0.2354597656056285,"p_env_punch":0,"p_env_decay":0.1400124371983111,"p_base_freq":0.36665775915607807,"p_freq_limit":0.033289436250925064,"p_freq_ramp":-0.5470853059319779,"p_freq_dramp":0,"p_vib_strength":0,"p_vib_speed":0,"p_arp_mod":0,"p_arp_speed":0,"p_duty":0.29919370089191943,"p_duty_ramp":0.1706032243091613,"p_repeat_speed":0,"p_pha_offset":0.12657010736875238,"p_pha_ramp":-0.10057354224845767,"p_lpf_freq":1,"p_lpf_ramp":0,"p_lpf_resonance":0,"p_hpf_freq":0.2541279508732259,"p_hpf_ramp":0,"sound_vol":0.25,"sample_rate":44100,"sample_size":8})";
void BM_import(benchmark::State& state, const char* text) {
    auto settings = std::make_shared<LiveSettings>();
    settings->store(osc::voice::sfxr::settings_of(*osc::voice::sfxr::read(text).sound));
    LivePlayback voice(std::move(settings), 44100.0f);
    voice.start();
    std::vector<StereoFrame> buffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        if (!voice.is_playing()) voice.start();
        voice.mix(std::span(buffer.data(), static_cast<std::size_t>(state.range(0))), 1.0);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A change before every block, as a tween or a script makes it: what the
// cycle mode's smooth reaching of it costs over a block whose settings
// hold. The frequency moves by a cent a block (a glide across every
// block); the bend factor by 0.001 (a step every 16 frames); the shape
// turns between sine and triangle (a crossfade of 5 ms, both voices, in
// every block: the worst there is).
enum class Change { frequency, bend, shape };
void BM_changing(benchmark::State& state, Change change) {
    auto settings = std::make_shared<LiveSettings>();
    LivePlayback voice(settings, 44100.0f);
    voice.start();
    std::vector<StereoFrame> buffer(static_cast<std::size_t>(state.range(0)));
    std::int64_t n = 0;
    for (auto _ : state) {
        ++n;
        switch (change) {
        case Change::frequency: settings->set<Setting::frequency>(n % 2 == 0 ? 440.0 : 440.254); break;
        case Change::bend: settings->set<Setting::bend_factor>(n % 2 == 0 ? 0.5 : 0.501); break;
        case Change::shape: settings->set<Setting::shape>(n % 2 == 0 ? Waveform::Sine : Waveform::Triangle); break;
        }
        voice.mix(std::span(buffer.data(), static_cast<std::size_t>(state.range(0))), 1.0);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// With repetitions, the fastest too: on a shared machine the least
// disturbed run says best what a block costs.
double fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

// Each on every vector path this processor runs (vector_path.h), as
// FAMILY/NAME/PATH; the context at the top of the output names the path
// the core takes by itself.
template <class Run>
void on_each_path(const std::string& name, Run run) {
    for (const osc::VectorPath path : {osc::VectorPath::Baseline, osc::VectorPath::Avx2}) {
        if (!osc::vector_path_supported(path)) continue;
        benchmark::RegisterBenchmark((name + "/" + osc::vector_path_name(path)).c_str(),
                                     [run, path](benchmark::State& state) {
                                         const osc::VectorPath before = osc::vector_path();
                                         osc::use_vector_path(path);
                                         run(state);
                                         osc::use_vector_path(before);
                                     })
            ->Arg(512)
            ->ComputeStatistics("min", fastest);
    }
}

const bool registered = [] {
    benchmark::AddCustomContext("vector path", osc::vector_path_name(osc::vector_path()));
    on_each_path("BM_mix/sine", [](benchmark::State& s) { BM_mix(s, osc::Waveform::Sine, plain); });
    on_each_path("BM_mix/sine_envelope", [](benchmark::State& s) { BM_mix(s, osc::Waveform::Sine, envelope); });
    on_each_path("BM_mix/sine_sweep_and_vibrato", [](benchmark::State& s) { BM_mix(s, osc::Waveform::Sine, pitch); });
    on_each_path("BM_mix/sine_between_ramps", [](benchmark::State& s) { BM_mix(s, osc::Waveform::Sine, between_ramps); });
    on_each_path("BM_mix/sine_every_setting", [](benchmark::State& s) { BM_mix(s, osc::Waveform::Sine, every_setting); });
    on_each_path("BM_mix/square", [](benchmark::State& s) { BM_mix(s, osc::Waveform::Square, plain); });
    on_each_path("BM_mix/square_every_setting", [](benchmark::State& s) { BM_mix(s, osc::Waveform::Square, every_setting); });
    on_each_path("BM_mix/noise", [](benchmark::State& s) { BM_mix(s, osc::Waveform::Noise, plain); });
    on_each_path("BM_mix/noise_every_setting", [](benchmark::State& s) { BM_mix(s, osc::Waveform::Noise, every_setting); });
    on_each_path("BM_designer/sine_decay", [](benchmark::State& s) { BM_designer(s, osc::Waveform::Sine, decay); });
    on_each_path("BM_designer/sine_sweep_change", [](benchmark::State& s) { BM_designer(s, osc::Waveform::Sine, sweep_change); });
    on_each_path("BM_designer/sine_jumps_and_repeat", [](benchmark::State& s) { BM_designer(s, osc::Waveform::Sine, jumps_and_repeat); });
    on_each_path("BM_designer/sine_lowest_frequency", [](benchmark::State& s) { BM_designer(s, osc::Waveform::Sine, lowest_frequency); });
    on_each_path("BM_designer/square_bend_sweep", [](benchmark::State& s) { BM_designer(s, osc::Waveform::Square, bend_sweep); });
    on_each_path("BM_designer/sine_low_pass", [](benchmark::State& s) { BM_designer(s, osc::Waveform::Sine, low_pass); });
    on_each_path("BM_designer/sine_high_pass", [](benchmark::State& s) { BM_designer(s, osc::Waveform::Sine, high_pass); });
    on_each_path("BM_designer/sine_flanger", [](benchmark::State& s) { BM_designer(s, osc::Waveform::Sine, flanger); });
    on_each_path("BM_designer/sine_every_designer_setting", [](benchmark::State& s) { BM_designer(s, osc::Waveform::Sine, every_designer_setting); });
    on_each_path("BM_designer/sine_every_pitch_setting", [](benchmark::State& s) { BM_designer(s, osc::Waveform::Sine, every_pitch_setting); });
    on_each_path("BM_designer/square_every_designer_setting", [](benchmark::State& s) { BM_designer(s, osc::Waveform::Square, every_designer_setting); });
    on_each_path("BM_designer/noise_every_designer_setting", [](benchmark::State& s) { BM_designer(s, osc::Waveform::Noise, every_designer_setting); });
    on_each_path("BM_changing/frequency", [](benchmark::State& s) { BM_changing(s, Change::frequency); });
    on_each_path("BM_changing/bend_factor", [](benchmark::State& s) { BM_changing(s, Change::bend); });
    on_each_path("BM_changing/shape", [](benchmark::State& s) { BM_changing(s, Change::shape); });
    on_each_path("BM_import/pickup_coin", [](benchmark::State& s) { BM_import(s, pickup_coin); });
    on_each_path("BM_import/laser_shoot", [](benchmark::State& s) { BM_import(s, laser_shoot); });
    return true;
}();

}  // namespace
