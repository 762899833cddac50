// The voice's arithmetic: nothing here locks, allocates, prints or throws.
#include "voice.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <span>

namespace osc::voice {
namespace {

// A note longer than any game plays, for lengths beyond counting.
constexpr std::int64_t longest = std::int64_t{1} << 53;

std::int64_t frames_of(double seconds, float mix_rate) {
    if (!(seconds > 0.0)) return 0;  // none for 0, negative and NaN
    const double n = std::round(seconds * static_cast<double>(mix_rate));
    if (!(n < static_cast<double>(longest))) return longest;
    return std::max<std::int64_t>(static_cast<std::int64_t>(n), 1);
}

// e^y by its series to the term of y^terms, for the table below.
constexpr double exp_series(double y, int terms) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= terms; ++k) {
        term = term * y / static_cast<double>(k);
        sum = sum + term;
    }
    return sum;
}

constexpr double ln2 = 0x1.62e42fefa39efp-1;

// 2^(k/64) for k = 0 .. 63, worked out by the compiler (its double
// arithmetic is IEEE's, the same for every target) to within a unit in the
// last place.
constexpr std::array<double, 64> sixty_fourths = [] {
    std::array<double, 64> table{};
    for (std::size_t k = 0; k < table.size(); ++k) table[k] = exp_series(static_cast<double>(k) / 64.0 * ln2, 30);
    return table;
}();

// The greatest whole number not above x, for |x| below 2^62 (a cast cuts
// toward zero; a negative x with a fraction is one less), with no call.
double whole_part(double x) {
    const auto cut = static_cast<double>(static_cast<std::int64_t>(x));
    return cut > x ? cut - 1.0 : cut;
}

// A step of `cycles` as a phase counts it, in 2^-32 of a cycle: its
// fractional part, rounded. None for a step that is NaN, infinite, or
// beyond a fraction.
std::uint32_t cycle_step(double cycles) {
    if (!(std::fabs(cycles) < 0x1p52)) return 0;
    const double fraction = cycles - whole_part(cycles);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(fraction * 0x1p32 + 0.5));
}

// A frequency that is NaN, or beyond a float (a player's pitch_scale may be
// anything), would leave the phase NaN for good: such frames are silent and
// the phase stays, so the sound comes back as soon as it is finite again.
// single() makes such a frequency NaN, which the cycle mode and the noise
// play as silence by themselves.
float single(double frequency) {
    if (!(std::fabs(frequency) <= static_cast<double>(std::numeric_limits<float>::max()))) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    return static_cast<float>(frequency);
}

// Frames at the pitch and level of each part, silent where the pitch is
// NaN.
void fill_parts(Osc& osc, std::span<const Part> parts, std::span<StereoFrame> out, float bend_factor) {
    if (osc.mode == Mode::Cycle || osc.waveform == Waveform::Noise) {
        fill_frames(osc, parts, out, bend_factor);
        return;
    }
    // The step rule would carry a NaN on in its phase.
    std::size_t at = 0;
    for (const Part& part : parts) {
        const std::span<StereoFrame> frames = out.subspan(at, part.frames);
        at += part.frames;
        if (std::isnan(part.frequency)) {
            std::fill(frames.begin(), frames.end(), StereoFrame{});
        } else {
            fill_frames(osc, std::span(&part, 1), frames, bend_factor);
        }
    }
}

}  // namespace

Envelope Envelope::of(double length_s, double attack_s, double release_s, float mix_rate) noexcept {
    Envelope e;
    e.length = frames_of(length_s, mix_rate);
    const auto ramp = [&](double seconds) {
        const std::int64_t n = frames_of(seconds, mix_rate);
        return n > 0 ? std::clamp(n, shortest_ramp, longest_ramp) : 0;
    };
    e.attack = ramp(attack_s);
    e.release = e.length > 0 ? ramp(release_s) : 0;
    if (e.length > 0 && e.attack + e.release > e.length) {
        const std::int64_t asked_attack = e.attack;
        const std::int64_t asked_release = e.release;
        const double total = static_cast<double>(asked_attack) + static_cast<double>(asked_release);
        e.attack = static_cast<std::int64_t>(
            std::floor(static_cast<double>(e.length) * static_cast<double>(asked_attack) / total));
        e.release = e.length - e.attack;
        // Each ramp keeps its shortest length where the note has room for
        // both.
        const std::int64_t least = std::min(shortest_ramp, e.length / 2);
        if (asked_attack > 0 && e.attack < least) {
            e.attack = least;
            e.release = e.length - e.attack;
        }
        if (asked_release > 0 && e.release < least) {
            e.release = least;
            e.attack = e.length - e.release;
        }
    }
    e.rise = e.attack > 0 ? 1.0f / static_cast<float>(e.attack) : 0.0f;
    e.fall = e.release > 0 ? 1.0f / static_cast<float>(e.release) : 0.0f;
    return e;
}

