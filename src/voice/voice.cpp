// The voice's arithmetic: nothing here locks, allocates, prints or throws.
#include "voice.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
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

Envelope Envelope::of(double length_s, double attack_s, double release_s, float mix_rate,
                      bool ramped_end) noexcept {
    Envelope e;
    e.length = frames_of(length_s, mix_rate);
    const auto ramp = [&](double seconds) {
        const std::int64_t n = frames_of(seconds, mix_rate);
        return n > 0 ? std::clamp(n, shortest_ramp, longest_ramp) : 0;
    };
    e.attack = ramp(attack_s);
    e.release = e.length > 0 ? ramp(release_s) : 0;
    if (ramped_end && e.length > 0 && e.release == 0) e.release = shortest_ramp;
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

Decay Decay::of(const NoteSettings& settings, const Envelope& envelope, float mix_rate) noexcept {
    Decay d;
    // NaN, full and above: no decay.
    if (!(settings.sustain < 1.0)) return d;
    d.sustain = settings.sustain > 0.0 ? static_cast<float>(settings.sustain) : 0.0f;
    d.start = envelope.attack;
    const std::int64_t n = frames_of(settings.decay, mix_rate);
    d.frames = n > 0 ? std::clamp(n, Envelope::shortest_ramp, Envelope::longest_ramp) : 0;
    // No decay time: at the sustain level from the frame after the attack.
    d.per_frame = d.frames > 0 ? (1.0f - d.sustain) / static_cast<float>(d.frames) : 2.0f;
    return d;
}

double octaves_of(double ratio) noexcept {
    if (!(ratio > 0.0)) return ratio == 0.0 ? -std::numeric_limits<double>::infinity() : std::nan("");
    if (std::isinf(ratio)) return ratio;
    // ratio = m * 2^e with m within [sqrt(1/2), sqrt(2)), and ln m =
    // 2 atanh((m - 1) / (m + 1)) by its series.
    int exponent = 0;
    double m = std::frexp(ratio, &exponent);
    if (m < 0x1.6a09e667f3bcdp-1) {
        m *= 2.0;
        --exponent;
    }
    const double z = (m - 1.0) / (m + 1.0);
    const double z2 = z * z;
    double sum = 0.0;
    for (int k = 29; k >= 1; k -= 2) sum = sum * z2 + 1.0 / k;
    return 2.0 * z * sum / ln2 + exponent;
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

    // The parts from here on at another bend factor.
    void set_bend(float bend_factor) {
        if (std::bit_cast<std::uint32_t>(bend_factor) == std::bit_cast<std::uint32_t>(bend_factor_)) return;
        flush();
        bend_factor_ = bend_factor;
    }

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
        // The band-limited frames after it start afresh.
        osc_.band.primed = false;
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
    float bend_factor_;
    const bool gliding_;
    std::array<Part, window> parts_;
    std::array<CyclePart, window> cycle_parts_;
    std::size_t count_ = 0;
    // The frames flushed end at first_, those gathered at end_.
    std::size_t first_ = 0;
    std::size_t end_ = 0;
};

bool moves(const NoteSettings& s) {
    return s.sweep != 0.0 || s.sweep_change != 0.0 || (s.vibrato_depth != 0.0 && s.vibrato_rate != 0.0);
}

// Every frame within full scale, [-1, 1]: in chunks of a fixed number of
// frames, which GCC's -O2 turns into vector code (a loop of unknown length
// it leaves as it is), then the rest.
static_assert(sizeof(StereoFrame) == 2 * sizeof(float));
float within_full_scale(float x) { return std::min(std::max(x, -1.0f), 1.0f); }
void limit(std::span<StereoFrame> frames) {
    constexpr std::size_t chunk = 8;
    std::size_t i = 0;
    for (; i + chunk <= frames.size(); i += chunk) {
        std::array<float, 2 * chunk> samples;
        std::memcpy(samples.data(), frames.data() + i, sizeof samples);
        for (float& sample : samples) sample = within_full_scale(sample);
        std::memcpy(static_cast<void*>(frames.data() + i), samples.data(), sizeof samples);
    }
    for (; i < frames.size(); ++i) {
        frames[i].x = within_full_scale(frames[i].x);
        frames[i].y = within_full_scale(frames[i].y);
    }
}

// A filter's state too small to hear, flushed to 0 before it turns
// denormal (and slow).
float flushed(float state) { return std::fabs(state) < 0x1p-80f ? 0.0f : state; }

// A setting that is neither 0 nor NaN, which are none.
bool plays_a_number(double value) { return value != 0.0 && !std::isnan(value); }

// Whether the flanger plays: a delay, or a sweep that moves it.
bool flanges(const NoteSettings& s) { return plays_a_number(s.flanger_delay) || plays_a_number(s.flanger_sweep); }

// tan(pi x) for x in (0, 0.5), from the core's sine.
float tan_pi(float x) { return sin_pi(x) / sin_pi(0.5f - x); }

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
    glide_start_ = 0;
    cut_at_ = -1;
    cut_ = false;
    filters_.clear();
    flanger_.clear();
    heard_frequency_ = std::numeric_limits<double>::quiet_NaN();
    heard_bend_ = std::numeric_limits<double>::quiet_NaN();
    glide_ = BlockGlide{};
    fade_ = Crossfade{};
}

double Voice::Events::octaves_at(std::int64_t frame) const noexcept {
    double octaves = 0.0;
    for (int j = 0; j < 2; ++j) {
        if (jump_at[j] >= 0 && jump_at[j] <= frame) octaves += jump_octaves[j];
    }
    return octaves;
}

std::int64_t Voice::Events::next_after(std::int64_t frame) const noexcept {
    std::int64_t next = -1;
    for (const std::int64_t at : jump_at) {
        if (at > frame && (next < 0 || at < next)) next = at;
    }
    return next;
}

Voice::Events Voice::events_of(const NoteSettings& s) const noexcept {
    Events e;
    // A repeat at least as long as the shortest ramp (NaN and 0: none).
    const std::int64_t repeat = frames_of(s.repeat, mix_rate_);
    e.repeat = repeat > 0 ? std::max(repeat, Envelope::shortest_ramp) : 0;
    const double jumps[2] = {s.jump, s.second_jump};
    const double times[2] = {s.jump_time, s.second_jump_time};
    for (int j = 0; j < 2; ++j) {
        // A jump of 0 or NaN is none, and so is one at a time that is NaN
        // or negative.
        if (plays_a_number(jumps[j]) && times[j] >= 0.0) {
            e.jump_at[j] = frames_of(times[j], mix_rate_);
            e.jump_octaves[j] = jumps[j] / 12.0;
        }
    }
    return e;
}

void Voice::restart_glide(std::int64_t n, const NoteSettings& settings) noexcept {
    // The vibrato goes on from where it is now, within its segment.
    const std::int64_t into = (n - glide_start_) % segment;
    const std::uint32_t vibrato =
        point_.vibrato_phase +
        cycle_step(settings.vibrato_rate * static_cast<double>(into) / static_cast<double>(mix_rate_));
    point_ = CurvePoint{0.0, vibrato, 0.0};
    glide_start_ = n;
    curve_.first = -1;
}

