// A playback's mixing, on the audio thread: nothing here locks, allocates,
// prints or calls the engine.
#include "voice.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <span>

namespace osc::godot4 {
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

void PlaybackVoice::start() noexcept {
    frames_mixed.store(0, std::memory_order_relaxed);
    starts.fetch_add(1, std::memory_order_acq_rel);
    playing.store(true, std::memory_order_release);
}

double PlaybackVoice::position() const noexcept {
    return static_cast<double>(frames_mixed.load(std::memory_order_relaxed)) / static_cast<double>(mix_rate);
}

PlaybackVoice::Place PlaybackVoice::move_of(const Pitch& pitch) const noexcept {
    return Place{pitch.sweep * seconds_a_segment, cycle_step(pitch.vibrato_rate * seconds_a_segment)};
}

PlaybackVoice::Place PlaybackVoice::after(Place place, Place move) noexcept {
    const double octaves = place.octaves + move.octaves;
    return Place{std::isfinite(octaves) ? octaves : place.octaves, place.swing + move.swing};
}

bool PlaybackVoice::holds(std::int64_t number, const Pitch& pitch) const noexcept {
    const Pitch& held = curve.pitch;
    return curve.first >= 0 && number >= curve.first && number - curve.first < static_cast<std::int64_t>(ahead) &&
           pitch.frequency == held.frequency && pitch.sweep == held.sweep &&
           pitch.vibrato_rate == held.vibrato_rate && pitch.vibrato_depth == held.vibrato_depth;
}

void PlaybackVoice::work_out(std::int64_t number, const Pitch& pitch) noexcept {
    curve.first = number;
    curve.pitch = pitch;
    curve.places[0] = Place{sweep_octaves, vibrato_phase};
    const Place move = move_of(pitch);
    for (std::size_t k = 1; k <= ahead; ++k) curve.places[k] = after(curve.places[k - 1], move);
    // The frequency at each point, a step at a time for all of them: the
    // vibrato's swing (the core's plain sine of its phase) and the sweep in
    // octaves, 2 to their power, then the glide's bounds.
    const bool glides = pitch.sweep != 0.0;
    const bool wobbles = pitch.vibrato_depth != 0.0 && pitch.vibrato_rate != 0.0;
    const double depth = pitch.vibrato_depth / 12.0;
    // The phases side by side first, so that their sines go four at a time.
    std::array<std::uint32_t, ahead + 1> swings;
    for (std::size_t k = 0; k <= ahead; ++k) swings[k] = curve.places[k].swing;
    std::array<float, ahead + 1> sines;
    for (std::size_t k = 0; k <= ahead; ++k) {
        sines[k] = cycle_sample<Waveform::Sine>(cycle_position(swings[k]), CycleBend{});
    }
    for (std::size_t k = 0; k <= ahead; ++k) {
        const double octaves = (glides ? curve.places[k].octaves : 0.0) +
                               (wobbles ? depth * static_cast<double>(sines[k]) : 0.0);
        curve.frequencies[k] = pitch.frequency * pitch_ratio(octaves);
    }
    if (glides && std::isfinite(pitch.frequency) && pitch.frequency != 0.0) {
        // A glide stays within 1 Hz and half the mix rate.
        const double highest = static_cast<double>(mix_rate) / 2.0;
        for (double& f : curve.frequencies) {
            const double magnitude = std::clamp(std::fabs(f), 1.0, highest);
            f = pitch.frequency < 0.0 ? -magnitude : magnitude;
        }
    }
    for (std::size_t k = 0; k <= ahead; ++k) {
        const float frequency = single(curve.frequencies[k]);
        curve.sounds[k] = cycle_sounds(frequency, mix_rate);
        curve.increments[k] = curve.sounds[k] ? cycle_increment(frequency, mix_rate) : 0;
    }
}

void PlaybackVoice::play(std::span<StereoFrame> out, const Pitch& pitch, const Envelope& envelope,
                         float bend_factor) noexcept {
    const bool moves = pitch.sweep != 0.0 || (pitch.vibrato_depth != 0.0 && pitch.vibrato_rate != 0.0);
    // The cycle mode's tones move smoothly; the step rule and the noise step.
    const bool smooth = moves && osc.mode == Mode::Cycle && osc.waveform != Waveform::Noise;

    // The parts of the block, each within one segment and one stretch of the
    // envelope, up to `window` at a time, then their frames in one call of
    // the core.
    constexpr std::size_t window = 16;
    std::array<Part, window> parts;
    std::array<CyclePart, window> gliding;
    std::size_t count = 0;
    std::size_t first = 0;
    std::size_t i = 0;
    const auto flush = [&] {
        if (count == 0) return;
        const std::span<StereoFrame> frames = out.subspan(first, i - first);
        if (smooth) {
            fill_cycle_frames(osc, std::span(gliding.data(), count), frames, bend_factor);
        } else {
            fill_parts(osc, std::span(parts.data(), count), frames, bend_factor);
        }
        count = 0;
        first = i;
    };
    float frequency = single(pitch.frequency);
    // The segment's line: the curve's frequencies at its ends and, in the
    // cycle mode, its first step, the glide of the step from frame to
    // frame, and whether it sounds at both ends.
    double from = 0.0;
    double to = 0.0;
    std::uint32_t start = 0;
    std::int32_t glide = 0;
    bool sounds = true;
    while (i < out.size()) {
        const std::int64_t n = note_frames + static_cast<std::int64_t>(i);
        auto most = static_cast<std::int64_t>(out.size() - i);
        std::int64_t into = 0;
        std::uint32_t increment = 0;
        if (moves) {
            into = n % segment;
            if (into == 0 || i == 0) {
                // A segment begins, or the block does within one.
                const std::int64_t number = n / segment;
                const bool held = holds(number, pitch);
                if (into == 0 && n > 0) {
                    // A new segment: the sweep and the vibrato move on from
                    // where the last one left them, so a change of either is
                    // continuous.
                    const Place place = held ? curve.places[static_cast<std::size_t>(number - curve.first)]
                                             : after(Place{sweep_octaves, vibrato_phase}, move_of(pitch));
                    sweep_octaves = place.octaves;
                    vibrato_phase = place.swing;
                }
                if (!held) work_out(number, pitch);
                const auto k = static_cast<std::size_t>(number - curve.first);
                from = curve.frequencies[k];
                to = curve.frequencies[k + 1];
                sounds = curve.sounds[k] && curve.sounds[k + 1];
                start = curve.increments[k];
                glide = static_cast<std::int32_t>(curve.increments[k + 1] - start) / static_cast<std::int32_t>(segment);
            }
            most = std::min(most, segment - into);
            if (smooth) {
                increment = start + static_cast<std::uint32_t>(into) * static_cast<std::uint32_t>(glide);
            } else {
                const std::int64_t steps = osc.waveform == Waveform::Noise ? draw_step : step;
                const std::int64_t stepped = into - into % steps;
                most = std::min(most, steps - into % steps);
                frequency = single(from + (to - from) * static_cast<double>(stepped) / static_cast<double>(segment));
            }
        }
        const Envelope::Run run = envelope.run_from(n, most);
        const auto frames = static_cast<std::size_t>(run.frames);
        if (smooth && !sounds) {
            // Silence, the phase held.
            flush();
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(i), frames, StereoFrame{});
            i += frames;
            first = i;
            continue;
        }
        if (smooth) {
            gliding[count] = CyclePart{increment, glide, static_cast<std::uint32_t>(frames), run.level};
        } else {
            parts[count] = Part{frequency, static_cast<std::uint32_t>(frames), run.level};
        }
        ++count;
        i += frames;
        if (count == window) flush();
    }
    flush();
}

