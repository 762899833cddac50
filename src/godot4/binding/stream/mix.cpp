// A playback's mixing, on the audio thread: nothing here locks, allocates,
// prints or calls the engine.
#include "mix.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace osc::godot4 {

void PlaybackVoice::start() noexcept {
    frames_mixed.store(0, std::memory_order_relaxed);
    starts.fetch_add(1, std::memory_order_acq_rel);
    playing.store(true, std::memory_order_release);
}

double PlaybackVoice::position() const noexcept {
    return static_cast<double>(frames_mixed.load(std::memory_order_relaxed)) / static_cast<double>(mix_rate);
}

std::int64_t PlaybackVoice::mix(AudioFrame* buffer, double rate_scale, std::int64_t count) noexcept {
    if (buffer == nullptr || count <= 0) return 0;
    const std::span<StereoFrame> frames(reinterpret_cast<StereoFrame*>(buffer), static_cast<std::size_t>(count));
    const bool on = playing.load(std::memory_order_acquire);
    const std::uint32_t start_count = starts.load(std::memory_order_acquire);
    if (start_count != starts_seen) {
        starts_seen = start_count;
        osc = Osc{};
        osc.set_sample_rate(mix_rate);
        frames_mixed.store(0, std::memory_order_relaxed);
    }
    if (!on) {
        std::fill(frames.begin(), frames.end(), StereoFrame{});
        return 0;
    }
    // Each setting once per block. The frequency is scaled in double
    // precision and rounded to single precision once, as the node rounds
    // its argument.
    const std::int32_t shape = settings->shape.load(std::memory_order_relaxed);
    const double frequency = settings->frequency.load(std::memory_order_relaxed);
    const double bend_factor = settings->bend_factor.load(std::memory_order_relaxed);
    osc.waveform = static_cast<Waveform>(shape);
    // A change of mode carries the phase over.
    osc.set_mode(static_cast<Mode>(settings->mode.load(std::memory_order_relaxed)));
    frames_mixed.fetch_add(count, std::memory_order_relaxed);
    // A frequency that is NaN, or scaled beyond a float (a player's
    // pitch_scale may be anything), would leave the phase NaN for good: the
    // block is silent instead and the phase stays, so the sound comes back
    // with the first block whose frequency is finite again.
    const double scaled = frequency * rate_scale;
    if (!(std::fabs(scaled) <= static_cast<double>(std::numeric_limits<float>::max()))) {
        std::fill(frames.begin(), frames.end(), StereoFrame{});
        return count;
    }
    fill_frames(osc, static_cast<float>(scaled), frames, static_cast<float>(bend_factor));
    return count;
}

}  // namespace osc::godot4