float Voice::bend_at(const NoteSettings& s, std::int64_t frame, double base) const noexcept {
    const std::int64_t stepped = frame - frame % step;
    if (!plays_a_number(s.bend_sweep) || stepped == 0 || std::isnan(base)) {
        return static_cast<float>(base);
    }
    // Within the half the bend starts in: the two sides of 0.5 are mirror
    // images, so a sweep stops at the even wave rather than pass it.
    const bool lower = base < 0.5 || (base == 0.5 && s.bend_sweep < 0.0);
    const double b = base + s.bend_sweep * (static_cast<double>(stepped) / static_cast<double>(mix_rate_));
    return static_cast<float>(std::clamp(b, lower ? 0.0 : 0.5, lower ? 0.5 : 1.0));
}

Voice::CurvePoint Voice::segment_move(const NoteSettings& settings) const noexcept {
    return CurvePoint{settings.sweep * seconds_a_segment_, cycle_step(settings.vibrato_rate * seconds_a_segment_)};
}

Voice::CurvePoint Voice::advanced(CurvePoint point, CurvePoint move) noexcept {
    const double octaves = point.sweep_octaves + move.sweep_octaves;
    return CurvePoint{std::isfinite(octaves) ? octaves : point.sweep_octaves, point.vibrato_phase + move.vibrato_phase,
                      point.sweep_drift};
}

Voice::CurvePoint Voice::next_point(CurvePoint point, const NoteSettings& s) const noexcept {
    if (s.sweep_change == 0.0 && point.sweep_drift == 0.0) return advanced(point, segment_move(s));
    // The sweep changes linearly: the octaves of the segment are its mean
    // sweep times its length.
    const double change = std::isfinite(s.sweep_change) ? s.sweep_change : 0.0;
    const double dt = seconds_a_segment_;
    const double octaves = point.sweep_octaves + ((s.sweep + point.sweep_drift) * dt + 0.5 * change * dt * dt);
    const double drift = point.sweep_drift + change * dt;
    return CurvePoint{std::isfinite(octaves) ? octaves : point.sweep_octaves,
                      point.vibrato_phase + cycle_step(s.vibrato_rate * dt),
                      std::isfinite(drift) ? drift : point.sweep_drift};
}

bool Voice::curve_covers(std::int64_t number, const CurveKey& key) const noexcept {
    return curve_.first >= 0 && number >= curve_.first &&
           number - curve_.first < static_cast<std::int64_t>(curve_.segments) &&
           key == curve_.key;
}

void Voice::work_out_curve(std::int64_t number, const CurveKey& key, std::int64_t last) noexcept {
    const NoteSettings& s = key.settings;
    // The segments up to the glide's last one before it starts over: the
    // points beyond would be worked out for nothing.
    const std::size_t segments =
        last >= number ? std::min(ahead, static_cast<std::size_t>(last - number) + 1) : ahead;
    const std::size_t points = segments + 1;
    curve_.first = number;
    curve_.segments = segments;
    curve_.key = key;
    curve_.points[0] = point_;
    for (std::size_t k = 1; k < points; ++k) curve_.points[k] = next_point(curve_.points[k - 1], s);
    // The frequency at each point, a step at a time for all of them: the
    // vibrato's swing (the core's plain sine of its phase) and the sweep in
    // octaves, 2 to their power, then the glide's bounds.
    const bool glides = s.sweep != 0.0 || s.sweep_change != 0.0 || point_.sweep_drift != 0.0;
    const bool wobbles = s.vibrato_depth != 0.0 && s.vibrato_rate != 0.0;
    const double depth = s.vibrato_depth / 12.0;
    // The phases side by side first, so that their sines go four at a time.
    std::array<std::uint32_t, ahead + 1> phases;
    for (std::size_t k = 0; k < points; ++k) phases[k] = curve_.points[k].vibrato_phase;
    std::array<float, ahead + 1> sines;
    for (std::size_t k = 0; k < points; ++k) {
        sines[k] = cycle_sample<Waveform::Sine>(cycle_position(phases[k]), CycleBend{});
    }
    for (std::size_t k = 0; k < points; ++k) {
        const double octaves = (glides ? curve_.points[k].sweep_octaves : 0.0) +
                               (wobbles ? depth * static_cast<double>(sines[k]) : 0.0);
        curve_.frequencies[k] = key.frequency * pitch_ratio(octaves);
    }
    if (s.lowest_frequency > 0.0) {
        for (std::size_t k = 0; k < points; ++k) {
            curve_.glides[k] = std::fabs(key.frequency * pitch_ratio(glides ? curve_.points[k].sweep_octaves : 0.0));
        }
    }
    if (glides && std::isfinite(key.frequency) && key.frequency != 0.0) {
        // A glide stays within its floor (1 Hz at least) and half the mix
        // rate.
        const double highest = static_cast<double>(mix_rate_) / 2.0;
        const double floor = std::min(key.floor > 1.0 ? key.floor : 1.0, highest);
        for (std::size_t k = 0; k < points; ++k) {
            double& f = curve_.frequencies[k];
            const double magnitude = std::clamp(std::fabs(f), floor, highest);
            f = key.frequency < 0.0 ? -magnitude : magnitude;
        }
    }
    for (std::size_t k = 0; k < points; ++k) {
        const float frequency = single(curve_.frequencies[k]);
        curve_.sounds[k] = cycle_sounds(frequency, mix_rate_);
        curve_.increments[k] = curve_.sounds[k] ? cycle_increment(frequency, mix_rate_) : 0;
    }
}

Voice::SegmentLine Voice::enter_segment(std::int64_t n, std::int64_t into, const CurveKey& key,
                                        std::int64_t last) noexcept {
    const std::int64_t number = n / segment;
    const bool covered = curve_covers(number, key);
    if (into == 0 && n > 0) {
        // A new segment: the sweep and the vibrato move on from where the
        // last one left them, so a change of either is continuous.
        point_ = covered ? curve_.points[static_cast<std::size_t>(number - curve_.first)]
                         : next_point(point_, key.settings);
    }
    if (!covered) work_out_curve(number, key, last);
    const auto k = static_cast<std::size_t>(number - curve_.first);
    SegmentLine line;
    line.from = curve_.frequencies[k];
    line.to = curve_.frequencies[k + 1];
    line.sounds = curve_.sounds[k] && curve_.sounds[k + 1];
    line.glide_from = curve_.glides[k];
    line.glide_to = curve_.glides[k + 1];
    line.start = curve_.increments[k];
    line.glide = static_cast<std::int32_t>(curve_.increments[k + 1] - line.start) / static_cast<std::int32_t>(segment);
    return line;
}

