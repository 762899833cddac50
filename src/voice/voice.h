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
//   - the noise from its seed, in its colour;
//   - what sound designers add (the sfxr family's vocabulary): a decay to a
//     sustain level after the attack (Decay); a change of the sweep over
//     time, up to two pitch jumps, a lowest frequency where the note ends
//     by itself, a repeat that starts the glide and the bend's sweep over
//     (the jumps keep their time from the note's start, as sfxr's do); a sweep of the bend factor; a resonant low-pass and a
//     high-pass with cutoffs that sweep (Filters); a flanger (Flanger); the
//     gain. Each at its default leaves the frames as they were without it.
// Whatever the settings, a frame is within [-1, 1]: the voice limits its
// own output (the step rule's edges, a resonance, the flanger's sum).
// A frequency that is NaN or beyond a float (times a host's rate scale,
// which may be anything) gives silence and keeps the phase, so the sound
// comes back once it is finite again; no setting, NaN and infinities
// included, makes a frame NaN or takes a level beyond full scale.
//
// The frames are the same whatever the blocks: a note split into blocks of
// any sizes plays the same bits.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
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

    // `ramped_end`: a note with a length but no release (0, negative or
    // NaN) still falls to 0 over the shortest ramp at its end, so that its
    // last frame steps to silence by at most 1/40 of full scale (the cycle
    // mode's notes; the step rule's keep the cut they always had). The
    // note's length stays as it is.
    static Envelope of(double length_s, double attack_s, double release_s, float mix_rate,
                       bool ramped_end = false) noexcept;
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

// The decay after the attack: the level falls linearly from full to
// `sustain` over `frames` frames from frame `start` on, and holds there.
// A factor on top of the Envelope's ramps, so that the release falls from
// wherever the decay has taken the level.
struct Decay {
    std::int64_t start = 0;
    std::int64_t frames = 0;
    float sustain = 1.0f;
    float per_frame = 0.0f;  // (1 - sustain) / frames

    static Decay of(const NoteSettings& settings, const Envelope& envelope, float mix_rate) noexcept;
    bool plays() const noexcept { return sustain < 1.0f; }
    // The factor at frame `k` of the decay (k = n - start): one line held
    // within [sustain, 1], with no branch, so that a loop of them
    // vectorizes. Beyond +-2^30 frames the factor is 1 or the sustain
    // level, as at +-2^30.
    float factor(std::int32_t k) const noexcept {
        const float line = 1.0f - per_frame * static_cast<float>(k);
        return std::min(std::max(line, sustain), 1.0f);
    }
    static constexpr std::int64_t farthest = std::int64_t{1} << 30;
};

// The filters of one voice, in single precision: a resonant two-pole
// low-pass (a state-variable filter in its trapezoidal form, stable at
// every cutoff and resonance) and a one-pole high-pass. Their cutoffs sweep
// exponentially, held between 1 Hz and just under half the mix rate; the
// coefficients move every `Voice::step` frames of the note.
//
// Each filter runs in `run`-frame runs of the note (a step is four): a run
// is the filter's answer to its own frames from silence, plus its answer to
// the state the run starts in, the run's own frames by the filter's
// recursion and the state's part from a table of the filter's answer to
// each unit state (FilterTable). The runs of a block wait on each other
// only for that state, one small step a run, so a block's runs go side by
// side, four to a vector. The same arithmetic frame by frame continues a
// run that a block cuts, so the frames are the same whatever the blocks.
// The chain from run to run goes a step (four runs) at a time: the state
// at a step's start carries on to each of its runs, and to the next step's
// start, by the powers of the filter's answer to a run (the run's answer
// to the state, to the power of the runs between), plus what the runs
// before within the step have added. A state too small to hear is flushed
// to 0 at a step's end, so a silent tail never turns denormal.
struct FilterTable {
    static constexpr std::size_t run = 16;
    // The low-pass's coefficients, which the table is of.
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    // Frame j of a run's output from the unit states (1, 0) and (0, 1) with
    // no input, and those states after the run.
    std::array<float, run> from_1{}, from_2{};
    float end_11 = 0.0f, end_12 = 0.0f, end_21 = 0.0f, end_22 = 0.0f;
    // Those states after l runs (the matrix of the ends to the power l),
    // for l = 0 .. 3 in lane l, and after four.
    std::array<float, 4> after_11{}, after_12{}, after_21{}, after_22{};
    float step_11 = 0.0f, step_12 = 0.0f, step_21 = 0.0f, step_22 = 0.0f;
    bool made = false;
};

