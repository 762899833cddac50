// A playback's mixing, on the audio thread: nothing here locks, allocates,
// prints or calls the engine.
#include "mix.h"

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

// 1 / k! for k = 0 .. 13.
constexpr std::array<double, 14> inverse_factorials = [] {
    std::array<double, 14> table{};
    double factorial = 1.0;
    for (std::size_t k = 0; k < table.size(); ++k) {
        if (k > 0) factorial = factorial * static_cast<double>(k);
        table[k] = 1.0 / factorial;
    }
    return table;
}();

// sin(2 pi p) for p in [0, 1), from the core's own quarter-wave sine.
float sine_of_cycle(double p) {
    const auto u = static_cast<float>(p * 2.0);  // [0, 2)
    if (u <= 0.5f) return sin_pi(u);
    if (u <= 1.0f) return sin_pi(1.0f - u);
    if (u <= 1.5f) return -sin_pi(u - 1.0f);
    return -sin_pi(2.0f - u);
}

// The greatest whole number not above x, for |x| below 2^62 (a cast cuts
// toward zero; a negative x with a fraction is one less), with no call.
double whole_part(double x) {
    const auto cut = static_cast<double>(static_cast<std::int64_t>(x));
    return cut > x ? cut - 1.0 : cut;
}

double fraction(double x) { return x - whole_part(x); }

// A frequency that is NaN, or beyond a float (a player's pitch_scale may be
// anything), would leave the phase NaN for good: such frames are silent and
// the phase stays, so the sound comes back as soon as it is finite again.
void fill_or_silence(Osc& osc, std::span<StereoFrame> out, double frequency, float bend_factor) {
    if (!(std::fabs(frequency) <= static_cast<double>(std::numeric_limits<float>::max()))) {
        std::fill(out.begin(), out.end(), StereoFrame{});
        return;
    }
    fill_frames(osc, static_cast<float>(frequency), out, bend_factor);
}

}  // namespace

Envelope Envelope::of(double length_s, double attack_s, double release_s, float mix_rate) noexcept {
    Envelope e;
    e.length = frames_of(length_s, mix_rate);
    const auto ramp = [&](double seconds) {
        const std::int64_t n = frames_of(seconds, mix_rate);
        return n > 0 ? std::max(n, shortest_ramp) : 0;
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
    return e;
}

Envelope::Terms Envelope::terms() const noexcept {
    Terms t{0.0f, 1.0f, 0.0f, 1.0f};
    if (attack > 0) {
        t.rise = 1.0f / static_cast<float>(attack);
        t.rise_floor = 0.0f;
    }
    if (length > 0 && release > 0) {
        t.fall = 1.0f / static_cast<float>(release);
        t.fall_floor = 0.0f;
    }
    return t;
}

namespace {

// a < b ? a : b, chosen by the bits of a mask: no branch for the compiler
// to keep, so a loop of these is done many frames at a time.
inline float lesser(float a, float b) {
    const std::uint32_t take_a = 0u - static_cast<std::uint32_t>(a < b);
    return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & take_a) |
                                (std::bit_cast<std::uint32_t>(b) & ~take_a));
}

// One frame's level; every frame of a block takes these same steps.
inline float level_of(float n, float to_end, float rise, float rise_floor, float fall, float fall_floor) {
    const float up = n * rise + rise_floor;
    const float down = to_end * fall + fall_floor;
    return lesser(lesser(up, down), 1.0f);
}

}  // namespace

float Envelope::level(std::int64_t n) const noexcept {
    const Terms t = terms();
    // With no end, the fall's term is 0 * to_end + 1 whatever to_end is.
    const auto to_end = static_cast<float>(static_cast<std::int32_t>((length > 0 ? length : 0) - n));
    return level_of(static_cast<float>(static_cast<std::int32_t>(n)), to_end, t.rise, t.rise_floor, t.fall,
                    t.fall_floor);
}

void Envelope::apply(std::span<StereoFrame> out, std::int64_t first) const noexcept {
    const Terms t = terms();
    // Frame numbers as 32 bits, which a note of up to 13 hours keeps and
    // the processor converts to floats many at a time.
    const auto n0 = static_cast<std::int32_t>(first);
    const auto end = static_cast<std::int32_t>(length > 0 ? length : 0);
    constexpr std::size_t chunk = 16;
    std::size_t i = 0;
    for (; i + chunk <= out.size(); i += chunk) {
        for (std::size_t k = 0; k < chunk; ++k) {
            const std::int32_t n = n0 + static_cast<std::int32_t>(i + k);
            const auto to_end = static_cast<float>(end - n);
            const float level = level_of(static_cast<float>(n), to_end, t.rise, t.rise_floor, t.fall, t.fall_floor);
            out[i + k].x = out[i + k].x * level;
            out[i + k].y = out[i + k].y * level;
        }
    }
    for (; i < out.size(); ++i) {
        const std::int32_t n = n0 + static_cast<std::int32_t>(i);
        const auto to_end = static_cast<float>(end - n);
        const float level = level_of(static_cast<float>(n), to_end, t.rise, t.rise_floor, t.fall, t.fall_floor);
        out[i].x = out[i].x * level;
        out[i].y = out[i].y * level;
    }
}