std::size_t Voice::play_note(std::span<StereoFrame> out, const NoteSettings& s, double frequency0,
                             double rate_scale, const Envelope& envelope) noexcept {
    const bool pitch_moves = moves(s) || point_.sweep_drift != 0.0;
    // The cycle mode's tones move smoothly; the step rule and the noise step.
    const bool tone = osc_.mode == Mode::Cycle && osc_.waveform != Waveform::Noise;
    const bool smooth = pitch_moves && tone;
    // A change since the block before: the cycle mode's tones glide to it.
    const bool glides = glide_.glides && tone;
    const bool bends = glide_.bends && tone;
    const auto base_bend = [&](std::int64_t n) { return bends ? glide_.bend_at(n, s.bend_factor) : s.bend_factor; };
    const std::int64_t steps = osc_.waveform == Waveform::Noise ? draw_step : step;
    const Events events = events_of(s);
    // The glide's last segment before a repeat starts it over.
    const std::int64_t last_segment = events.repeat > 0 ? (events.repeat - 1) / segment : -1;
    const bool bend_sweeps = plays_a_number(s.bend_sweep);
    // The lowest frequency scales with the pitch (NaN and 0: none).
    const double lowest = s.lowest_frequency > 0.0 ? s.lowest_frequency * std::fabs(rate_scale) : 0.0;
    PartBatch batch(osc_, out, bend_at(s, note_frames_ - glide_start_, base_bend(note_frames_)), smooth || glides);
    // The jumps' octaves the key's frequency has.
    double jumped = 0.0;
    // The glide's floor scales with the pitch, as the lowest frequency does.
    CurveKey key{frequency0, s.sweep_floor > 1.0 ? s.sweep_floor * std::fabs(rate_scale) : 1.0, s};
    float frequency = single(key.frequency);
    SegmentLine line;
    // Whether the line (or, for a pitch that holds, the lowest frequency)
    // is to be worked out afresh: at the block's start, after a jump or a
    // repeat. Where the note falls below its lowest frequency is worked out
    // again from the settings of the moment.
    bool fresh_line = true;
    cut_at_ = -1;
    std::size_t i = 0;
    while (i < out.size()) {
        const std::int64_t n = note_frames_ + static_cast<std::int64_t>(i);
        auto most = static_cast<std::int64_t>(out.size() - i);
        if (events.repeat > 0) {
            if (n - glide_start_ >= events.repeat) {
                restart_glide(n, s);
                fresh_line = true;
            }
            most = std::min(most, glide_start_ + events.repeat - n);
        }
        // The frame of the glide: of the note, but for its repeats.
        const std::int64_t g = n - glide_start_;
        // The jumps keep their time from the note's start: a repeat that
        // comes after a jump starts over with it.
        if (events.jumps()) {
            const double octaves = events.octaves_at(n);
            if (octaves != jumped) {
                jumped = octaves;
                key.frequency = frequency0 * pitch_ratio(octaves);
                frequency = single(key.frequency);
                fresh_line = true;
            }
            const std::int64_t next = events.next_after(n);
            if (next > 0) most = std::min(most, next - n);
        }
        if (bend_sweeps || bends) {
            batch.set_bend(bend_at(s, g, base_bend(n)));
            if (bend_sweeps) most = std::min(most, step - g % step);
        }
        if (glides || bends) {
            const std::int64_t piece = bends ? BlockGlide::bend_piece : BlockGlide::pitch_piece;
            most = std::min(most, piece - (n - glide_.first) % piece);
        }
        std::int64_t into = 0;
        if (pitch_moves) {
            into = g % segment;
            // A segment begins, or the block does within one.
            if (into == 0 || fresh_line) {
                line = enter_segment(g, into, key, last_segment);
                fresh_line = false;
                if (lowest > 0.0) cut_at_ = falls_below(line, lowest, n - into, n);
            }
            most = std::min(most, segment - into);
            if (!smooth) {
                const std::int64_t stepped = into - into % steps;
                most = std::min(most, steps - into % steps);
                frequency = single(line.from + (line.to - line.from) * static_cast<double>(stepped) /
                                                   static_cast<double>(segment));
            }
        } else if (fresh_line) {
            fresh_line = false;
            if (lowest > 0.0) cut_at_ = std::fabs(key.frequency) < lowest ? n : -1;
        }
        if (cut_at_ >= 0) {
            if (n >= cut_at_) {
                cut_ = true;
                break;
            }
            most = std::min(most, cut_at_ - n);
        }
        const Envelope::Run run = envelope.run_from(n, most);
        const auto frames = static_cast<std::size_t>(run.frames);
        if (smooth && !line.sounds) {
            batch.silence(frames);
        } else if (glides) {
            // The frequency at the part's two ends, along the note's own
            // curve, times the glide's ratio there; the step moves linearly
            // between them.
            const auto end = static_cast<std::int64_t>(frames);
            double from = key.frequency;
            double to = key.frequency;
            if (smooth) {
                const double span = line.to - line.from;
                from = line.from + span * (static_cast<double>(into) / static_cast<double>(segment));
                to = line.from + span * (static_cast<double>(into + end) / static_cast<double>(segment));
            }
            const float at_from = single(from * pitch_ratio(glide_.octaves_at(n)));
            const float at_to = single(to * pitch_ratio(glide_.octaves_at(n + end)));
            if (cycle_sounds(at_from, mix_rate_) && cycle_sounds(at_to, mix_rate_)) {
                const std::uint32_t first_step = cycle_increment(at_from, mix_rate_);
                const std::uint32_t last_step = cycle_increment(at_to, mix_rate_);
                const std::int32_t rate =
                    static_cast<std::int32_t>(last_step - first_step) / static_cast<std::int32_t>(end);
                batch.add(CyclePart{first_step, rate, static_cast<std::uint32_t>(frames), run.level});
            } else {
                batch.silence(frames);
            }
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
    return i;
}

std::int64_t Voice::falls_below(const SegmentLine& line, double lowest, std::int64_t segment_start,
                                std::int64_t now) noexcept {
    // NaN is never below.
    if (line.glide_from < lowest) return now;
    if (!(line.glide_to < lowest)) return -1;
    // The first frame below, along the segment's line.
    const double part = (line.glide_from - lowest) / (line.glide_from - line.glide_to);
    const std::int64_t at = segment_start + static_cast<std::int64_t>(std::ceil(part * static_cast<double>(segment)));
    return std::max(at, now);
}

const Envelope& Voice::envelope_of(const NoteSettings& settings) noexcept {
    NoteEnvelope& kept = envelope_;
    // A setting that is NaN never equals itself: worked out again, to none.
    // The cycle mode's notes end with a ramp, whatever their release.
    const bool ramped_end = settings.mode == Mode::Cycle;
    if (settings.length != kept.length || settings.attack != kept.attack || settings.release != kept.release ||
        ramped_end != kept.ramped_end) {
        kept = NoteEnvelope{settings.length, settings.attack, settings.release, ramped_end,
                            Envelope::of(settings.length, settings.attack, settings.release, mix_rate_, ramped_end)};
    }
    return kept.envelope;
}

double BlockGlide::octaves_at(std::int64_t n) const noexcept {
    if (!glides || frames <= 0) return 0.0;
    const double left = static_cast<double>(first + frames - n) / static_cast<double>(frames);
    return octaves * std::clamp(left, 0.0, 1.0);
}

double BlockGlide::bend_at(std::int64_t n, double to) const noexcept {
    if (!bends || frames <= 0) return to;
    // The value at the end of the piece frame n is in; the block's last
    // piece at the new value itself.
    const std::int64_t into = n - first;
    const std::int64_t end = into - into % bend_piece + bend_piece;
    if (end >= frames) return to;
    const double reached = std::clamp(to, 0.0, 1.0);
    return bend_from + (reached - bend_from) * (static_cast<double>(end) / static_cast<double>(frames));
}

std::int64_t Crossfade::frames_at(float mix_rate) noexcept {
    const double frames = std::round(0.005 * static_cast<double>(mix_rate));
    if (!(frames >= 1.0)) return 1;
    return frames < static_cast<double>(longest) ? static_cast<std::int64_t>(frames) : longest;
}

std::size_t Voice::play(std::span<StereoFrame> block, const NoteSettings& settings, double rate_scale) noexcept {
    if (fresh_) {
        osc_.seed_noise(static_cast<std::uint32_t>(settings.seed));
        fresh_ = false;
    }
    const Osc before = osc_;
    osc_.waveform = settings.shape;
    osc_.band_limited = settings.band_limited;
    osc_.noise_color = settings.noise_color;
    // A change of mode carries the phase over.
    osc_.set_mode(settings.mode);
    const Envelope& envelope = envelope_of(settings);
    std::int64_t playable = cut_ ? 0 : static_cast<std::int64_t>(block.size());
    if (envelope.ends()) playable = std::clamp<std::int64_t>(envelope.length - note_frames_, 0, playable);
    // The frequency is scaled in double precision and rounded to single
    // precision once, as the node rounds its argument.
    const double frequency = settings.frequency * rate_scale;
    // What changed since the block before, in a note already sounding.
    const bool going = note_frames_ > 0 && playable > 0;
    const bool cycle = before.mode == Mode::Cycle || osc_.mode == Mode::Cycle;
    if (going && cycle && (before.waveform != osc_.waveform || before.mode != osc_.mode)) {
        // A change within a fade fades on from the voice it fades from.
        if (!fade_.on()) fade_.osc = before;
        fade_.frames = Crossfade::frames_at(mix_rate_);
        fade_.done = 0;
    }
    glide_ = BlockGlide{};
    glide_.first = note_frames_;
    glide_.frames = playable;
    if (going && osc_.mode == Mode::Cycle && osc_.waveform != Waveform::Noise) {
        const double from = heard_frequency_;
        const bool same_sign = (from > 0.0 && frequency > 0.0) || (from < 0.0 && frequency < 0.0);
        // Only between frequencies that sound: silence comes and goes at
        // once.
        const bool both_sound = cycle_sounds(single(from), mix_rate_) && cycle_sounds(single(frequency), mix_rate_);
        if (from != frequency && same_sign && both_sound) {
            const double octaves = octaves_of(from / frequency);
            glide_.glides = std::isfinite(octaves) && octaves != 0.0;
            glide_.octaves = octaves;
        }
        const double bend = settings.bend_factor;
        if (!std::isnan(heard_bend_) && !std::isnan(bend) &&
            std::clamp(heard_bend_, 0.0, 1.0) != std::clamp(bend, 0.0, 1.0)) {
            glide_.bends = true;
            glide_.bend_from = std::clamp(heard_bend_, 0.0, 1.0);
        }
    }
    // The voice faded from, over what the fade has of this block: on the
    // same curve, envelope and glide, from its own oscillator.
    std::size_t fading = 0;
    if (fade_.on() && playable > 0) {
        fading = static_cast<std::size_t>(std::min(playable, fade_.frames - fade_.done));
        const Osc now = osc_;
        const CurvePoint point = point_;
        const Curve curve = curve_;
        const std::int64_t glide_start = glide_start_;
        const std::int64_t cut_at = cut_at_;
        const bool cut = cut_;
        osc_ = fade_.osc;
        const std::span<StereoFrame> old(faded_.data(), fading);
        const std::size_t old_played = play_note(old, settings, frequency, rate_scale, envelope);
        std::fill(old.begin() + static_cast<std::ptrdiff_t>(old_played), old.end(), StereoFrame{});
        fade_.osc = osc_;
        osc_ = now;
        point_ = point;
        curve_ = curve;
        glide_start_ = glide_start;
        cut_at_ = cut_at;
        cut_ = cut;
    }
    const std::size_t played = play_note(block.first(static_cast<std::size_t>(playable)), settings, frequency,
                                         rate_scale, envelope);
    if (fading > 0) {
        const float share = 1.0f / static_cast<float>(fade_.frames + 1);
        for (std::size_t k = 0; k < std::min(fading, played); ++k) {
            const std::int64_t j = fade_.done + static_cast<std::int64_t>(k);
            const float in = static_cast<float>(j + 1) * share;
            const float out = static_cast<float>(fade_.frames - j) * share;
            const float x = faded_[k].x * out + block[k].x * in;
            const float y = faded_[k].y * out + block[k].y * in;
            block[k] = StereoFrame{within_full_scale(x), within_full_scale(y)};
        }
        fade_.done += static_cast<std::int64_t>(fading);
    }
    finish_frames(block.first(played), note_frames_, settings, envelope);
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(played), block.end(), StereoFrame{});
    note_frames_ += static_cast<std::int64_t>(played);
    heard_frequency_ = frequency;
    heard_bend_ = settings.bend_factor;
    return played;
}

namespace {

// The cutoffs a filter's sweep keeps within: `lowest` and `highest`, and
// between its cutoff and its end where that is a number above 0.
struct Bounds {
    double lowest, highest;
};
Bounds bounds_of(double cutoff, double end, double lowest, double highest) {
    if (!(end > 0.0)) return {lowest, highest};
    const double at = std::min(end, highest);
    return {std::max(lowest, std::min(cutoff, at)), std::min(highest, std::max(cutoff, at))};
}

// The most the gain drives a note into the limit: 36 dB.
constexpr double highest_gain = 64.0;

// A cutoff's (or a resonance's) sweep, times its start, moved on by
// `factor` (pitch_ratio of the sweep times the seconds a step) and held so that it stays within [lowest, highest].
double swept(double ratio, double factor, double start, double lowest, double highest) {
    const double moved = ratio * factor;
    return std::clamp(moved, lowest / start, highest / start);
}

// Four floats in one vector: four runs of a filter side by side, each
// lane's arithmetic that of a float alone (GCC's vector types, SSE2 on
// x86-64, NEON on arm64).
using Lanes = float __attribute__((vector_size(4 * sizeof(float))));
constexpr std::size_t run = FilterTable::run;
constexpr auto step_frames = static_cast<std::size_t>(Voice::step);
constexpr std::size_t runs_a_step = step_frames / run;
static_assert(runs_a_step == 4, "a step's runs fill one vector");
// Whole steps go through the chain up to eight at a time.
constexpr std::size_t batch_steps = 8;
constexpr std::size_t batch = batch_steps * step_frames;

// One frame of the low-pass (x in, its two states on), of a float or of
// four side by side.
template <class T>
T low_pass_frame(T x, T& s1, T& s2, T a1, T a2, T a3) {
    const T v3 = x - s2;
    const T v1 = a1 * s1 + a2 * v3;
    const T v2 = s2 + a2 * s1 + a3 * v3;
    s1 = 2.0f * v1 - s1;
    s2 = 2.0f * v2 - s2;
    return v2;
}

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
bool same_coefficients(const FilterTable& a, const FilterTable& b) {
    return b.made && same_bits(a.a1, b.a1) && same_bits(a.a2, b.a2) && same_bits(a.a3, b.a3);
}

// One link of the low-pass's chain: the state (s1, s2) through a run of
// the table's, plus the run's own end (o1, o2).
void link(float& s1, float& s2, float o1, float o2, const FilterTable& t) {
    const float n1 = o1 + (s1 * t.end_11 + s2 * t.end_21);
    const float n2 = o2 + (s1 * t.end_12 + s2 * t.end_22);
    s1 = n1;
    s2 = n2;
}

// The table's run to the powers 0 to 4: the states after l runs from each
// unit state.
void chain_powers(FilterTable& t) {
    float p11 = 1.0f, p12 = 0.0f, p21 = 0.0f, p22 = 1.0f;
    for (std::size_t l = 0; l < 4; ++l) {
        t.after_11[l] = p11;
        t.after_12[l] = p12;
        t.after_21[l] = p21;
        t.after_22[l] = p22;
        const float n11 = t.end_11 * p11 + t.end_21 * p12;
        const float n12 = t.end_12 * p11 + t.end_22 * p12;
        const float n21 = t.end_11 * p21 + t.end_21 * p22;
        const float n22 = t.end_12 * p21 + t.end_22 * p22;
        p11 = n11;
        p12 = n12;
        p21 = n21;
        p22 = n22;
    }
    t.step_11 = p11;
    t.step_12 = p12;
    t.step_21 = p21;
    t.step_22 = p22;
}

// The high-pass's pole to the power of a run (p16) times 0 to 4 runs.
std::array<float, 5> run_powers(float p16) {
    const float p32 = p16 * p16;
    const float p48 = p32 * p16;
    return {1.0f, p16, p32, p48, p48 * p16};
}

// The low-pass's table for these coefficients: its run from each unit state
// with no input.
FilterTable table_of(float a1, float a2, float a3) {
    FilterTable t;
    t.a1 = a1;
    t.a2 = a2;
    t.a3 = a3;
    t.made = true;
    float p1 = 1.0f, p2 = 0.0f, q1 = 0.0f, q2 = 1.0f;
    for (std::size_t j = 0; j < run; ++j) {
        t.from_1[j] = low_pass_frame(0.0f, p1, p2, a1, a2, a3);
        t.from_2[j] = low_pass_frame(0.0f, q1, q2, a1, a2, a3);
    }
    t.end_11 = p1;
    t.end_12 = p2;
    t.end_21 = q1;
    t.end_22 = q2;
    chain_powers(t);
    return t;
}

// The tables of several steps' coefficients (set in each), two steps to a
// vector: the arithmetic of table_of, lane by lane.
void make_tables(std::span<FilterTable> tables) {
    constexpr std::size_t most = batch_steps / 2;
    const std::size_t vectors = (tables.size() + 1) / 2;
    std::array<Lanes, most> a1, a2, a3, s1, s2;
    for (std::size_t v = 0; v < vectors; ++v) {
        const FilterTable& p = tables[2 * v];
        const FilterTable& q = tables[std::min(2 * v + 1, tables.size() - 1)];
        a1[v] = Lanes{p.a1, p.a1, q.a1, q.a1};
        a2[v] = Lanes{p.a2, p.a2, q.a2, q.a2};
        a3[v] = Lanes{p.a3, p.a3, q.a3, q.a3};
        s1[v] = Lanes{1.0f, 0.0f, 1.0f, 0.0f};
        s2[v] = Lanes{0.0f, 1.0f, 0.0f, 1.0f};
    }
    std::array<std::array<Lanes, most>, run> out;
    const Lanes none{};
    for (std::size_t j = 0; j < run; ++j) {
        for (std::size_t v = 0; v < vectors; ++v) out[j][v] = low_pass_frame(none, s1[v], s2[v], a1[v], a2[v], a3[v]);
    }
    for (std::size_t t = 0; t < tables.size(); ++t) {
        FilterTable& table = tables[t];
        const std::size_t v = t / 2;
        const std::size_t l = 2 * (t % 2);
        for (std::size_t j = 0; j < run; ++j) {
            table.from_1[j] = out[j][v][l];
            table.from_2[j] = out[j][v][l + 1];
        }
        table.end_11 = s1[v][l];
        table.end_12 = s2[v][l];
        table.end_21 = s1[v][l + 1];
        table.end_22 = s2[v][l + 1];
        chain_powers(table);
        table.made = true;
    }
}

Lanes splat(float x) { return Lanes{x, x, x, x}; }

// Four vectors' rows as columns: a[i][j] to a[j][i].
using Picks = std::int32_t __attribute__((vector_size(4 * sizeof(std::int32_t))));
void transpose(Lanes& a, Lanes& b, Lanes& c, Lanes& d) {
    const Lanes ab_low = __builtin_shuffle(a, b, Picks{0, 4, 1, 5});
    const Lanes cd_low = __builtin_shuffle(c, d, Picks{0, 4, 1, 5});
    const Lanes ab_high = __builtin_shuffle(a, b, Picks{2, 6, 3, 7});
    const Lanes cd_high = __builtin_shuffle(c, d, Picks{2, 6, 3, 7});
    a = __builtin_shuffle(ab_low, cd_low, Picks{0, 1, 4, 5});
    b = __builtin_shuffle(ab_low, cd_low, Picks{2, 3, 6, 7});
    c = __builtin_shuffle(ab_high, cd_high, Picks{0, 1, 4, 5});
    d = __builtin_shuffle(ab_high, cd_high, Picks{2, 3, 6, 7});
}

// Four floats from `p` and back, in one move each.
Lanes load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void store(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }
// The first channel of four frames from `p` (x, y, x, y, ...).
Lanes first_of_four(const StereoFrame* p) {
    Lanes a, b;
    std::memcpy(&a, p, sizeof a);
    std::memcpy(&b, p + 2, sizeof b);
    return __builtin_shuffle(a, b, Picks{0, 2, 4, 6});
}
// std::min(std::max(x, lowest), highest), lane by lane, with its choice at
// equal and NaN lanes.
Lanes held(Lanes x, Lanes lowest, Lanes highest) {
    const Lanes above = x < lowest ? lowest : x;
    return highest < above ? highest : above;
}

// The first channel of `count` frames, times the decay from its frame `at`
// on (the voice's channels are the same): four frames to a vector, then
// the rest one by one, Decay::factor's steps either way.
// Decay::factor of the frames `at` to at + 3.
Lanes decay_of_four(const Decay& decay, std::int32_t at) {
    using Ints = std::int32_t __attribute__((vector_size(4 * sizeof(std::int32_t))));
    const Lanes one = splat(1.0f);
    const Lanes line = one - splat(decay.per_frame) * __builtin_convertvector(Ints{0, 1, 2, 3} + at, Lanes);
    // held(line, sustain, one), in the order the targets' min takes: the
    // line is never NaN.
    const Lanes sustain = splat(decay.sustain);
    const Lanes above = line < sustain ? sustain : line;
#if defined(__SSE__)
    return __builtin_ia32_minps(above, one);  // what GCC leaves as a compare and a blend
#else
    return above < one ? above : one;
#endif
}
void decayed(float* __restrict out, const StereoFrame* __restrict in, std::size_t count, const Decay& decay,
             std::int32_t at) {
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        store(out + k, first_of_four(in + k) * decay_of_four(decay, at + static_cast<std::int32_t>(k)));
    }
    for (; k < count; ++k) out[k] = in[k].x * decay.factor(at + static_cast<std::int32_t>(k));
}
void first_channel(float* __restrict out, const StereoFrame* __restrict in, std::size_t count) {
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) store(out + k, first_of_four(in + k));
    for (; k < count; ++k) out[k] = in[k].x;
}
// Both channels of `count` frames from `in`, times the gain and within
// [-1, 1] (which the frames that may not exceed it already are).
void both_of_four(StereoFrame* out, Lanes x, Lanes gain) {
    const Lanes v = held(x * gain, splat(-1.0f), splat(1.0f));
    const Lanes low = __builtin_shuffle(v, Picks{0, 0, 1, 1});
    const Lanes high = __builtin_shuffle(v, Picks{2, 2, 3, 3});
    std::memcpy(static_cast<void*>(out), &low, sizeof low);
    std::memcpy(static_cast<void*>(out + 2), &high, sizeof high);
}
void to_both_channels(StereoFrame* __restrict out, const float* __restrict in, std::size_t count, float gain) {
    const Lanes g = splat(gain);
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) both_of_four(out + k, load(in + k), g);
    for (; k < count; ++k) {
        const float v = within_full_scale(in[k] * gain);
        out[k].x = v;
        out[k].y = v;
    }
}

}  // namespace

