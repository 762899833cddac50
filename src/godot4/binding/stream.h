// AudioStreamOsc and AudioStreamPlaybackOsc: an AudioStream resource whose
// playbacks the engine's audio thread mixes, each a fresh Osc voice, with
// no script and no node.
//
// The stream's three settings live in one reference-counted block, shared
// by the stream and every playback it made: the main thread writes them at
// any time (a setter, the inspector, an animation), the audio thread reads
// each once per block. They are lock-free atomics; the block is made and
// let go on the main thread only (a playback holds its share until the
// engine frees it, which it does on the main thread), so a playback plays
// on after its stream is gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "binding.h"

namespace osc::godot4 {

// What a new stream plays: a sine at 440 Hz, bent at 0.25. Any bend below
// 0.5 - frequency / (2 * mix rate) keeps the pitch the frequency asked for;
// 0.25 keeps it for every frequency up to half the mix rate.
inline constexpr std::int32_t default_shape = 0;
inline constexpr double default_frequency = 440.0;
inline constexpr double default_bend_factor = 0.25;

struct StreamSettings {
    std::atomic<std::int32_t> shape{default_shape};
    std::atomic<double> frequency{default_frequency};
    std::atomic<double> bend_factor{default_bend_factor};
};
static_assert(std::atomic<std::int32_t>::is_always_lock_free);
static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

// The storage of one AudioStreamOsc.
struct StreamInstance {
    std::shared_ptr<StreamSettings> settings = std::make_shared<StreamSettings>();
};

// One stereo frame of the engine's mixing buffer (AudioFrame): left, right.
struct AudioFrame {
    float left;
    float right;
};
static_assert(sizeof(AudioFrame) == sizeof(StereoFrame) && offsetof(AudioFrame, right) == offsetof(StereoFrame, y));

// The storage of one AudioStreamPlaybackOsc. The main thread starts and
// stops it through the atomics; everything else is the audio thread's,
// touched only inside the mix.
struct PlaybackInstance {
    PlaybackInstance(std::shared_ptr<StreamSettings> shared, float rate)
        : settings(std::move(shared)), mix_rate(rate) {
        voice.set_sample_rate(rate);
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
    Osc voice;

    void start() noexcept;
    void stop() noexcept { playing.store(false, std::memory_order_release); }
    bool is_playing() const noexcept { return playing.load(std::memory_order_acquire); }
    double position() const noexcept;
    // Writes `count` frames into `buffer` at rate_scale times the
    // frequency; the frames written (none and silence when not playing).
    // No lock, no allocation, no engine call.
    std::int64_t mix(AudioFrame* buffer, double rate_scale, std::int64_t count) noexcept;
};

// The lookup of a class's virtual methods by the engine's StringName of
// the name. The engine interns its StringNames: two of the same text are
// one pointer, the 8 bytes a StringName holds, for as long as one of them
// lives. The library keeps a StringName of each virtual's name from
// registration on, so comparing those 8 bytes with the ones the engine
// hands over finds a virtual with no engine call, no allocation and no
// lock: the lookup runs on the audio thread. A lookup only compares the
// 8 bytes kept, never reads a name, so it is safe at any time, during the
// unregistering too. The keys are atomics, so that a table may be cleared
// while a lookup runs: the stream's is at deinitialization (no playback can
// be made once its class is gone), the playback's is not, since the engine
// may still mix a playback after it and look its `_mix` up then (it holds
// its own names of AudioStreamPlayback's virtuals for as long as it runs,
// so their bytes stay theirs).
template <std::size_t Count>
struct VirtualTable {
    struct Entry {
        std::atomic<std::uint64_t> key{0};
        GDExtensionClassCallVirtual function = nullptr;
    };
    Entry entries[Count];
    static constexpr std::size_t size = Count;

    static std::uint64_t key_of(GDExtensionConstStringNamePtr name) noexcept {
        std::uint64_t key = 0;
        std::memcpy(&key, name, sizeof key);
        return key;
    }
    GDExtensionClassCallVirtual find(GDExtensionConstStringNamePtr name) const noexcept {
        if (name == nullptr) return nullptr;
        const std::uint64_t key = key_of(name);
        if (key == 0) return nullptr;
        for (const Entry& entry : entries) {
            if (entry.key.load(std::memory_order_acquire) == key) return entry.function;
        }
        return nullptr;
    }
    void clear() noexcept {
        for (Entry& entry : entries) entry.key.store(0, std::memory_order_release);
    }
};
static_assert(gdextension::string_name_size == sizeof(std::uint64_t));

// Registers both classes, their methods and properties; false, after
// saying why, when the engine lacks what they take.
bool register_stream_classes();
// Takes both away again and lets go of the names they kept. Playbacks the
// engine frees later need nothing of what goes here.
void unregister_stream_classes();
// Loads both class references into the editor's help, where the engine can.
void register_stream_class_reference();

// For stream.cpp: the playback class's registration, and a new playback
// for `settings` as the engine's Ref<AudioStreamPlayback> wants it (null
// after an error line when the engine would not make one).
void register_playback_class();
void unregister_playback_class();
GDExtensionObjectPtr new_playback(const std::shared_ptr<StreamSettings>& settings, float mix_rate);

}  // namespace osc::godot4