struct Filters {
    // The low-pass's two states at the start of the step, what the step's
    // runs before this one add to the state this run starts in, and its
    // run from silence so far.
    float low_1 = 0.0f, low_2 = 0.0f;
    float added_1 = 0.0f, added_2 = 0.0f;
    float run_1 = 0.0f, run_2 = 0.0f;
    // The high-pass's output before the step, what the step's runs before
    // this one add, its run from silence so far, and its last input.
    float high = 0.0f, added_high = 0.0f, run_high = 0.0f, high_in = 0.0f;
    double low_ratio = 1.0, high_ratio = 1.0;  // the sweeps, times the cutoffs
    // The high-pass's pole last used and its powers, pole^(j + 1) at frame
    // j of a run (those of the pole 0 at first, all 0).
    float power_pole = 0.0f;
    std::array<float, FilterTable::run> powers{};
    // The low-pass's Q is held within [least_q, most_q], the high-pass's
    // cutoff (the low-pass's is 1 Hz) above lowest_high_pass.
    static constexpr double least_q = 0.01, most_q = 100.0;
    static constexpr double lowest_high_pass = 0.1;
    FilterTable table;  // the last the low-pass used

    void clear() noexcept { *this = Filters{}; }
};

// The flanger: the voice plus a copy of itself `delay` seconds before,
// the delay moving by the sweep every second, a step at a time, its size
// held within `longest` (linearly between two frames of the line). The
// line holds each frame twice, `line_size` apart, so that the frames a step
// reads are one stretch whatever its delay.
struct Flanger {
    static constexpr double longest = 0.0029;
    static constexpr std::size_t line_size = 2048;
    // The longest delay in frames, at any mix rate.
    static constexpr double most_frames = 1022.0;
    std::array<float, 2 * line_size> line{};
    std::size_t at = 0;
    double moved = 0.0;  // seconds the sweep has moved the delay

    void clear() noexcept {
        line.fill(0.0f);
        at = 0;
        moved = 0.0;
    }
};

// 2 to the power x, in plain double-precision steps (a whole power of 2
// times a polynomial of the fraction), the same bits on every platform:
// the sweep's and the vibrato's pitch. Within 3e-15 of the true power,
// relative to it, for |x| up to 1000 (tests/voice measures it); 1 for NaN,
// 0 below -1000 and infinity above 1000.
double pitch_ratio(double octaves) noexcept;

// log2 of a ratio, in the same plain steps: within a few parts in 10^16;
// -inf for 0, NaN below it or for NaN.
double octaves_of(double ratio) noexcept;

// How a block of the cycle mode reaches settings changed since the block
// before (Voice::play works it out, play_note follows it): the base
// frequency glides from the last block's to the new one in the log domain
// across the block, its octaves falling linearly from `octaves` at the
// block's first frame to 0 at its end; the bend factor moves in steps from
// `bend_from` to the new one. Both go in pieces from the block's first
// frame, `first`, over its `frames`: the glide in pieces of `pitch_piece`
// frames, within which the step from frame to frame moves linearly between
// the glide's values at the piece's ends; the bend in pieces of
// `bend_piece`, each at the bend's value for its end.
struct BlockGlide {
    static constexpr std::int64_t pitch_piece = 64;
    static constexpr std::int64_t bend_piece = 16;
    static_assert(pitch_piece % bend_piece == 0);
    bool glides = false;
    double octaves = 0.0;
    bool bends = false;
    double bend_from = 0.0;
    std::int64_t first = 0;
    std::int64_t frames = 0;
    // The glide's octaves at frame n of the note, and the bend factor of
    // the piece frame n is in, from the new one `to`.
    double octaves_at(std::int64_t n) const noexcept;
    double bend_at(std::int64_t n, double to) const noexcept;
};