void Voice::finish_frames(std::span<StereoFrame> frames, std::int64_t first, const NoteSettings& settings,
                          const Envelope& envelope) noexcept {
    const Decay decay = Decay::of(settings, envelope, mix_rate_);
    const bool filters = settings.low_pass > 0.0 || settings.high_pass > 0.0;
    const bool flanged = flanges(settings);
    // A gain of 1 leaves the frames as they are; NaN is silence.
    const bool gained = settings.gain != 1.0;
    // The cycle mode's shapes and the noise stay within full scale by
    // themselves, and the envelope and the decay only lower them; the step
    // rule's edges, the filters' ringing, the flanger's sum and a gain
    // above 1 can go beyond.
    const bool may_exceed = settings.mode != Mode::Cycle && settings.shape != Waveform::Noise;
    if (!decay.plays() && !filters && !flanged && !gained) {
        if (may_exceed) limit(frames);
        return;
    }
    const float gain = settings.gain > 0.0 ? static_cast<float>(std::min(settings.gain, highest_gain)) : 0.0f;
    // The decay's frame of the block's first, in 32 bits (a block is
    // shorter than 2^30 frames).
    const auto from = static_cast<std::int32_t>(std::clamp(first - decay.start, -Decay::farthest, Decay::farthest));
    std::array<float, batch> mono;
    std::size_t i = 0;
    while (i < frames.size()) {
        const std::int64_t n = first + static_cast<std::int64_t>(i);
        const auto into = static_cast<std::size_t>(n % step);
        const std::size_t rest = frames.size() - i;
        // Whole steps, or the part of one that the block has.
        const std::size_t count =
            into != 0 || rest < step_frames ? std::min(rest, step_frames - into) : std::min(rest - rest % step_frames, batch);
        const std::span<StereoFrame> part = frames.subspan(i, count);
        const std::span<float> samples(mono.data(), count);
        if (filters && into == 0 && count % step_frames == 0) {
            const Ends ends{part, decay.plays() ? &decay : nullptr, from + static_cast<std::int32_t>(i), gain, !flanged};
            filter(samples, n, settings, &ends);
            if (flanged) {
                flange(samples, n, settings);
                to_both_channels(part.data(), samples.data(), count, gain);
            }
            i += count;
            continue;
        }
        if (decay.plays()) {
            decayed(samples.data(), part.data(), count, decay, from + static_cast<std::int32_t>(i));
        } else {
            first_channel(samples.data(), part.data(), count);
        }
        if (filters) filter(samples, n, settings);
        if (flanged) flange(samples, n, settings);
        to_both_channels(part.data(), samples.data(), count, gain);
        i += count;
    }
}