Envelope::Run Envelope::run_from(std::int64_t n, std::int64_t most) const noexcept {
    if (n < attack) {
        return {Level{static_cast<std::int32_t>(n), 1, rise}, std::min(most, attack - n)};
    }
    const std::int64_t falls_from = length - release;
    if (ends() && release > 0 && n >= falls_from) {
        return {Level{static_cast<std::int32_t>(length - n), -1, fall},
                std::min(most, length - n)};
    }
    // At full level until the fall, or for good.
    return {Level{}, ends() && release > 0 ? std::min(most, falls_from - n) : most};
}

float Envelope::level(std::int64_t n) const noexcept {
    const Level l = run_from(n, 1).level;
    return l.step == 0 ? 1.0f : static_cast<float>(l.count) * l.slope;
}

double pitch_ratio(double octaves) noexcept {
    if (std::isnan(octaves)) return 1.0;
    if (octaves < -1000.0) return 0.0;
    if (octaves > 1000.0) return std::numeric_limits<double>::infinity();
    // octaves = e + k/64 + r: a whole power of 2, a 64th of an octave from
    // the table, and the rest, r < 1/64, by its series (to within 1e-15).
    const double scaled = octaves * 64.0;  // exact
    const double whole = whole_part(scaled);
    const double y = (scaled - whole) * (ln2 / 64.0);
    double sum = 1.0 / 120.0;
    sum = sum * y + 1.0 / 24.0;
    sum = sum * y + 1.0 / 6.0;
    sum = sum * y + 0.5;
    sum = sum * y + 1.0;
    sum = sum * y + 1.0;
    const auto n = static_cast<std::int64_t>(whole);
    // 2^e from its bits: e is within [-1000, 1000], a normal number.
    const double power = std::bit_cast<double>(static_cast<std::uint64_t>((n >> 6) + 1023) << 52);
    return sixty_fourths[static_cast<std::size_t>(n & 63)] * sum * power;
}


namespace {

// The parts of a block gathered up to `window` at a time, then their frames
// in one call of the core: the cycle mode's gliding parts, or parts of one
// pitch each.
class PartBatch {
public:
    PartBatch(Osc& osc, std::span<StereoFrame> out, float bend_factor, bool gliding)
        : osc_(osc), out_(out), bend_factor_(bend_factor), gliding_(gliding) {}

    void add(const Part& part) {
        parts_[count_++] = part;
        end_ += part.frames;
        if (count_ == window) flush();
    }
    void add(const CyclePart& part) {
        cycle_parts_[count_++] = part;
        end_ += part.frames;
        if (count_ == window) flush();
    }
    // `frames` frames of silence next, the phase held.
    void silence(std::size_t frames) {
        flush();
        std::fill_n(out_.begin() + static_cast<std::ptrdiff_t>(end_), frames, StereoFrame{});
        end_ += frames;
        first_ = end_;
    }
    void flush() {
        if (count_ == 0) return;
        const std::span<StereoFrame> frames = out_.subspan(first_, end_ - first_);
        if (gliding_) {
            fill_cycle_frames(osc_, std::span(cycle_parts_.data(), count_), frames, bend_factor_);
        } else {
            fill_parts(osc_, std::span(parts_.data(), count_), frames, bend_factor_);
        }
        count_ = 0;
        first_ = end_;
    }

private:
    static constexpr std::size_t window = 16;
    Osc& osc_;
    const std::span<StereoFrame> out_;
    const float bend_factor_;
    const bool gliding_;
    std::array<Part, window> parts_;
    std::array<CyclePart, window> cycle_parts_;
    std::size_t count_ = 0;
    // The frames flushed end at first_, those gathered at end_.
    std::size_t first_ = 0;
    std::size_t end_ = 0;
};

// The note's level: every frame times the gain, kept within [0, 1] (NaN is
// silence); full scale leaves the frames as they are.
void apply_gain(std::span<StereoFrame> frames, double gain) {
    if (gain >= 1.0) return;
    const float g = gain > 0.0 ? static_cast<float>(gain) : 0.0f;
    for (StereoFrame& frame : frames) {
        frame.x = frame.x * g;
        frame.y = frame.y * g;
    }
}

bool moves(const NoteSettings& s) { return s.sweep != 0.0 || (s.vibrato_depth != 0.0 && s.vibrato_rate != 0.0); }

}  // namespace

