// The engine-free part of AudioStreamOsc: the stream's settings and the
// mixing of one of its playbacks, which nothing but the oscillator core
// needs, so that the core's tests can drive it without an engine.
//
// The stream's settings live in one reference-counted block, shared by the
// stream and every playback it made: the main thread writes them at any
// time (a setter, the inspector, an animation), the audio thread reads
// each once per block. They are lock-free atomics; the block is made and
// let go on the main thread only (a playback holds its share until the
// engine frees it, which it does on the main thread), so a playback plays
// on after its stream is gone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "oscillator.h"

namespace osc::godot4 {

// What a new stream plays: a plain 440 Hz sine, centred on zero, in the
// cycle mode with the wave turning halfway (a node's default is the step
// rule, whose frames every earlier release made).
inline constexpr std::int32_t default_shape = 0;
inline constexpr double default_frequency = 440.0;
inline constexpr double default_bend_factor = 0.5;
inline constexpr std::int32_t default_mode = static_cast<std::int32_t>(Mode::Cycle);

struct StreamSettings {
    std::atomic<std::int32_t> shape{default_shape};
    std::atomic<double> frequency{default_frequency};
    std::atomic<double> bend_factor{default_bend_factor};
    std::atomic<std::int32_t> mode{default_mode};
};
static_assert(std::atomic<std::int32_t>::is_always_lock_free);
static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

// One stereo frame of the engine's mixing buffer (AudioFrame): left, right.
struct AudioFrame {
    float left;
    float right;
};
static_assert(sizeof(AudioFrame) == sizeof(StereoFrame) && offsetof(AudioFrame, right) == offsetof(StereoFrame, y));

// One playing voice of a stream, the storage of one
// AudioStreamPlaybackOsc. The main thread starts and stops it through the
// atomics; everything else is the audio thread's,
// touched only inside the mix.
struct PlaybackVoice {
    PlaybackVoice(std::shared_ptr<StreamSettings> shared, float rate)
        : settings(std::move(shared)), mix_rate(rate) {
        osc.set_sample_rate(rate);
    }

    const std::shared_ptr<StreamSettings> settings;
    // The engine's mix rate, read on the main thread when the playback was
    // made.
    const float mix_rate;
    // Each start counts one up; the mix sees a new count and begins a
    // fresh voice, at phase 0.
    std::atomic<std::uint32_t> starts{0};
    std::atomic<bool> playing{false};
    // Frames mixed since the last start, for the playback position.
    std::atomic<std::int64_t> frames_mixed{0};

    // The audio thread's own.
    std::uint32_t starts_seen = 0;
    Osc osc;

    void start() noexcept;
    void stop() noexcept { playing.store(false, std::memory_order_release); }
    bool is_playing() const noexcept { return playing.load(std::memory_order_acquire); }
    double position() const noexcept;
    // Writes `count` frames into `buffer` at rate_scale times the
    // frequency; the frames written (none and silence when not playing).
    // No lock, no allocation, no engine call.
    std::int64_t mix(AudioFrame* buffer, double rate_scale, std::int64_t count) noexcept;
};


}  // namespace osc::godot4