const Envelope& PlaybackVoice::envelope_of(double length_s, double attack_s, double release_s) noexcept {
    // A setting that is NaN never equals itself: worked out again, to none.
    if (length_s != note.length || attack_s != note.attack || release_s != note.release) {
        note = Note{length_s, attack_s, release_s, Envelope::of(length_s, attack_s, release_s, mix_rate)};
    }
    return note.envelope;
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
        osc.seed_noise(static_cast<std::uint32_t>(settings->seed.load(std::memory_order_relaxed)));
        note_frames = 0;
        sweep_octaves = 0.0;
        vibrato_phase = 0;
        curve.first = -1;
        frames_mixed.store(0, std::memory_order_relaxed);
    }
    if (!on || ended.load(std::memory_order_relaxed) == starts_seen) {
        std::fill(frames.begin(), frames.end(), StereoFrame{});
        return 0;
    }
    // Each setting once per block. The frequency is scaled in double
    // precision and rounded to single precision once, as the node rounds
    // its argument.
    const StreamSettings& s = *settings;
    osc.waveform = static_cast<Waveform>(s.shape.load(std::memory_order_relaxed));
    // A change of mode carries the phase over.
    osc.set_mode(static_cast<Mode>(s.mode.load(std::memory_order_relaxed)));
    const double frequency = s.frequency.load(std::memory_order_relaxed) * rate_scale;
    const auto bend_factor = static_cast<float>(s.bend_factor.load(std::memory_order_relaxed));
    const Envelope& envelope = envelope_of(s.length.load(std::memory_order_relaxed),
                                           s.attack.load(std::memory_order_relaxed),
                                           s.release.load(std::memory_order_relaxed));

    std::int64_t playable = count;
    if (envelope.ends()) playable = std::clamp<std::int64_t>(envelope.length - note_frames, 0, count);
    play(frames.first(static_cast<std::size_t>(playable)),
         Pitch{frequency, s.sweep.load(std::memory_order_relaxed), s.vibrato_rate.load(std::memory_order_relaxed),
               s.vibrato_depth.load(std::memory_order_relaxed)},
         envelope, bend_factor);
    std::fill(frames.begin() + playable, frames.end(), StereoFrame{});
    note_frames += playable;
    frames_mixed.fetch_add(playable, std::memory_order_relaxed);
    if (envelope.ends() && note_frames >= envelope.length) ended.store(starts_seen, std::memory_order_release);
    return count;
}

}  // namespace osc::godot4