void Voice::filter(std::span<float> x, std::int64_t first, const NoteSettings& s, const Ends* ends) noexcept {
    // NaN, 0 and below: no filter.
    const bool low = s.low_pass > 0.0;
    const bool high = s.high_pass > 0.0;
    const double rate = static_cast<double>(mix_rate_);
    const double highest = 0.49 * rate;
    const double low_cutoff = std::min(s.low_pass, highest);
    const double high_cutoff = std::min(s.high_pass, highest);
    // Where each sweep may take its cutoff: between 1 Hz (the high-pass's
    // 0.1 Hz) and just under half the rate, and between the cutoff and
    // the sweep's end where it has one.
    const Bounds low_bounds = bounds_of(low_cutoff, s.low_pass_sweep_end, 1.0, highest);
    const Bounds high_bounds = bounds_of(high_cutoff, s.high_pass_sweep_end, Filters::lowest_high_pass, highest);
    const double seconds_a_step = static_cast<double>(step) / rate;
    // What a step moves each sweep by, the same at every step.
    const double low_factor = low ? pitch_ratio(s.low_pass_sweep * seconds_a_step) : 1.0;
    const double high_factor = high ? pitch_ratio(s.high_pass_sweep * seconds_a_step) : 1.0;
    const double q = std::isnan(s.low_pass_resonance) ? 0.7071
                                                      : std::clamp(s.low_pass_resonance, Filters::least_q, Filters::most_q);
    const bool tracks = plays_a_number(s.low_pass_resonance_tracking) && std::isfinite(s.low_pass_resonance_tracking);
    Filters& f = filters_;
    // The coefficients of each step of the piece, moved on at each step of
    // the note.
    const std::size_t steps = (x.size() + step_frames - 1) / step_frames;
    std::array<FilterTable, batch_steps> tables;
    std::array<float, batch_steps> poles, rises;
    // powers[j][t]: the power of step t's pole at frame j, room for a
    // vector beyond the last step.
    std::array<std::array<float, batch_steps + 4>, run> powers;
    for (std::size_t t = 0; t < steps; ++t) {
        const std::int64_t n = first + static_cast<std::int64_t>(t * step_frames);
        if (n % step == 0 && n > 0) {
            if (low) {
                f.low_ratio = swept(f.low_ratio, low_factor, low_cutoff, low_bounds.lowest,
                                    low_bounds.highest);
            }
            if (high) {
                f.high_ratio = swept(f.high_ratio, high_factor, high_cutoff, high_bounds.lowest,
                                     high_bounds.highest);
            }
        }
        if (low) {
            const double cutoff = std::clamp(low_cutoff * f.low_ratio, 1.0, highest);
            // The Q follows the cutoff as far as the tracking asks.
            const double tracked =
                tracks ? q * pitch_ratio(s.low_pass_resonance_tracking * octaves_of(cutoff / low_cutoff)) : q;
            const auto damping = static_cast<float>(1.0 / std::clamp(tracked, Filters::least_q, Filters::most_q));
            const float g = tan_pi(static_cast<float>(cutoff / rate));
            const float a1 = 1.0f / (1.0f + g * (g + damping));
            const float a2 = g * a1;
            const float a3 = g * a2;
            FilterTable& table = tables[t];
            table.a1 = a1;
            table.a2 = a2;
            table.a3 = a3;
            table.made = same_coefficients(table, f.table);
        }
        if (high) {
            const double cutoff = std::clamp(high_cutoff * f.high_ratio, Filters::lowest_high_pass, highest);
            // The bilinear form of the analog one-pole: its pole (1 - g) /
            // (1 + g) and the rise's factor 1 / (1 + g), for g = tan(pi
            // cutoff / rate); it passes everything at half the rate.
            const float g = tan_pi(static_cast<float>(cutoff / rate));
            poles[t] = (1.0f - g) / (1.0f + g);
            rises[t] = 1.0f / (1.0f + g);
        }
    }
    if (high) {
        // The powers of each step's pole, pole^(j + 1) at frame j: four
        // steps' side by side, each the one before times the pole; the
        // last call's while the pole stays.
        for (std::size_t t = 0; t < steps; t += 4) {
            bool kept = true;
            for (std::size_t l = t; l < std::min(t + 4, steps); ++l) kept = kept && same_bits(poles[l], f.power_pole);
            if (kept) {
                for (std::size_t j = 0; j < run; ++j) store(&powers[j][t], splat(f.powers[j]));
                continue;
            }
            Lanes pole{}, power;
            for (std::size_t l = 0; l < 4; ++l) pole[l] = poles[std::min(t + l, steps - 1)];
            power = pole;
            for (std::size_t j = 0; j < run; ++j) {
                if (j > 0) power = power * pole;
                store(&powers[j][t], power);
            }
        }
        const std::size_t last = steps - 1;
        if (!same_bits(poles[last], f.power_pole)) {
            f.power_pole = poles[last];
            for (std::size_t j = 0; j < run; ++j) f.powers[j] = powers[j][last];
        }
    }
    // The low-pass's tables: the last one's while the coefficients stay.
    if (low) {
        bool kept = true;
        for (std::size_t t = 0; t < steps; ++t) kept = kept && tables[t].made;
        if (kept) {
            for (std::size_t t = 0; t < steps; ++t) tables[t] = f.table;
        } else if (steps == 1) {
            tables[0] = table_of(tables[0].a1, tables[0].a2, tables[0].a3);
        } else {
            make_tables(std::span(tables.data(), steps));
        }
        f.table = tables[steps - 1];
    }
    if (first % step != 0 || x.size() % step_frames != 0) {
        // Part of a step, frame by frame: the runs' arithmetic as below.
        const FilterTable& table = tables[0];
        const float pole = poles[0];
        const float rise_factor = rises[0];
        const std::array<float, 5> high_powers = run_powers(high ? powers[run - 1][0] : 0.0f);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const std::int64_t n = first + static_cast<std::int64_t>(i);
            const auto j = static_cast<std::size_t>(n % static_cast<std::int64_t>(run));
            const auto l = static_cast<std::size_t>(n % step) / run;
            float u = x[i];
            if (low) {
                const float own = low_pass_frame(u, f.run_1, f.run_2, table.a1, table.a2, table.a3);
                const float start_1 = f.added_1 + (f.low_1 * table.after_11[l] + f.low_2 * table.after_21[l]);
                const float start_2 = f.added_2 + (f.low_1 * table.after_12[l] + f.low_2 * table.after_22[l]);
                u = own + (start_1 * table.from_1[j] + start_2 * table.from_2[j]);
                if (j == run - 1) {
                    link(f.added_1, f.added_2, f.run_1, f.run_2, table);
                    if (l == runs_a_step - 1) {
                        const float s1 = flushed(f.added_1 + (f.low_1 * table.step_11 + f.low_2 * table.step_21));
                        const float s2 = flushed(f.added_2 + (f.low_1 * table.step_12 + f.low_2 * table.step_22));
                        f.low_1 = s1;
                        f.low_2 = s2;
                        f.added_1 = 0.0f;
                        f.added_2 = 0.0f;
                    }
                    f.run_1 = 0.0f;
                    f.run_2 = 0.0f;
                }
            }
            if (high) {
                const float rise = rise_factor * (u - f.high_in);
                f.high_in = u;
                f.run_high = pole * f.run_high + rise;
                const float start = f.added_high + high_powers[l] * f.high;
                u = f.run_high + powers[j][0] * start;
                if (j == run - 1) {
                    f.added_high = f.run_high + high_powers[1] * f.added_high;
                    if (l == runs_a_step - 1) {
                        f.high = flushed(f.added_high + high_powers[4] * f.high);
                        f.added_high = 0.0f;
                    }
                    f.run_high = 0.0f;
                }
            }
            x[i] = u;
        }
        return;
    }
    // Whole steps: every run of them side by side, a step's four in one
    // vector, frame j of each run in row j.
    std::array<std::array<Lanes, batch_steps>, run> in, own;
    StereoFrame* const frames = ends != nullptr ? ends->frames.data() : nullptr;
    const Decay* const decay = ends != nullptr ? ends->decay : nullptr;
    const std::int32_t decay_at = ends != nullptr ? ends->decay_at : 0;
    const bool write = ends != nullptr && ends->write;
    const Lanes gain = splat(ends != nullptr ? ends->gain : 1.0f);
    // Before the transpose, in[j + l][t] (j a multiple of 4) holds frames
    // j to j + 3 of step t's run l.
    const auto at_of = [](std::size_t t, std::size_t r) { return t * step_frames + (r % 4) * run + r / 4 * 4; };
    if (frames == nullptr) {
        for (std::size_t t = 0; t < steps; ++t) {
            for (std::size_t r = 0; r < run; ++r) in[r][t] = load(x.data() + at_of(t, r));
        }
    } else if (decay == nullptr) {
        for (std::size_t t = 0; t < steps; ++t) {
            for (std::size_t r = 0; r < run; ++r) in[r][t] = first_of_four(frames + at_of(t, r));
        }
    } else {
        const Decay d = *decay;
        for (std::size_t t = 0; t < steps; ++t) {
            for (std::size_t r = 0; r < run; ++r) {
                const std::size_t at = at_of(t, r);
                in[r][t] = first_of_four(frames + at) * decay_of_four(d, decay_at + static_cast<std::int32_t>(at));
            }
        }
    }
    for (std::size_t t = 0; t < steps; ++t) {
        for (std::size_t j = 0; j < run; j += 4) {
            transpose(in[j][t], in[j + 1][t], in[j + 2][t], in[j + 3][t]);
        }
    }
    if (low) {
        // Each run from silence...
        std::array<Lanes, batch_steps> s1{}, s2{}, a1, a2, a3;
        for (std::size_t t = 0; t < steps; ++t) {
            a1[t] = splat(tables[t].a1);
            a2[t] = splat(tables[t].a2);
            a3[t] = splat(tables[t].a3);
        }
        for (std::size_t j = 0; j < run; ++j) {
            for (std::size_t t = 0; t < steps; ++t) own[j][t] = low_pass_frame(in[j][t], s1[t], s2[t], a1[t], a2[t], a3[t]);
        }
        // ...the state each starts in: what the step's runs before it add
        // (each step on its own), and the step's start, one step after
        // another...
        std::array<Lanes, batch_steps> start_1, start_2;
        for (std::size_t t = 0; t < steps; ++t) {
            const FilterTable& table = tables[t];
            float c1 = 0.0f, c2 = 0.0f;
            Lanes added_1, added_2;
            for (std::size_t l = 0; l < runs_a_step; ++l) {
                added_1[l] = c1;
                added_2[l] = c2;
                link(c1, c2, s1[t][l], s2[t][l], table);
            }
            const Lanes low_1 = splat(f.low_1);
            const Lanes low_2 = splat(f.low_2);
            start_1[t] = added_1 + (low_1 * load(table.after_11.data()) + low_2 * load(table.after_21.data()));
            start_2[t] = added_2 + (low_1 * load(table.after_12.data()) + low_2 * load(table.after_22.data()));
            const float n1 = flushed(c1 + (f.low_1 * table.step_11 + f.low_2 * table.step_21));
            const float n2 = flushed(c2 + (f.low_1 * table.step_12 + f.low_2 * table.step_22));
            f.low_1 = n1;
            f.low_2 = n2;
        }
        // ...and its part in each frame.
        for (std::size_t j = 0; j < run; ++j) {
            for (std::size_t t = 0; t < steps; ++t) {
                in[j][t] = own[j][t] + (start_1[t] * tables[t].from_1[j] + start_2[t] * tables[t].from_2[j]);
            }
        }
    }
    if (high) {
        // The input before each run's first frame: the last of the run
        // before it.
        std::array<Lanes, batch_steps> before;
        for (std::size_t t = 0; t < steps; ++t) {
            for (std::size_t l = 0; l < runs_a_step; ++l) {
                before[t][l] = l > 0 ? in[run - 1][t][l - 1] : t > 0 ? in[run - 1][t - 1][runs_a_step - 1] : f.high_in;
            }
        }
        f.high_in = in[run - 1][steps - 1][runs_a_step - 1];
        std::array<Lanes, batch_steps> w{}, pole, factor;
        for (std::size_t t = 0; t < steps; ++t) {
            pole[t] = splat(poles[t]);
            factor[t] = splat(rises[t]);
        }
        for (std::size_t j = 0; j < run; ++j) {
            for (std::size_t t = 0; t < steps; ++t) {
                const Lanes last = j > 0 ? in[j - 1][t] : before[t];
                const Lanes rise = factor[t] * (in[j][t] - last);
                w[t] = pole[t] * w[t] + rise;
                own[j][t] = w[t];
            }
        }
        std::array<Lanes, batch_steps> start;
        for (std::size_t t = 0; t < steps; ++t) {
            const std::array<float, 5> by = run_powers(powers[run - 1][t]);
            float c = 0.0f;
            Lanes added;
            for (std::size_t l = 0; l < runs_a_step; ++l) {
                added[l] = c;
                c = own[run - 1][t][l] + by[1] * c;
            }
            start[t] = added + Lanes{by[0], by[1], by[2], by[3]} * f.high;
            f.high = flushed(c + by[4] * f.high);
        }
        for (std::size_t j = 0; j < run; ++j) {
            for (std::size_t t = 0; t < steps; ++t) in[j][t] = own[j][t] + powers[j][t] * start[t];
        }
    }
    for (std::size_t t = 0; t < steps; ++t) {
        for (std::size_t j = 0; j < run; j += 4) {
            transpose(in[j][t], in[j + 1][t], in[j + 2][t], in[j + 3][t]);
        }
    }
    if (write) {
        for (std::size_t t = 0; t < steps; ++t) {
            for (std::size_t r = 0; r < run; ++r) both_of_four(frames + at_of(t, r), in[r][t], gain);
        }
    } else {
        for (std::size_t t = 0; t < steps; ++t) {
            for (std::size_t r = 0; r < run; ++r) store(x.data() + at_of(t, r), in[r][t]);
        }
    }
}

