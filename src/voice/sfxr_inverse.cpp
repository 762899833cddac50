// settings_of run backwards. Each setting is turned back into sfxr's value
// by the inverse of the formula sfxr.cpp turns it with (its comments there
// say which of jsfxr's formulas each is), in the order the values depend
// on each other: the wave and the slides first, as they decide whether the
// pitch is read as whole sub-steps, then the pitch and its jump, the
// envelope, the filters, and the level last, whose formula reads all the
// rest.
//
// Like sfxr.cpp, it calls no C library function but the square root: the
// logarithms and powers are the voice's own, so every platform gives the
// same sound.
#include "sfxr_inverse.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string_view>

#include "sfxr_write.h"
#include "voice.h"

namespace osc::voice::sfxr {
namespace {

constexpr double frame_rate = 44100.0;
constexpr double sub_step_rate = frame_rate * 8.0;
// The most any value may be, either way, as read() takes it.
constexpr double farthest = 2.0;
// The largest number below 1 that a 32-bit float holds: the low-pass's
// most open value short of off (exactly 1).
constexpr double below_one = 1.0 - 0x1p-53;
// The frames of the longest stage, the latest repeat or jump, as values
// up to `farthest` make them.
constexpr double longest_stage = 399999.0;
constexpr double latest_repeat = 180031.0;

double square(double x) { return x * x; }
double cube(double x) { return x * x * x; }
double natural_log(double x) { return octaves_of(x) * std::numbers::ln2; }
double exp_of(double x) { return pitch_ratio(x / std::numbers::ln2); }
bool finite(double x) { return std::isfinite(x); }
// A number that moves something: neither 0 nor NaN.
bool moves(double x) { return x != 0.0 && !std::isnan(x); }
double within(double x, double most) { return std::clamp(x, -most, most); }

// The real cube root, by the voice's logarithm and one Newton step.
double cube_root(double x) {
    if (x == 0.0 || !finite(x)) return x;
    const double magnitude = std::fabs(x);
    double r = pitch_ratio(octaves_of(magnitude) / 3.0);
    r -= (r * r * r - magnitude) / (3.0 * r * r);
    return x < 0.0 ? -r : r;
}

// 1 - cos x for |x| up to about pi, and 1 - e^x, each without the
// cancellation of taking them from 1 (their series, in Horner's order).
double one_minus_cosine(double x) {
    const double x2 = x * x;
    double sum = 0.0;
    for (int k = 24; k >= 2; k -= 2) sum = x2 / (k * (k - 1)) * (1.0 - sum);
    return sum;
}
double one_minus_exp(double x) {
    if (std::fabs(x) > 0.5) return 1.0 - exp_of(x);
    double sum = 0.0;
    for (int k = 24; k >= 1; --k) sum = x / k * (1.0 + sum);
    return -sum;
}

// The whole number from `lowest` to `highest` nearest `x` as a ratio (the
// one whose pitch is nearest).
double nearest_whole(double x, double lowest, double highest) {
    if (!(x > lowest)) return lowest;
    if (x >= highest) return highest;
    const double below = std::floor(x), above = below + 1.0;
    return x * x <= below * above ? below : above;
}

// Frames as whole frames, none below `lowest` nor above `highest`.
double whole_frames(double seconds, double lowest, double highest) {
    const double frames = finite(seconds) ? std::round(seconds * frame_rate) : lowest;
    return std::clamp(frames, lowest, highest);
}

// The value of (1 - speed)² * 20000 + 32 frames, whole: the middle of the
// speeds that round to them, at most 1 (a speed of 1 is no repeat or jump).
double speed_of_frames(double frames) { return 1.0 - std::sqrt((frames + 0.5 - 32.0) / 20000.0); }

// A stage of value² * 100000 frames: the middle of the values that round
// to them (none for 0).
double stage_value(double frames) { return frames <= 0.0 ? 0.0 : std::sqrt((frames + 0.5) / 100000.0); }

// The pitch of sfxr's tone that plays `frequency`: the noise's frequency
// is 16 times its tone's.
double tone_of(double frequency, Waveform shape) { return shape == Waveform::Noise ? frequency / 16.0 : frequency; }

// The square of the base or limit of a tone, 3528 (value² + 0.001) Hz: 0
// for none that is finite, below 0 for a tone under 3.528 Hz.
double squared_value_of(double tone) { return finite(tone) ? tone / 3528.0 - 0.001 : 0.0; }

// The high-pass's least cutoff: h held at 10^-5.
double least_high_pass() { return -natural_log(1.0 - 1e-5) * sub_step_rate / (2.0 * std::numbers::pi); }

// ------------------------------------------------------------ playing alike

// The settings in the one form of all those that play the same wave (see
// not_carried in the header): what is compared, and what sound_of reads.
NoteSettings playing_form(const NoteSettings& in) {
    NoteSettings s = in;
    s.frequency = std::fabs(s.frequency);

    if (!moves(s.bend_sweep)) s.bend_sweep = 0.0;
    s.bend_factor = std::isnan(s.bend_factor) ? 0.5 : std::clamp(s.bend_factor, 0.0, 1.0);
    switch (s.shape) {
    case Waveform::Sawtooth:
        // Plain, it is our triangle at bend 0 upside down.
        if (s.bend_factor == 0.5 && s.bend_sweep == 0.0) {
            s.shape = Waveform::Triangle;
            s.bend_factor = 0.0;
        }
        break;
    case Waveform::Square:
    case Waveform::Triangle:
        // A bend above 0.5 plays its mirror below upside down, sweeping the
        // other way (the voice holds each sweep within its half).
        if (s.bend_factor > 0.5) {
            s.bend_factor = 1.0 - s.bend_factor;
            s.bend_sweep = -s.bend_sweep;
        }
        break;
    case Waveform::Noise:
        s.bend_factor = 0.5;
        s.bend_sweep = 0.0;
        // Nothing to band-limit, as in the step rule below.
        s.band_limited = true;
        break;
    case Waveform::Sine:
        // It has no edge to band-limit.
        s.band_limited = true;
        break;
    }

    if (!(s.length > 0.0)) s.length = 0.0;
    // No decay: the level is the sustain's from the attack's end. A
    // sustain of 1 has no decay to fall.
    if (!(s.decay * frame_rate >= 0.5)) {
        if (finite(s.sustain)) s.gain *= s.sustain;
        s.sustain = 1.0;
        s.decay = 0.0;
    } else if (s.sustain == 1.0) {
        s.decay = 0.0;
    }

    if (!(s.sweep_floor > 1.0)) s.sweep_floor = 1.0;
    if (!(s.lowest_frequency > 0.0)) s.lowest_frequency = 0.0;
    if (!moves(s.jump) || !(s.jump_time >= 0.0)) s.jump = s.jump_time = 0.0;
    if (!moves(s.second_jump) || !(s.second_jump_time >= 0.0)) s.second_jump = s.second_jump_time = 0.0;
    if (!(s.repeat > 0.0)) s.repeat = 0.0;
    // A vibrato backwards swings the other way first.
    if (!moves(s.vibrato_rate) || !moves(s.vibrato_depth)) {
        s.vibrato_rate = s.vibrato_depth = 0.0;
    } else if (s.vibrato_rate < 0.0) {
        s.vibrato_rate = -s.vibrato_rate;
        s.vibrato_depth = -s.vibrato_depth;
    }

    const NoteSettings plain;
    if (!(s.low_pass > 0.0)) {
        s.low_pass = 0.0;
        s.low_pass_resonance = plain.low_pass_resonance;
        s.low_pass_sweep = s.low_pass_resonance_tracking = s.low_pass_sweep_end = 0.0;
    } else if (!moves(s.low_pass_sweep)) {
        s.low_pass_sweep = s.low_pass_resonance_tracking = s.low_pass_sweep_end = 0.0;
    }
    // sfxr's high-pass is never off: at its least it takes a wave's offset
    // away, which none hears.
    const double least = least_high_pass();
    if (!(s.high_pass > 0.0)) {
        s.high_pass = least;
        s.high_pass_sweep = s.high_pass_sweep_end = 0.0;
    } else {
        s.high_pass = std::max(s.high_pass, least);
        if (!moves(s.high_pass_sweep)) s.high_pass_sweep = s.high_pass_sweep_end = 0.0;
    }
    if (s.mode == Mode::Step) s.band_limited = true;
    if (s.shape != Waveform::Noise) {
        s.seed = 0;
        s.vary_seed = false;
        s.noise_color = NoiseColor::White;
    }
    s.seed = static_cast<std::int64_t>(static_cast<std::uint32_t>(s.seed));
    return s;
}

// ------------------------------------------------------------ the low-pass

struct LowPassValues {
    double w;  // lpf_freq³ / 10
    double resonance;
};

// The cutoff and Q settings_of gives a low-pass of w and the resonance.
NoteSettings low_pass_of(double w, double resonance) {
    Sound probe;
    probe.p_lpf_freq = cube_root(w * 10.0);
    probe.p_lpf_resonance = resonance;
    return settings_of(probe);
}
double cutoff_of(double w, double resonance) { return low_pass_of(w, resonance).low_pass; }

// w and the resonance of the low-pass of `cutoff` Hz and `q`. The poles of
// the two-pole filter of that cutoff ωc and Q (radians a sub-step) are
// z = e^s for s² + (ωc / Q) s + ωc² = 0, s = -α ± iβ (α = ωc / 2Q, β² =
// ωc² - α²; real for a Q under 0.5). jsfxr's step has trace z1 + z2 =
// 2 - d - (1 - d) w and determinant z1 z2 = 1 - d: d = 1 - e^(-2α), and
// w = (1 - z1)(1 - z2) / (1 - d), written so that no term is a small
// difference of large ones. Where the damping that takes is more than
// sfxr's resonance gives (a Q too low or too high), the resonance is held
// at its end and w found by bisection for the cutoff alone; a cutoff
// above sfxr's most open low-pass is that, with the resonance found by
// bisection for the Q.
LowPassValues low_pass_values(double cutoff, double q) {
    const double most_w = 0.1 * cube(below_one);
    const double omega = 2.0 * std::numbers::pi * cutoff / sub_step_rate;
    if (!(q > 0.0) || !finite(q)) q = 0.7071;
    const double alpha = omega / (2.0 * q);
    const double d = one_minus_exp(-2.0 * alpha);
    const double spread = square(omega) - square(alpha);
    // (1 - z1)(1 - z2): |1 - z|² for complex poles.
    const double product = spread >= 0.0 ? square(one_minus_exp(-alpha)) +
                                               2.0 * exp_of(-alpha) * one_minus_cosine(std::sqrt(spread))
                                         : one_minus_exp(-alpha + std::sqrt(-spread)) *
                                               one_minus_exp(-alpha - std::sqrt(-spread));
    const double w = product / (1.0 - d);
    // d = 5 / (1 + 20 resonance²) * (0.01 + w).
    const double held_w = std::clamp(w, 1e-9, most_w);
    const double resonance_squared = (5.0 * (0.01 + held_w) / d - 1.0) / 20.0;
    if (w > 0.0 && w <= most_w && resonance_squared >= 0.0 && resonance_squared <= square(farthest)) {
        return {w, std::sqrt(resonance_squared)};
    }
    if (w > most_w) {
        // The Q rises with the resonance.
        double low = 0.0, high = farthest;
        if (low_pass_of(most_w, high).low_pass_resonance <= q) return {most_w, high};
        if (low_pass_of(most_w, low).low_pass_resonance >= q) return {most_w, low};
        for (int i = 0; i < 60; ++i) {
            const double middle = (low + high) / 2.0;
            (low_pass_of(most_w, middle).low_pass_resonance < q ? low : high) = middle;
        }
        return {most_w, (low + high) / 2.0};
    }
    const double resonance =
        w > 0.0 && resonance_squared > 0.0 ? std::min(std::sqrt(resonance_squared), farthest) : 0.0;
    // The cutoff rises with w: a bisection over w's logarithm.
    double low = 1e-9, high = most_w;
    if (cutoff_of(high, resonance) <= cutoff) return {high, resonance};
    if (cutoff_of(low, resonance) >= cutoff) return {low, resonance};
    for (int i = 0; i < 80; ++i) {
        const double middle = std::sqrt(low * high);
        (cutoff_of(middle, resonance) < cutoff ? low : high) = middle;
    }
    return {std::sqrt(low * high), resonance};
}

}  // namespace

Sound sound_of(const NoteSettings& settings) {
    const NoteSettings s = playing_form(settings);
    Sound p;
    p.p_lpf_freq = 1.0;  // off

    // The wave and its duty (0.5 - duty / 2, moving -ramp * 5e-5 a frame).
    switch (s.shape) {
    case Waveform::Sine: p.wave_type = Wave::Sine; break;
    case Waveform::Square: p.wave_type = Wave::Square; break;
    case Waveform::Triangle: p.wave_type = Wave::Sawtooth; break;
    case Waveform::Sawtooth: p.wave_type = Wave::Sawtooth; break;
    case Waveform::Noise: p.wave_type = Wave::Noise; break;
    }
    if (s.shape == Waveform::Square || s.shape == Waveform::Triangle) {
        p.p_duty = 1.0 - 2.0 * s.bend_factor;
        p.p_duty_ramp = within(-s.bend_sweep / (5e-5 * frame_rate), farthest);
    } else if (s.shape == Waveform::Sawtooth) {
        p.p_duty = 1.0;
    }

    // The slide: the period times 1 - ramp³ / 100 a frame; its change,
    // -dramp³ * 10^-6 a frame.
    if (finite(s.sweep) && s.sweep != 0.0) {
        p.p_freq_ramp = within(cube_root((1.0 - pitch_ratio(-s.sweep / frame_rate)) / 0.01), farthest);
    }
    const double slide = 1.0 - cube(p.p_freq_ramp) * 0.01;
    if (finite(s.sweep_change) && s.sweep_change != 0.0) {
        p.p_freq_dramp = within(
            cube_root(s.sweep_change * slide * std::numbers::ln2 / (frame_rate * frame_rate * 1e-6)), farthest);
    }

    // The vibrato: speed² * 0.01 radians a frame; the period times
    // 1 + a sin, a = strength / 2 (held at 0.99), whose swings average
    // log2((1 + a) / (1 - a)) / 2 octaves.
    if (finite(s.vibrato_rate) && finite(s.vibrato_depth) && s.vibrato_rate > 0.0 && s.vibrato_depth != 0.0) {
        p.p_vib_speed = std::min(std::sqrt(s.vibrato_rate * 2.0 * std::numbers::pi / (0.01 * frame_rate)), farthest);
        const double swing = pitch_ratio(std::fabs(s.vibrato_depth) / 6.0);
        p.p_vib_strength = std::min(2.0 * (1.0 - 2.0 / (swing + 1.0)), 1.98);
    }

    // The pitch: 3528 (base² + 0.001) Hz; as whole sub-steps of its period
    // where nothing moves it (the middle of the bases that round to them).
    const bool vibrato = p.p_vib_strength * 0.5 > 0.0 && p.p_vib_speed != 0.0;
    const bool held = slide == 1.0 && -cube(p.p_freq_dramp) * 1e-6 == 0.0 && !vibrato;
    const double tone = tone_of(s.frequency, s.shape);
    double played = 0.0;
    if (held) {
        // A base of 2 is a period of 24.99 sub-steps, of 0 one of 10^5.
        played = nearest_whole(finite(tone) && tone > 0.0 ? sub_step_rate / tone : 1e5, 25.0, 99999.0);
        p.p_base_freq = std::sqrt(100.0 / (played + 0.5) - 0.001);
    } else {
        const double x = squared_value_of(tone);
        p.p_base_freq = x > 0.0 ? std::min(std::sqrt(x), farthest) : 0.0;
    }

    // The jump: the period times 1 - mod² * 0.9 (up) or 1 + mod² * 10
    // (down), at least 10^-3, at frame (1 - speed)² * 20000 + 32.
    if (s.jump != 0.0 && finite(s.jump)) {
        double change = pitch_ratio(-s.jump / 12.0);
        if (held) {
            const double jumped = nearest_whole(played * change, 8.0, 41.0 * (played + 0.5));
            change = (jumped + 0.5) / (played + 0.5);
        }
        change = std::clamp(change, 1e-3, 41.0);
        p.p_arp_mod = change <= 1.0 ? std::sqrt((1.0 - change) / 0.9) : -std::sqrt((change - 1.0) / 10.0);
        p.p_arp_speed = speed_of_frames(whole_frames(s.jump_time, 32.0, latest_repeat));
    }
    // The repeat, every (1 - speed)² * 20000 + 32 frames.
    if (s.repeat > 0.0) p.p_repeat_speed = speed_of_frames(whole_frames(s.repeat, 32.0, latest_repeat));

    // The frequency limit: the lowest pitch, 3528 (limit² + 0.001) Hz,
    // which ends the note where the limit is above 0 and holds the glide
    // where it is not (a floor above 3.5 Hz takes a negative limit).
    if (s.lowest_frequency > 0.0) {
        const double x = squared_value_of(tone_of(s.lowest_frequency, s.shape));
        p.p_freq_limit = std::clamp(x > 0.0 ? std::sqrt(x) : 0.0, 1e-6, farthest);
    } else {
        const double x = squared_value_of(tone_of(s.sweep_floor, s.shape));
        p.p_freq_limit = x > 1e-12 ? -std::min(std::sqrt(x), farthest) : 0.0;
    }

    // The envelope: stages of value² * 100000 frames, the note two frames
    // longer than their sum; an endless note, sfxr's longest sustain. The
    // punch: a sustain that falls from 1 + 2 punch to 1.
    const double attack = whole_frames(finite(s.attack) ? std::max(s.attack, 0.0) : 0.0, 0.0, longest_stage);
    const double decay = whole_frames(finite(s.release) ? std::max(s.release, 0.0) : 0.0, 0.0, longest_stage);
    const double sustain = s.length > 0.0 && finite(s.length)
                               ? std::clamp(std::round(s.length * frame_rate) - attack - decay - 2.0, 0.0, longest_stage)
                               : 99999.0;
    p.p_env_attack = stage_value(attack);
    p.p_env_sustain = stage_value(sustain);
    p.p_env_decay = stage_value(decay);
    if (s.sustain < 1.0 && s.decay > 0.0 && sustain > 0.0) {
        p.p_env_punch = s.sustain > 0.0 ? std::min((1.0 / s.sustain - 1.0) / 2.0, farthest) : farthest;
    }

    // The flanger: a delay of offset² * 1020 sub-steps, moving ramp² a
    // frame, each with its value's sign.
    const auto signed_root = [](double x) { return x < 0.0 ? -std::sqrt(-x) : std::sqrt(x); };
    if (finite(s.flanger_delay)) {
        p.p_pha_offset = within(signed_root(s.flanger_delay * sub_step_rate / 1020.0), farthest);
    }
    if (finite(s.flanger_sweep)) {
        p.p_pha_ramp = within(signed_root(s.flanger_sweep * sub_step_rate / frame_rate), farthest);
    }

    // The low-pass: w times 1 + ramp * 10^-4 a sub-step, its cutoff moving
    // as the root of w.
    if (s.low_pass > 0.0 && finite(s.low_pass)) {
        if (finite(s.low_pass_sweep)) {
            p.p_lpf_ramp = within((pitch_ratio(2.0 * s.low_pass_sweep / sub_step_rate) - 1.0) / 1e-4, farthest);
        }
        const LowPassValues values = low_pass_values(s.low_pass, s.low_pass_resonance);
        p.p_lpf_freq = std::min(cube_root(values.w * 10.0), below_one);
        p.p_lpf_resonance = values.resonance;
    }

    // The high-pass: a pole at 1 - h a sub-step, h = hpf² / 10 times one
    // frame's growth of 1 + ramp * 3 * 10^-4, within 10^-5 and 0.1.
    if (finite(s.high_pass_sweep) && s.high_pass_sweep != 0.0) {
        p.p_hpf_ramp = within((pitch_ratio(s.high_pass_sweep / frame_rate) - 1.0) / 3e-4, farthest);
    }
    if (finite(s.high_pass) && s.high_pass > least_high_pass() * (1.0 + 1e-9)) {
        const double h = std::min(1.0 - exp_of(-2.0 * std::numbers::pi * s.high_pass / sub_step_rate), 0.1);
        p.p_hpf_freq = std::min(std::sqrt(h / (0.1 * (1.0 + p.p_hpf_ramp * 3e-4))), farthest);
    }

    // The level, e^sound_vol - 1 times what the rest makes of it (the
    // wave's size, the flanger's doubling, the punch's peak, the noise's
    // averaging): settings_of's gain at 0.5, scaled.
    p.sound_vol = 0.5;
    const double at_half = settings_of(p).gain;
    if (at_half > 0.0 && finite(s.gain) && s.gain >= 0.0) {
        p.sound_vol = std::clamp(natural_log(1.0 + (exp_of(0.5) - 1.0) * s.gain / at_half), 0.0, 1.0);
    }
    return p;
}

namespace {

// ------------------------------------------------------------ the lines

std::string number(double x) {
    if (x == 0.0) return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%.5g", x);
    return text;
}

// A value with its unit.
std::string with_unit(double x, std::string_view unit) {
    std::string text = number(x);
    if (!unit.empty()) {
        text += ' ';
        text += unit;
    }
    return text;
}

double cents(double a, double b) { return std::fabs(1200.0 * octaves_of(a / b)); }
double decibels(double a, double b) { return std::fabs(20.0 * octaves_of(a / b) * std::numbers::ln2 / std::numbers::ln10); }

// Two levels (or Qs) more than 0.1 dB apart; 0 only equals 0.
bool levels_differ(double a, double b) {
    if (a <= 0.0 || b <= 0.0) return (a <= 0.0) != (b <= 0.0);
    return !(decibels(a, b) <= 0.1);
}
// Two pitches or cutoffs more than a cent apart.
bool pitches_differ(double a, double b) {
    if (a <= 0.0 || b <= 0.0) return (a <= 0.0) != (b <= 0.0);
    return !(cents(a, b) <= 1.0);
}
bool apart(double a, double b, double most) { return !(std::fabs(a - b) <= most); }

// Two rates of change more than `most` apart over `seconds`, or over the
// time the faster takes to move `span` (a glide 15 octaves, out of
// hearing; a bend from its middle to its end; a flanger's delay across its
// line), after which it moves nothing more anyone hears.
bool rates_differ(double a, double b, double seconds, double span, double most) {
    const double fastest = std::max(std::fabs(a), std::fabs(b));
    if (fastest > 0.0) seconds = std::min(seconds, span / fastest);
    return apart(a * seconds, b * seconds, most);
}

// The lowest pitch a note's glide reaches over `seconds` (within a repeat),
// with no floor: its sweep and its change, jumps and vibrato aside.
double glide_lowest(const NoteSettings& s, double seconds) {
    if (s.repeat > 0.0) seconds = std::min(seconds, s.repeat);
    const auto octaves = [&](double t) { return s.sweep * t + s.sweep_change * t * t / 2.0; };
    double lowest = std::min(0.0, octaves(seconds));
    if (s.sweep_change != 0.0) {
        const double turn = -s.sweep / s.sweep_change;
        if (turn > 0.0 && turn < seconds) lowest = std::min(lowest, octaves(turn));
    }
    return s.frequency * pitch_ratio(lowest);
}

// Where a filter's sweep has taken its cutoff after `seconds`: stopped at
// its end (0: none) or the voice's bounds.
double swept_cutoff(double cutoff, double sweep, double end, double seconds) {
    const double moved = cutoff * pitch_ratio(sweep * seconds);
    if (sweep > 0.0 && end > 0.0) return std::min(moved, std::max(end, cutoff));
    if (sweep < 0.0 && end > 0.0) return std::max(moved, std::min(end, cutoff));
    return moved;
}

class Lines {
public:
    void add(std::string line) { lines_.push_back(std::move(line)); }
    // "NAME: WANT UNIT, the code plays GOT UNIT (WHY)".
    void differs(std::string_view name, double want, double got, std::string_view unit, std::string_view why = {}) {
        std::string line(name);
        line += ": " + with_unit(want, unit) + ", the code plays " + with_unit(got, unit);
        if (!why.empty()) {
            line += " (";
            line += why;
            line += ')';
        }
        add(std::move(line));
    }
    std::vector<std::string> take() { return std::move(lines_); }

private:
    std::vector<std::string> lines_;
};

}  // namespace

std::vector<std::string> not_carried(const NoteSettings& settings) {
    const Sound sound = sound_of(settings);
    // What the code carries: each value to 32 bits, no volume.
    const Read code = read(share_code(sound));
    const NoteSettings played = settings_of(code.sound ? *code.sound : sound);
    const NoteSettings& raw = settings;
    const NoteSettings want = playing_form(settings);
    const NoteSettings got = playing_form(played);
    // The part of the note both play, over which a sweep's difference
    // counts.
    const double seconds = want.length > 0.0 ? std::min(want.length, got.length) : got.length;
    Lines lines;

    // The tone.
    if (want.shape == Waveform::Sawtooth || want.shape == Waveform::Sine) {
        // sfxr bends neither.
        const std::string wave = want.shape == Waveform::Sine ? "sine" : "sawtooth";
        if (want.bend_factor != 0.5) {
            lines.add("bend_factor: " + number(raw.bend_factor) + " bends the " + wave +
                      ", which sfxr's is not (the code plays a plain " + wave + ")");
        }
        if (want.bend_sweep != 0.0) {
            lines.add("bend_sweep: " + with_unit(raw.bend_sweep, "/s") + " moves the " + wave +
                      "'s bend, which sfxr's has not (the code plays a plain " + wave + ")");
        }
    }
    if (!(want.frequency > 0.0) || !finite(want.frequency)) {
        lines.differs("frequency", raw.frequency, played.frequency, "Hz", "a note sfxr plays has a pitch");
    } else if (pitches_differ(want.frequency, got.frequency)) {
        const bool held = got.sweep == 0.0 && got.sweep_change == 0.0 && got.vibrato_depth == 0.0;
        lines.differs("frequency", raw.frequency, played.frequency, "Hz",
                      held && got.frequency > 20.0 && got.frequency < 14000.0
                          ? "sfxr holds a steady pitch to whole steps of its period"
                          : "");
    }
    if (want.shape == Waveform::Square || want.shape == Waveform::Triangle) {
        if (apart(want.bend_factor, got.bend_factor, 0.001)) {
            lines.differs("bend_factor", raw.bend_factor, played.bend_factor, "");
        }
        if (rates_differ(want.bend_sweep, got.bend_sweep, seconds, 0.5, 0.001)) {
            lines.differs("bend_sweep", raw.bend_sweep, played.bend_sweep, "/s");
        }
    }
    if (want.mode == Mode::Step) lines.add("mode: step is not in sfxr (the code plays the cycle mode)");

    // The note.
    if (want.length <= 0.0) {
        lines.add("length: 0 s (endless), the code's note ends after " + with_unit(played.length, "s") +
                  " (an sfxr sound always ends)");
    } else if (apart(want.length, got.length, 1e-3)) {
        lines.differs("length", raw.length, played.length, "s");
    }
    if (apart(want.attack, got.attack, 1e-3)) lines.differs("attack", raw.attack, played.attack, "s");
    if (apart(want.decay, got.decay, 1e-3)) {
        lines.differs("decay", raw.decay, played.decay, "s",
                      got.decay > 0.0 ? "the fall of sfxr's punch lasts the whole of its sustain" : "");
    }
    if (levels_differ(want.sustain, got.sustain)) lines.differs("sustain", raw.sustain, played.sustain, "");
    if (apart(want.release, got.release, 1e-3)) lines.differs("release", raw.release, played.release, "s");

    // The pitch.
    const double cent = pitch_ratio(1.0 / 1200.0);
    constexpr double hearing = 15.0;  // octaves
    if (rates_differ(want.sweep, got.sweep, seconds, hearing, 1.0 / 1200.0)) {
        lines.differs("sweep", raw.sweep, played.sweep, "oct/s");
    }
    // The change over the time half of it takes to move the glide out of
    // hearing.
    const double changing = std::max(std::fabs(want.sweep_change), std::fabs(got.sweep_change));
    const double change_seconds = changing > 0.0 ? std::min(seconds, std::sqrt(2.0 * hearing / changing)) : seconds;
    if (apart(want.sweep_change * change_seconds * change_seconds / 2.0,
              got.sweep_change * change_seconds * change_seconds / 2.0, 1.0 / 1200.0)) {
        lines.differs("sweep_change", raw.sweep_change, played.sweep_change, "oct/s²");
    }
    // A floor or a lowest frequency counts where the glide reaches it.
    const double lowest = glide_lowest(want, seconds);
    if (lowest < std::max(want.sweep_floor, got.sweep_floor) * cent &&
        pitches_differ(want.sweep_floor, got.sweep_floor)) {
        lines.differs("sweep_floor", raw.sweep_floor, played.sweep_floor, "Hz",
                      got.lowest_frequency > 0.0 ? "sfxr's one limit ends the note here: lowest_frequency" : "");
    }
    if (lowest < std::max(want.lowest_frequency, got.lowest_frequency) * cent &&
        pitches_differ(want.lowest_frequency, got.lowest_frequency)) {
        lines.differs("lowest_frequency", raw.lowest_frequency, played.lowest_frequency, "Hz",
                      want.lowest_frequency > 0.0 ? "" : "the code's note ends where its glide falls below it");
    }
    if (apart(want.jump, got.jump, 0.01)) lines.differs("jump", raw.jump, played.jump, "st");
    if (want.jump != 0.0 && (want.jump_time < seconds || got.jump_time < seconds) &&
        apart(want.jump_time, got.jump_time, 1e-3)) {
        lines.differs("jump_time", raw.jump_time, played.jump_time, "s");
    }
    if (want.second_jump != 0.0) {
        lines.add("second_jump: " + with_unit(raw.second_jump, "st") + " at " + with_unit(raw.second_jump_time, "s") +
                  ", which sfxr has not (the code makes one jump)");
    }
    const auto repeats = [&](double repeat) { return repeat > 0.0 && repeat < seconds; };
    if ((repeats(want.repeat) || repeats(got.repeat)) && apart(want.repeat, got.repeat, 1e-3)) {
        lines.differs("repeat", raw.repeat, played.repeat, "s");
    }
    if (apart(want.vibrato_rate * seconds, got.vibrato_rate * seconds, 0.01)) {
        lines.differs("vibrato_rate", raw.vibrato_rate, played.vibrato_rate, "Hz");
    }
    if (apart(want.vibrato_depth, got.vibrato_depth, 0.01)) {
        lines.differs("vibrato_depth", raw.vibrato_depth, played.vibrato_depth, "st",
                      want.vibrato_depth > 0.0 && got.vibrato_depth < 0.0 ? "sfxr's vibrato swings down first" : "");
    }

    // The filters.
    if (pitches_differ(want.low_pass, got.low_pass)) lines.differs("low_pass", raw.low_pass, played.low_pass, "Hz");
    if (want.low_pass > 0.0 && got.low_pass > 0.0) {
        // The voice holds the Q within 0.01 to 100 (once it has tracked the
        // cutoff).
        const bool sweeps = want.low_pass_sweep != 0.0 || got.low_pass_sweep != 0.0;
        const auto q = [&](double x) { return sweeps ? x : std::clamp(x, 0.01, 100.0); };
        if (levels_differ(q(want.low_pass_resonance), q(got.low_pass_resonance))) {
            lines.differs("low_pass_resonance", raw.low_pass_resonance, played.low_pass_resonance, "Q");
        }
        if (rates_differ(want.low_pass_sweep, got.low_pass_sweep, seconds, hearing, 1.0 / 1200.0)) {
            lines.differs("low_pass_sweep", raw.low_pass_sweep, played.low_pass_sweep, "oct/s");
        }
        if (sweeps && apart(want.low_pass_resonance_tracking, got.low_pass_resonance_tracking, 0.01)) {
            lines.differs("low_pass_resonance_tracking", raw.low_pass_resonance_tracking,
                          played.low_pass_resonance_tracking, "", "sfxr's damping holds as its cutoff moves");
        }
        if (sweeps && pitches_differ(swept_cutoff(want.low_pass, want.low_pass_sweep, want.low_pass_sweep_end, seconds),
                                     swept_cutoff(got.low_pass, got.low_pass_sweep, got.low_pass_sweep_end, seconds))) {
            lines.differs("low_pass_sweep_end", raw.low_pass_sweep_end, played.low_pass_sweep_end, "Hz");
        }
    }
    if (pitches_differ(want.high_pass, got.high_pass)) {
        lines.differs("high_pass", raw.high_pass, played.high_pass, "Hz");
    }
    if (rates_differ(want.high_pass_sweep, got.high_pass_sweep, seconds, hearing, 1.0 / 1200.0)) {
        lines.differs("high_pass_sweep", raw.high_pass_sweep, played.high_pass_sweep, "oct/s");
    }
    if ((want.high_pass_sweep != 0.0 || got.high_pass_sweep != 0.0) &&
        pitches_differ(swept_cutoff(want.high_pass, want.high_pass_sweep, want.high_pass_sweep_end, seconds),
                       swept_cutoff(got.high_pass, got.high_pass_sweep, got.high_pass_sweep_end, seconds))) {
        lines.differs("high_pass_sweep_end", raw.high_pass_sweep_end, played.high_pass_sweep_end, "Hz");
    }
    if (apart(want.flanger_delay, got.flanger_delay, 1e-6)) {
        lines.differs("flanger_delay", raw.flanger_delay, played.flanger_delay, "s");
    }
    if (rates_differ(want.flanger_sweep, got.flanger_sweep, seconds, 1023.0 / sub_step_rate, 1e-6)) {
        lines.differs("flanger_sweep", raw.flanger_sweep, played.flanger_sweep, "s/s");
    }

    // The noise and the level.
    if (want.seed != got.seed) {
        lines.add("seed: " + std::to_string(raw.seed) + ", the code's noise starts from seed 0 (the same noise, other draws)");
    }
    if (want.vary_seed != got.vary_seed) {
        lines.add("vary_seed: on, the code's noise is the same at every playback (sfxr has no such setting)");
    }
    if (want.band_limited != got.band_limited) {
        lines.add("band_limited: off, the code plays band-limited (from_sfxr turns it on for every sound)");
    }
    if (want.noise_color != got.noise_color) {
        lines.add(want.noise_color == NoiseColor::Pink
                      ? "noise_color: pink, the code's noise is white (sfxr has no other colour)"
                      : "noise_color: brown, the code's noise is white (sfxr has no other colour)");
    }
    if (levels_differ(want.gain, got.gain)) {
        std::string why;
        if (want.gain > 0.0 && got.gain > 0.0) {
            char text[24];
            std::snprintf(text, sizeof text, "%+.1f dB", 20.0 * octaves_of(got.gain / want.gain) * std::numbers::ln2 /
                                                             std::numbers::ln10);
            why = text;
        }
        if (sound.sound_vol != 0.5) {
            if (!why.empty()) why += "; ";
            why += "a share code carries no volume: sfxr.me and from_sfxr play it at 0.5";
        }
        lines.differs("gain", raw.gain, played.gain, "", why);
    }
    return lines.take();
}

}  // namespace osc::voice::sfxr