// A change of shape or of mode into or out of the cycle mode crossfades:
// the voice as it was and the voice as it is both play over the fade's
// `frames` (5 ms), and frame j of the fade (from 0) is the old one times
// (frames - j) / (frames + 1) plus the new one times (j + 1) / (frames + 1),
// linearly (the two share the pitch and, within the cycle mode, the phase,
// so their sum keeps its level where an equal-power fade would swell).
struct Crossfade {
    static constexpr std::int64_t longest = 1024;
    Osc osc;  // the voice faded from
    std::int64_t frames = 0;
    std::int64_t done = 0;
    bool on() const noexcept { return done < frames; }
    static std::int64_t frames_at(float mix_rate) noexcept;
};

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

    // Whether the note has played to its length (never for an endless one),
    // or to where its glide fell below the lowest frequency.
    bool ended() const noexcept {
        return cut_ || (envelope_.envelope.ends() && note_frames_ >= envelope_.envelope.length);
    }
    // The frames of the note played since the restart.
    std::int64_t frames_played() const noexcept { return note_frames_; }

private:
    // Where the pitch's curve is at a segment's start: the sweep's octaves
    // and the vibrato's phase, in 2^-32 of a cycle as the core counts a
    // phase.
    struct CurvePoint {
        double sweep_octaves;
        std::uint32_t vibrato_phase;
        // What the sweep's change has added to the sweep, octaves a second.
        double sweep_drift = 0.0;
    };
    // What the curve is worked out from: the frequency, scaled, and every
    // setting. A curve made from other settings is never used, whichever
    // setting changed.
    struct CurveKey {
        double frequency;
        double floor;  // the glide's lowest frequency, the rate scale's
        NoteSettings settings;
        bool operator==(const CurveKey&) const = default;
    };
    // The pitch's curve ahead of the note: the point and the frequency at
    // the start of segment `first` and of the `ahead` segments after it,
    // whether it sounds there, and the cycle mode's increment where it
    // does. Worked out together, so that the steps of one point wait for
    // none of the others'; kept from block to block while the key stays.
    // `first` is -1 for none. A glide that starts over at a repeat needs no
    // more than the segments up to it: `segments` says how many it covers.
    static constexpr std::size_t ahead = 15;
    struct Curve {
        std::int64_t first = -1;
        std::size_t segments = ahead;
        CurveKey key{};
        std::array<CurvePoint, ahead + 1> points{};
        std::array<double, ahead + 1> frequencies{};
        std::array<bool, ahead + 1> sounds{};
        // The frequency's size without the vibrato, for the lowest
        // frequency (worked out when there is one).
        std::array<double, ahead + 1> glides{};
        std::array<std::uint32_t, ahead + 1> increments{};
    };
    // One segment of the curve as a block plays it: the frequencies at its
    // ends, whether it sounds at both, and the cycle mode's first step and
    // the glide of the step from frame to frame.
    struct SegmentLine {
        double from = 0.0;
        double to = 0.0;
        bool sounds = true;
        double glide_from = 0.0, glide_to = 0.0;
        std::uint32_t start = 0;
        std::int32_t glide = 0;
    };
    // The envelope of the settings last read, kept while they stay.
    struct NoteEnvelope {
        double length = 0.0, attack = 0.0, release = 0.0;
        bool ramped_end = false;
        Envelope envelope;
    };

    // When the glide starts over and the jumps come, in frames.
    struct Events {
        std::int64_t repeat = 0;  // 0 for never
        std::int64_t jump_at[2] = {-1, -1};  // -1 for none
        double jump_octaves[2] = {0.0, 0.0};
        // The jumps' octaves from frame `frame` of the note on, and the
        // next frame after it where a jump comes (-1 for none).
        double octaves_at(std::int64_t frame) const noexcept;
        std::int64_t next_after(std::int64_t frame) const noexcept;
        bool jumps() const noexcept { return jump_at[0] >= 0 || jump_at[1] >= 0; }
    };
    Events events_of(const NoteSettings& settings) const noexcept;

    const Envelope& envelope_of(const NoteSettings& settings) noexcept;
    // The frames of `out` along the pitch's curve and the envelope, the
    // base frequency scaled; the frames played, fewer than `out` where the
    // note ends by itself at its lowest frequency.
    std::size_t play_note(std::span<StereoFrame> out, const NoteSettings& settings, double frequency,
                          double rate_scale, const Envelope& envelope) noexcept;
    // The frame of the note where the glide falls below `lowest` within the
    // segment that starts at frame `segment_start` (now, `now`, if it
    // already is; -1 for none).
    static std::int64_t falls_below(const SegmentLine& line, double lowest, std::int64_t segment_start,
                                    std::int64_t now) noexcept;
    // The glide, the jumps and the bend's sweep start over at frame `n`.
    void restart_glide(std::int64_t n, const NoteSettings& settings) noexcept;
    // The bend factor at frame `frame` of the glide, swept from `base`.
    float bend_at(const NoteSettings& settings, std::int64_t frame, double base) const noexcept;
    // What follows the oscillator, frame by frame: the decay, the filters,
    // the flanger, the gain and the limit to full scale; `first` is the
    // note's frame number of frames[0].
    // One channel of them (the voice's two are the same) goes through the
    // chain, a piece at a time: whole steps of the note, or what a block
    // has of one.
    void finish_frames(std::span<StereoFrame> frames, std::int64_t first, const NoteSettings& settings,
                       const Envelope& envelope) noexcept;
    // Whole steps that the filters read straight from the frames, the
    // decay on them, and (unless the flanger follows) write straight back,
    // times the gain, within [-1, 1] and into both channels: no pass over
    // the block of their own.
    struct Ends {
        std::span<StereoFrame> frames;
        const Decay* decay;  // none when it does not play
        std::int32_t decay_at;  // the decay's frame of frames[0]
        float gain;
        bool write;
    };
    void filter(std::span<float> samples, std::int64_t first, const NoteSettings& settings,
                const Ends* ends = nullptr) noexcept;
    void flange(std::span<float> samples, std::int64_t first, const NoteSettings& settings) noexcept;
    // The line of the segment that frame `n` of the glide is in, `into` it,
    // the curve's point moved on to its start when it begins there; `last`
    // is the glide's last segment before it starts over (-1: it never does).
    SegmentLine enter_segment(std::int64_t n, std::int64_t into, const CurveKey& key, std::int64_t last) noexcept;
    // Whether the curve covers segment `number` (its start and its end) for
    // `key`.
    bool curve_covers(std::int64_t number, const CurveKey& key) const noexcept;
    // The curve from segment `number` on, from the point at its start, up
    // to segment `last` at most (-1: as far ahead as it keeps).
    void work_out_curve(std::int64_t number, const CurveKey& key, std::int64_t last) noexcept;
    // How far one segment moves the curve at these settings, and the point
    // that takes it to (a move that leaves no number leaves the sweep where
    // it was).
    CurvePoint segment_move(const NoteSettings& settings) const noexcept;
    static CurvePoint advanced(CurvePoint point, CurvePoint move) noexcept;
    // The point one segment after `point` at these settings.
    CurvePoint next_point(CurvePoint point, const NoteSettings& settings) const noexcept;

    const float mix_rate_;
    const double seconds_a_segment_;
    Osc osc_;
    bool fresh_ = true;
    std::int64_t note_frames_ = 0;
    CurvePoint point_{0.0, 0};
    Curve curve_;
    NoteEnvelope envelope_;
    // The frame of the note where the glide last started (0, or the last
    // repeat), and where it falls below the lowest frequency (-1 for
    // nowhere yet); cut_ once the note has ended there.
    std::int64_t glide_start_ = 0;
    std::int64_t cut_at_ = -1;
    bool cut_ = false;
    Filters filters_;
    Flanger flanger_;
    // What the block before played, for the next to glide from: its base
    // frequency (scaled) and bend factor, NaN before a note's first block.
    double heard_frequency_ = std::numeric_limits<double>::quiet_NaN();
    double heard_bend_ = std::numeric_limits<double>::quiet_NaN();
    BlockGlide glide_;
    Crossfade fade_;
    std::array<StereoFrame, Crossfade::longest> faded_{};
};

}  // namespace osc::voice