void Voice::flange(std::span<float> x, std::int64_t first, const NoteSettings& s) noexcept {
    const bool delayed = plays_a_number(s.flanger_delay);
    const bool sweeps = plays_a_number(s.flanger_sweep);
    const double rate = static_cast<double>(mix_rate_);
    const double base = delayed ? std::clamp(s.flanger_delay, -Flanger::longest, Flanger::longest) : 0.0;
    const double per_step =
        sweeps ? std::clamp(s.flanger_sweep, -Flanger::longest, Flanger::longest) * (static_cast<double>(step) / rate)
               : 0.0;
    const double most = std::min(Flanger::longest * rate, Flanger::most_frames);
    constexpr std::size_t size = Flanger::line_size;
    constexpr std::size_t mask = size - 1;
    Flanger& f = flanger_;
    std::size_t i = 0;
    while (i < x.size()) {
        const std::int64_t n = first + static_cast<std::int64_t>(i);
        const std::size_t count = std::min(x.size() - i, step_frames - static_cast<std::size_t>(n % step));
        // The delay moves at each step of the note, its offset held within
        // the longest either way, so a turned sweep comes back at once.
        if (n % step == 0 && n > 0) {
            f.moved = std::clamp(base + f.moved + per_step, -Flanger::longest, Flanger::longest) - base;
        }
        const double offset = std::clamp(base + f.moved, -Flanger::longest, Flanger::longest);
        const double delay = std::min(std::fabs(offset) * rate, most);
        const auto whole = static_cast<std::size_t>(delay);
        const auto fraction = static_cast<float>(delay - static_cast<double>(whole));
        float* const part = x.data() + i;
        // The part into the line first, and again a line further on: the
        // frames whole + 1 and whole before each of the part's are then
        // one stretch, far[k] and far[k + 1].
        float* const line = f.line.data();
        if (count == step_frames && f.at + step_frames <= size) {
            std::memcpy(line + f.at, part, step_frames * sizeof(float));
            std::memcpy(line + f.at + size, part, step_frames * sizeof(float));
        } else {
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t p = (f.at + k) & mask;
                line[p] = part[k];
                line[p + size] = part[k];
            }
        }
        const std::size_t from = (f.at - whole - 1) & mask;
        const float* const far = line + from;
        if (count == step_frames) {
            const Lanes by = splat(fraction);
            for (std::size_t k = 0; k < step_frames; k += 4) {
                const Lanes near = load(far + k + 1);
                store(part + k, load(part + k) + (near + (load(far + k) - near) * by));
            }
        } else {
            for (std::size_t k = 0; k < count; ++k) {
                const float near = line[(from + k + 1) & mask];
                part[k] = part[k] + (near + (line[(from + k) & mask] - near) * fraction);
            }
        }
        f.at = (f.at + count) & mask;
        i += count;
    }
}

}  // namespace osc::voice