Voice::Voice(float mix_rate) noexcept
    : mix_rate_(mix_rate), seconds_a_segment_(static_cast<double>(segment) / static_cast<double>(mix_rate)) {
    osc_.set_sample_rate(mix_rate);
}

void Voice::restart() noexcept {
    osc_ = Osc{};
    osc_.set_sample_rate(mix_rate_);
    fresh_ = true;
    note_frames_ = 0;
    point_ = CurvePoint{0.0, 0};
    curve_.first = -1;
}

Voice::CurvePoint Voice::segment_move(const NoteSettings& settings) const noexcept {
    return CurvePoint{settings.sweep * seconds_a_segment_, cycle_step(settings.vibrato_rate * seconds_a_segment_)};
}

Voice::CurvePoint Voice::advanced(CurvePoint point, CurvePoint move) noexcept {
    const double octaves = point.sweep_octaves + move.sweep_octaves;
    return CurvePoint{std::isfinite(octaves) ? octaves : point.sweep_octaves, point.vibrato_phase + move.vibrato_phase};
}

bool Voice::curve_covers(std::int64_t number, const CurveKey& key) const noexcept {
    return curve_.first >= 0 && number >= curve_.first && number - curve_.first < static_cast<std::int64_t>(ahead) &&
           key == curve_.key;
}

void Voice::work_out_curve(std::int64_t number, const CurveKey& key) noexcept {
    const NoteSettings& s = key.settings;
    curve_.first = number;
    curve_.key = key;
    curve_.points[0] = point_;
    const CurvePoint move = segment_move(s);
    for (std::size_t k = 1; k <= ahead; ++k) curve_.points[k] = advanced(curve_.points[k - 1], move);
    // The frequency at each point, a step at a time for all of them: the
    // vibrato's swing (the core's plain sine of its phase) and the sweep in
    // octaves, 2 to their power, then the glide's bounds.
    const bool glides = s.sweep != 0.0;
    const bool wobbles = s.vibrato_depth != 0.0 && s.vibrato_rate != 0.0;
    const double depth = s.vibrato_depth / 12.0;
    // The phases side by side first, so that their sines go four at a time.
    std::array<std::uint32_t, ahead + 1> phases;
    for (std::size_t k = 0; k <= ahead; ++k) phases[k] = curve_.points[k].vibrato_phase;
    std::array<float, ahead + 1> sines;
    for (std::size_t k = 0; k <= ahead; ++k) {
        sines[k] = cycle_sample<Waveform::Sine>(cycle_position(phases[k]), CycleBend{});
    }
    for (std::size_t k = 0; k <= ahead; ++k) {
        const double octaves = (glides ? curve_.points[k].sweep_octaves : 0.0) +
                               (wobbles ? depth * static_cast<double>(sines[k]) : 0.0);
        curve_.frequencies[k] = key.frequency * pitch_ratio(octaves);
    }
    if (glides && std::isfinite(key.frequency) && key.frequency != 0.0) {
        // A glide stays within 1 Hz and half the mix rate.
        const double highest = static_cast<double>(mix_rate_) / 2.0;
        for (double& f : curve_.frequencies) {
            const double magnitude = std::clamp(std::fabs(f), 1.0, highest);
            f = key.frequency < 0.0 ? -magnitude : magnitude;
        }
    }
    for (std::size_t k = 0; k <= ahead; ++k) {
        const float frequency = single(curve_.frequencies[k]);
        curve_.sounds[k] = cycle_sounds(frequency, mix_rate_);
        curve_.increments[k] = curve_.sounds[k] ? cycle_increment(frequency, mix_rate_) : 0;
    }
}

