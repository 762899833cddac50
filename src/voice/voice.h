// The voice: what one note of a stream plays, block after block, from its
// settings (settings.h), with no engine. A host makes a Voice at its mix
// rate, restarts it for each new note and hands it the settings of the
// moment with every block; the Godot 4 playback does so on the engine's
// audio thread, osc-render in a loop. Nothing here locks, allocates, prints
// or throws.
//
// What a note plays:
//   - the shape, frequency, bend factor and mode of the oscillator core;
//   - its envelope (Envelope): a linear attack from 0 and, for a note with
//     a length, a linear release to 0 at its end;
//   - its pitch's curve: the sweep (octaves a second, exponential) and the
//     vibrato (a sine of the pitch, in semitones), worked out at points
//     `segment` frames apart. Between two points the cycle mode's pitch
//     moves linearly frame by frame, the step rule's in steps of `step`
//     frames, the noise's in steps of `draw_step` frames;
//   - the noise from its seed.
// A frequency that is NaN or beyond a float (times a host's rate scale,
// which may be anything) gives silence and keeps the phase, so the sound
// comes back once it is finite again; no setting, NaN and infinities
// included, makes a frame NaN or takes a level beyond full scale.
//
// The frames are the same whatever the blocks: a note split into blocks of
// any sizes plays the same bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "oscillator.h"
#include "settings.h"

namespace osc::voice {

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
// the sweep's and the vibrato's pitch. Within 3e-15 of the true power,
// relative to it, for |x| up to 1000 (tests/voice measures it); 1 for NaN,
// 0 below -1000 and infinity above 1000.
double pitch_ratio(double octaves) noexcept;

class Voice {
public:
    // The pitch's curve is worked out at points `segment` frames of the note
    // apart; the step rule steps its pitch every `step` frames between them,
    // the noise every `draw_step`.
    static constexpr std::int64_t segment = 256;
    static constexpr std::int64_t step = 64;
    static constexpr std::int64_t draw_step = 128;

    explicit Voice(float mix_rate) noexcept;

    // A fresh note from its first frame: the oscillator at phase 0, its
    // noise from the seed of the next block's settings.
    void restart() noexcept;

    // The note's next frames into `block`, at the settings of the moment
    // and rate_scale times their frequency; the frames of the note played,
    // the rest of the block (after a note's end) silent.
    std::size_t play(std::span<StereoFrame> block, const NoteSettings& settings, double rate_scale) noexcept;

    // Whether the note has played to its length (never for an endless one).
    bool ended() const noexcept { return envelope_.envelope.ends() && note_frames_ >= envelope_.envelope.length; }
    // The frames of the note played since the restart.
    std::int64_t frames_played() const noexcept { return note_frames_; }

private:
    // Where the pitch's curve is at a segment's start: the sweep's octaves
    // and the vibrato's phase, in 2^-32 of a cycle as the core counts a
    // phase.
    struct CurvePoint {
        double sweep_octaves;
        std::uint32_t vibrato_phase;
    };
    // What the curve is worked out from: the frequency, scaled, and every
    // setting. A curve made from other settings is never used, whichever
    // setting changed.
    struct CurveKey {
        double frequency;
        NoteSettings settings;
        bool operator==(const CurveKey&) const = default;
    };
    // The pitch's curve ahead of the note: the point and the frequency at
    // the start of segment `first` and of the `ahead` segments after it,
    // whether it sounds there, and the cycle mode's increment where it
    // does. Worked out together, so that the steps of one point wait for
    // none of the others'; kept from block to block while the key stays.
    // `first` is -1 for none.
    static constexpr std::size_t ahead = 15;
    struct Curve {
        std::int64_t first = -1;
        CurveKey key{};
        std::array<CurvePoint, ahead + 1> points{};
        std::array<double, ahead + 1> frequencies{};
        std::array<bool, ahead + 1> sounds{};
        std::array<std::uint32_t, ahead + 1> increments{};
    };
    // One segment of the curve as a block plays it: the frequencies at its
    // ends, whether it sounds at both, and the cycle mode's first step and
    // the glide of the step from frame to frame.
    struct SegmentLine {
        double from = 0.0;
        double to = 0.0;
        bool sounds = true;
        std::uint32_t start = 0;
        std::int32_t glide = 0;
    };
    // The envelope of the settings last read, kept while they stay.
    struct NoteEnvelope {
        double length = 0.0, attack = 0.0, release = 0.0;
        Envelope envelope;
    };

    const Envelope& envelope_of(const NoteSettings& settings) noexcept;
    // The frames of `out` along the pitch's curve and the envelope.
    void play_note(std::span<StereoFrame> out, const CurveKey& key, const Envelope& envelope) noexcept;
    // The line of the segment that frame `n` of the note is in, `into` it,
    // the curve's point moved on to its start when it begins there.
    SegmentLine enter_segment(std::int64_t n, std::int64_t into, const CurveKey& key) noexcept;
    // Whether the curve covers segment `number` (its start and its end) for
    // `key`.
    bool curve_covers(std::int64_t number, const CurveKey& key) const noexcept;
    // The curve from segment `number` on, from the point at its start.
    void work_out_curve(std::int64_t number, const CurveKey& key) noexcept;
    // How far one segment moves the curve at these settings, and the point
    // that takes it to (a move that leaves no number leaves the sweep where
    // it was).
    CurvePoint segment_move(const NoteSettings& settings) const noexcept;
    static CurvePoint advanced(CurvePoint point, CurvePoint move) noexcept;

    const float mix_rate_;
    const double seconds_a_segment_;
    Osc osc_;
    bool fresh_ = true;
    std::int64_t note_frames_ = 0;
    CurvePoint point_{0.0, 0};
    Curve curve_;
    NoteEnvelope envelope_;
};

}  // namespace osc::voice
