// A voice shared by two threads: a host's main thread sets the settings,
// starts and stops; its audio thread mixes. Nothing the audio thread does
// here locks or allocates.
//
// The settings live in one block of lock-free atomics, a 64-bit word a
// setting (settings.h), which one stream shares with every playback it
// made: the main thread writes a setting at any time (a setter, the
// inspector, an animation), the audio thread reads them all once per block.
// The block is made and let go on the main thread only (a playback holds
// its share until the host frees it on the main thread), so a playback
// plays on after its stream is gone.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "settings.h"
#include "voice.h"

namespace osc::voice {

class LiveSettings {
public:
    LiveSettings() noexcept {
        for (std::size_t i = 0; i < setting_count; ++i) words_[i].store(setting_rows[i].default_bits);
    }

    // Every setting, once.
    NoteSettings load() const noexcept {
        std::array<std::uint64_t, setting_count> bits;
        for (std::size_t i = 0; i < setting_count; ++i) bits[i] = words_[i].load(std::memory_order_relaxed);
        return decode_all(bits);
    }
    void store(const NoteSettings& settings) noexcept {
        const auto bits = encode_all(settings);
        for (std::size_t i = 0; i < setting_count; ++i) words_[i].store(bits[i], std::memory_order_relaxed);
    }

    template <Setting S>
    typename Member<static_cast<std::size_t>(S)>::type get() const noexcept {
        using T = typename Member<static_cast<std::size_t>(S)>::type;
        return decode<T>(words_[static_cast<std::size_t>(S)].load(std::memory_order_relaxed));
    }
    template <Setting S>
    void set(typename Member<static_cast<std::size_t>(S)>::type value) noexcept {
        words_[static_cast<std::size_t>(S)].store(encode(value), std::memory_order_relaxed);
    }

private:
    std::array<std::atomic<std::uint64_t>, setting_count> words_;
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

// The seed that playback number `playback` (0 the first) of a stream whose
// seed is `seed` starts its noise from when the stream varies its seed:
// the seed's 64 bits mixed into 32 (a step of splitmix64: its increment
// and its finalizer, so that no seed is left as it was), the playback's
// number added times an odd number, and the sum mixed again (MurmurHash3's
// 32-bit finalizer). Both mixes are bijections, and so is the sum in the
// playback's number, so that no two of a stream's first 2^32 playbacks
// share a seed; the same stream seed gives the same sequence on every run
// and every platform, and neighbouring stream seeds give unrelated ones.
// Within [0, 2^32).
constexpr std::int64_t varied_seed(std::int64_t seed, std::uint64_t playback) noexcept {
    std::uint64_t z = static_cast<std::uint64_t>(seed) + 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    std::uint32_t x = static_cast<std::uint32_t>(z) + static_cast<std::uint32_t>(playback) * 0x9E3779B9u;
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return static_cast<std::int64_t>(x);
}

// The seeds of one stream's playbacks, each chosen on the thread that
// makes the playback (a host's main thread), never on the audio thread.
// Every playback made counts one, from 0 when the stream is made. A stream
// that varies its seed (vary_seed, read as the playback is made) gives
// playback number n varied_seed(seed, n); one that does not gives none,
// and the playback plays the stream's seed as every fresh voice does.
class PlaybackSeeds {
public:
    std::optional<std::int64_t> next(const LiveSettings& settings) noexcept {
        const std::uint64_t number = made_.fetch_add(1, std::memory_order_relaxed);
        if (!settings.get<Setting::vary_seed>()) return std::nullopt;
        return varied_seed(settings.get<Setting::seed>(), number);
    }

private:
    std::atomic<std::uint64_t> made_{0};
};

// One playback of a stream: a voice that the main thread starts and stops
// through the atomics; everything else is the audio thread's, touched only
// inside mix.
class LivePlayback {
public:
    // `seed`, where there is one, is the noise's seed for every start of
    // this playback in place of the stream's (PlaybackSeeds).
    LivePlayback(std::shared_ptr<const LiveSettings> shared, float mix_rate,
                 std::optional<std::int64_t> seed = std::nullopt)
        : settings_(std::move(shared)), mix_rate_(mix_rate), seed_(seed), voice_(mix_rate) {}

    // The main thread's.
    void start() noexcept;
    void stop() noexcept { playing_.store(false, std::memory_order_release); }
    bool is_playing() const noexcept {
        return playing_.load(std::memory_order_acquire) &&
               ended_.load(std::memory_order_acquire) != starts_.load(std::memory_order_acquire);
    }
    // Seconds mixed since the last start.
    double position() const noexcept;

    // The audio thread's: the next block of the voice into `block`, at
    // rate_scale times the frequency, after the settings of the moment; the
    // number of frames written (none and silence when not playing; a note's
    // last block is silent after its end).
    std::int64_t mix(std::span<StereoFrame> block, double rate_scale) noexcept;

private:
    const std::shared_ptr<const LiveSettings> settings_;
    // The host's mix rate, read on the main thread when the playback was
    // made.
    const float mix_rate_;
    // The playback's own seed, chosen as it was made; none for the
    // stream's.
    const std::optional<std::int64_t> seed_;
    // Each start counts one up; the mix sees a new count and begins a
    // fresh voice.
    std::atomic<std::uint32_t> starts_{0};
    std::atomic<bool> playing_{false};
    std::atomic<std::int64_t> frames_mixed_{0};
    // The start whose note has ended, set by the audio thread: the playback
    // then plays no more until the next start.
    std::atomic<std::uint32_t> ended_{~std::uint32_t{0}};

    std::uint32_t starts_seen_ = 0;
    Voice voice_;
};

}  // namespace osc::voice