Voice::SegmentLine Voice::enter_segment(std::int64_t n, std::int64_t into, const CurveKey& key) noexcept {
    const std::int64_t number = n / segment;
    const bool covered = curve_covers(number, key);
    if (into == 0 && n > 0) {
        // A new segment: the sweep and the vibrato move on from where the
        // last one left them, so a change of either is continuous.
        point_ = covered ? curve_.points[static_cast<std::size_t>(number - curve_.first)]
                         : advanced(point_, segment_move(key.settings));
    }
    if (!covered) work_out_curve(number, key);
    const auto k = static_cast<std::size_t>(number - curve_.first);
    SegmentLine line;
    line.from = curve_.frequencies[k];
    line.to = curve_.frequencies[k + 1];
    line.sounds = curve_.sounds[k] && curve_.sounds[k + 1];
    line.start = curve_.increments[k];
    line.glide = static_cast<std::int32_t>(curve_.increments[k + 1] - line.start) / static_cast<std::int32_t>(segment);
    return line;
}

void Voice::play_note(std::span<StereoFrame> out, const CurveKey& key, const Envelope& envelope) noexcept {
    const bool pitch_moves = moves(key.settings);
    // The cycle mode's tones move smoothly; the step rule and the noise step.
    const bool smooth = pitch_moves && osc_.mode == Mode::Cycle && osc_.waveform != Waveform::Noise;
    const std::int64_t steps = osc_.waveform == Waveform::Noise ? draw_step : step;
    PartBatch batch(osc_, out, static_cast<float>(key.settings.bend_factor), smooth);
    float frequency = single(key.frequency);
    SegmentLine line;
    std::size_t i = 0;
    while (i < out.size()) {
        const std::int64_t n = note_frames_ + static_cast<std::int64_t>(i);
        auto most = static_cast<std::int64_t>(out.size() - i);
        std::int64_t into = 0;
        if (pitch_moves) {
            into = n % segment;
            // A segment begins, or the block does within one.
            if (into == 0 || i == 0) line = enter_segment(n, into, key);
            most = std::min(most, segment - into);
            if (!smooth) {
                const std::int64_t stepped = into - into % steps;
                most = std::min(most, steps - into % steps);
                frequency = single(line.from + (line.to - line.from) * static_cast<double>(stepped) /
                                                   static_cast<double>(segment));
            }
        }
        const Envelope::Run run = envelope.run_from(n, most);
        const auto frames = static_cast<std::size_t>(run.frames);
        if (smooth && !line.sounds) {
            batch.silence(frames);
        } else if (smooth) {
            const std::uint32_t increment =
                line.start + static_cast<std::uint32_t>(into) * static_cast<std::uint32_t>(line.glide);
            batch.add(CyclePart{increment, line.glide, static_cast<std::uint32_t>(frames), run.level});
        } else {
            batch.add(Part{frequency, static_cast<std::uint32_t>(frames), run.level});
        }
        i += frames;
    }
    batch.flush();
}

const Envelope& Voice::envelope_of(const NoteSettings& settings) noexcept {
    NoteEnvelope& kept = envelope_;
    // A setting that is NaN never equals itself: worked out again, to none.
    if (settings.length != kept.length || settings.attack != kept.attack || settings.release != kept.release) {
        kept = NoteEnvelope{settings.length, settings.attack, settings.release,
                            Envelope::of(settings.length, settings.attack, settings.release, mix_rate_)};
    }
    return kept.envelope;
}

std::size_t Voice::play(std::span<StereoFrame> block, const NoteSettings& settings, double rate_scale) noexcept {
    if (fresh_) {
        osc_.seed_noise(static_cast<std::uint32_t>(settings.seed));
        fresh_ = false;
    }
    osc_.waveform = settings.shape;
    // A change of mode carries the phase over.
    osc_.set_mode(settings.mode);
    // The frequency is scaled in double precision and rounded to single
    // precision once, as the node rounds its argument.
    const CurveKey key{settings.frequency * rate_scale, settings};
    const Envelope& envelope = envelope_of(settings);
    std::int64_t playable = static_cast<std::int64_t>(block.size());
    if (envelope.ends()) playable = std::clamp<std::int64_t>(envelope.length - note_frames_, 0, playable);
    const auto played = static_cast<std::size_t>(playable);
    play_note(block.first(played), key, envelope);
    apply_gain(block.first(played), settings.gain);
    std::fill(block.begin() + playable, block.end(), StereoFrame{});
    note_frames_ += playable;
    return played;
}

}  // namespace osc::voice