double pitch_ratio(double octaves) noexcept {
    if (std::isnan(octaves)) return 1.0;
    if (octaves < -1000.0) return 0.0;
    if (octaves > 1000.0) return std::numeric_limits<double>::infinity();
    const double whole = whole_part(octaves);
    const double y = (octaves - whole) * 0x1.62e42fefa39efp-1;  // ln 2
    double sum = inverse_factorials.back();
    for (std::size_t k = inverse_factorials.size() - 1; k-- > 0;) sum = sum * y + inverse_factorials[k];
    // Times 2^whole, exactly: in two halves, each a power of 2 built from its
    // bits, so that both stay normal numbers from 2^-1000 to 2^1000.
    const auto power = [](std::int64_t e) {
        return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
    };
    const auto e = static_cast<std::int64_t>(whole);
    const std::int64_t half = e / 2;
    return sum * power(half) * power(e - half);
}

void PlaybackVoice::start() noexcept {
    frames_mixed.store(0, std::memory_order_relaxed);
    starts.fetch_add(1, std::memory_order_acq_rel);
    playing.store(true, std::memory_order_release);
}

double PlaybackVoice::position() const noexcept {
    return static_cast<double>(frames_mixed.load(std::memory_order_relaxed)) / static_cast<double>(mix_rate);
}

void PlaybackVoice::play(std::span<StereoFrame> out, double frequency, double sweep, double vibrato_rate,
                         double vibrato_depth, float bend_factor) noexcept {
    const bool glides = sweep != 0.0;
    const bool wobbles = vibrato_depth != 0.0 && vibrato_rate != 0.0;
    if (!glides && !wobbles) {
        fill_or_silence(osc, out, frequency, bend_factor);
        return;
    }
    const double seconds_a_segment = static_cast<double>(segment) / static_cast<double>(mix_rate);
    const double highest = static_cast<double>(mix_rate) / 2.0;
    std::size_t i = 0;
    while (i < out.size()) {
        const std::int64_t n = note_frames + static_cast<std::int64_t>(i);
        const std::int64_t into = n % segment;
        if (into == 0 && n > 0) {
            // A new segment: the sweep and the vibrato move on from where
            // the last one left them, so a change of either is continuous.
            // A setting that is no number leaves them where they were.
            const double octaves = sweep_octaves + sweep * seconds_a_segment;
            if (std::isfinite(octaves)) sweep_octaves = octaves;
            const double phase = fraction(vibrato_phase + vibrato_rate * seconds_a_segment);
            if (std::isfinite(phase)) vibrato_phase = phase;
        }
        const auto length = std::min(static_cast<std::size_t>(segment - into), out.size() - i);
        const double swing = vibrato_depth / 12.0 * static_cast<double>(sine_of_cycle(vibrato_phase));
        double f = frequency * pitch_ratio((glides ? sweep_octaves : 0.0) + (wobbles ? swing : 0.0));
        if (glides && std::isfinite(frequency) && frequency != 0.0) {
            // A glide stays within 1 Hz and half the mix rate.
            const double magnitude = std::clamp(std::fabs(f), 1.0, highest);
            f = frequency < 0.0 ? -magnitude : magnitude;
        }
        fill_or_silence(osc, out.subspan(i, length), f, bend_factor);
        i += length;
    }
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
        vibrato_phase = 0.0;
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
    const Envelope envelope = Envelope::of(s.length.load(std::memory_order_relaxed),
                                           s.attack.load(std::memory_order_relaxed),
                                           s.release.load(std::memory_order_relaxed), mix_rate);

    std::int64_t playable = count;
    if (envelope.ends()) playable = std::clamp<std::int64_t>(envelope.length - note_frames, 0, count);
    const auto note = frames.first(static_cast<std::size_t>(playable));
    play(note, frequency, s.sweep.load(std::memory_order_relaxed), s.vibrato_rate.load(std::memory_order_relaxed),
         s.vibrato_depth.load(std::memory_order_relaxed), bend_factor);
    // The envelope, where the block is not all at full level.
    const bool rising = note_frames < envelope.attack;
    const bool falling = envelope.ends() && note_frames + playable > envelope.length - envelope.release;
    if (rising || falling) envelope.apply(note, note_frames);
    std::fill(frames.begin() + playable, frames.end(), StereoFrame{});
    note_frames += playable;
    frames_mixed.fetch_add(playable, std::memory_order_relaxed);
    if (envelope.ends() && note_frames >= envelope.length) ended.store(starts_seen, std::memory_order_release);
    return count;
}

}  // namespace osc::godot4
