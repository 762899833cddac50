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

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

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
    // The note, in seconds: its length (0: endless, the player stops it),
    // the rise of its level from 0 and, at a note's end, its fall to 0.
    std::atomic<double> length{0.0};
    std::atomic<double> attack{0.0};
    std::atomic<double> release{0.0};
    // The glide of the pitch in octaves a second, and the vibrato: its rate
    // in Hz and its depth in semitones either way.
    std::atomic<double> sweep{0.0};
    std::atomic<double> vibrato_rate{0.0};
    std::atomic<double> vibrato_depth{0.0};
    // Where a fresh playback's noise starts: the same noise for the same
    // seed (its low 32 bits).
    std::atomic<std::int64_t> seed{0};
};

// The envelope of one note, in frames of the mix rate: `length` 0 for an
// endless stream. A ramp that is not 0 lasts at least `shortest_ramp`
// frames (1 ms at 40 kHz), so the envelope never steps by more than 1/40 of
// full scale from one frame to the next, and at most `longest_ramp` (over
// five hours at 48 kHz), so that its frames count in 32 bits. When attack
// and release together exceed a note, they share it in proportion to their
// lengths: the note rises and falls at once, never longer than its length.
// The ramps never overlap: the rise is frames [0, attack), the fall
// [length - release, length).
struct Envelope {
    static constexpr std::int64_t shortest_ramp = 40;
    static constexpr std::int64_t longest_ramp = std::int64_t{1} << 30;

    std::int64_t length = 0;
    std::int64_t attack = 0;
    std::int64_t release = 0;
    // 1 / attack and 1 / release, the ramps' slopes.
    float rise = 0.0f;
    float fall = 0.0f;

    static Envelope of(double length_s, double attack_s, double release_s, float mix_rate) noexcept;
    bool ends() const noexcept { return length > 0; }

    // The frames from frame `n` of the note on that are at one level, at
    // most `most` of them: their Level, for the core to scale them by, and
    // how many there are.
    struct Run {
        Level level;
        std::int64_t frames;
    };
    Run run_from(std::int64_t n, std::int64_t most) const noexcept;
    // The level of frame `n` of the note, from 0 to 1: rising linearly over
    // the attack from 0 at the first frame, falling linearly over the
    // release to 1 / release at the last, in the core's steps (Level).
    float level(std::int64_t n) const noexcept;
};

// 2 to the power x, in plain double-precision steps (a whole power of 2
// times a polynomial of the fraction), the same bits on every platform:
// the sweep's and the vibrato's pitch.
double pitch_ratio(double octaves) noexcept;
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
        : settings(std::move(shared)), mix_rate(rate),
          seconds_a_segment(static_cast<double>(segment) / static_cast<double>(rate)) {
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
    // The start whose note has ended, set by the audio thread: the playback
    // then plays no more until the next start (and the player emits
    // `finished`).
    std::atomic<std::uint32_t> ended{~std::uint32_t{0}};

    // The audio thread's own: the voice, the frames of the note played so
    // far, and the sweep and vibrato at the start of the current segment.
    // The pitch's curve (the sweep, exponential, and the vibrato's sine) is
    // worked out at points `segment` frames of the note apart; between two
    // points the cycle mode's pitch moves linearly frame by frame, the step
    // rule's in steps of `step` frames and the noise's, which changes only
    // how often it draws, in steps of `draw_step` frames.
    static constexpr std::int64_t segment = 256;
    static constexpr std::int64_t step = 64;
    static constexpr std::int64_t draw_step = 128;
    const double seconds_a_segment;
    std::uint32_t starts_seen = 0;
    Osc osc;
    std::int64_t note_frames = 0;
    double sweep_octaves = 0.0;
    // The vibrato's place in its cycle, in 2^-32 of a cycle, as the core's
    // cycle mode counts its phase.
    std::uint32_t vibrato_phase = 0;

    void start() noexcept;
    void stop() noexcept { playing.store(false, std::memory_order_release); }
    bool is_playing() const noexcept {
        return playing.load(std::memory_order_acquire) &&
               ended.load(std::memory_order_acquire) != starts.load(std::memory_order_acquire);
    }
    double position() const noexcept;
    // Writes `count` frames into `buffer` at rate_scale times the
    // frequency; the frames written (none and silence when not playing; a
    // note's last block is silent after its end). No lock, no allocation,
    // no engine call.
    std::int64_t mix(AudioFrame* buffer, double rate_scale, std::int64_t count) noexcept;

private:
    // The envelope of the settings last read, kept while they stay.
    struct Note {
        double length = 0.0, attack = 0.0, release = 0.0;
        Envelope envelope;
    };
    Note note;
    const Envelope& envelope_of(double length_s, double attack_s, double release_s) noexcept;
    // The next frames of the note into `out`, along the pitch's curve and
    // the envelope.
    struct Pitch {
        double frequency, sweep, vibrato_rate, vibrato_depth;
    };
    void play(std::span<StereoFrame> out, const Pitch& pitch, const Envelope& envelope, float bend_factor) noexcept;
    // Where the curve is: the sweep's octaves and the vibrato's phase.
    struct Place {
        double octaves;
        std::uint32_t swing;
    };
    // The pitch's curve ahead of the note, for the settings `pitch`: the
    // place and the frequency at the start of segment `first` and of the
    // `ahead` segments after it, whether it sounds there, and the cycle
    // mode's increment where it does. Worked out together, so that the steps of one point
    // wait for none of the others'; kept from block to block while the
    // settings stay. `first` is -1 for none.
    static constexpr std::size_t ahead = 15;
    struct Curve {
        std::int64_t first = -1;
        Pitch pitch{};
        std::array<Place, ahead + 1> places{};
        std::array<double, ahead + 1> frequencies{};
        std::array<bool, ahead + 1> sounds{};
        std::array<std::uint32_t, ahead + 1> increments{};
    };
    Curve curve;
    // Whether the curve holds segment `number` (its start and its end) at
    // these settings.
    bool holds(std::int64_t number, const Pitch& pitch) const noexcept;
    // The curve from segment `number` on, from where the sweep and the
    // vibrato are at its start.
    void work_out(std::int64_t number, const Pitch& pitch) noexcept;
    // How far one segment moves the curve at these settings, and where that
    // takes it from `place` (a move that leaves no number leaves the sweep
    // where it was).
    Place move_of(const Pitch& pitch) const noexcept;
    static Place after(Place place, Place move) noexcept;
};


}  // namespace osc::godot4
