// The oscillator core: one voice, four wave shapes and noise, two ways to
// move the phase.
//
// The step rule (Mode::Step) is the oscillator's original behaviour: a float
// phase that steps by frequency / sample_rate, doubled or halved by the bend
// factor, and is never wrapped back into one cycle. Its frames are kept bit
// for bit from release to release. The cycle mode (Mode::Cycle) plays each
// shape as its name says, centred on zero at the pitch asked for, with the
// bend factor as the point of the cycle where the wave turns; it is
// described with its functions further down.
//
// This layer knows nothing of the engine. The step rule calls the C maths
// library (sinf, fmodf); the cycle mode calls nothing, its sine is a
// polynomial of its own. Every sample value is an IEEE single-precision float
// and every arithmetic step is its own rounded operation, in the order
// written here: the build uses -ffp-contract=off and never -ffast-math, so
// blocks are the same bit for bit on any conforming platform, except the step
// rule's sine, which follows the platform's sinf. The step rule validates
// nothing: zero, negative, infinite and NaN settings give what the
// arithmetic gives. The cycle mode gives every input a defined result in
// [-1, 1].
//
// Noise (Waveform::Noise) takes no bend factor: noise from generators of
// the core's own, which draw a new value at a rate that follows the
// frequency, white, pink or brown (NoiseColor). The step rule keeps its
// original white noise bit for bit; the cycle mode's white comes from a
// stronger mix, with no pattern, and sounds from a note's first frame. It
// is described with its functions at the end.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace osc {

// The wave shape, numbered in declaration order.
enum class Waveform : std::uint8_t {
    Sine,
    Square,
    Triangle,
    Sawtooth,
    // Noise of a colour (fill_noise_frames); the bend factor does not
    // change it.
    Noise,
};

// One stereo frame: left channel `x`, then right channel `y`. This is the
// engine's Vector2 layout, so a block of these can be written straight into
// an engine Vector2 array.
struct StereoFrame {
    float x = 0.0f;
    float y = 0.0f;
};
static_assert(sizeof(StereoFrame) == 8 && offsetof(StereoFrame, y) == 4);

// The noise's colour, numbered in declaration order: how its power falls
// with frequency (fill_noise_frames).
enum class NoiseColor : std::uint8_t {
    // Flat: every value drawn afresh.
    White,
    // -3 dB an octave: equal power in every octave (pink_noise_value).
    Pink,
    // -6 dB an octave: a random walk (brown_noise_next).
    Brown,
};

// How the phase moves from frame to frame, numbered in declaration order.
enum class Mode : std::uint8_t {
    // The original rule: the bent step of bend_phase, the phase unwrapped.
    Step,
    // The phase wraps within one cycle at the frequency asked for; the bend
    // factor is where the wave turns (fill_cycle_frames).
    Cycle,
};

// The phase of the step rule as a position in the cycle mode's cycle: its
// fractional part, phase - floor(phase), worked out in double precision and
// rounded to the nearest 2^-32 of a cycle (a fraction that rounds up to a
// whole cycle is 0). A NaN or infinite phase, which no longer says where in
// the cycle it is, gives 0.
std::uint32_t cycle_phase_of(float step_phase);

// The cycle mode's position as a phase of the step rule: the float nearest
// cycle_phase / 2^32, in [0, 1) (a position that rounds up to 1 is 0). Any
// float phase in [2^-8, 1) survives the way there and back unchanged, and
// every other one keeps its point of the cycle to within 2^-33 of a cycle
// (its fractional part, as above).
float step_phase_of(std::uint32_t cycle_phase);

// A mixed word's top 24 bits, as a signed number v, as the odd number
// 2v + 1: one of the 2^24 odd numbers in (-2^24, 2^24), each from 256 words.
inline std::int32_t noise_odd(std::uint32_t word) {
    const std::int32_t top = static_cast<std::int32_t>(word) >> 8;
    return 2 * top + 1;
}

// The step rule's noise generator: the value numbered n of its sequence of
// 2^32, in (-1, 1). n is mixed by an integer hash of two multiplications
// and three shifts, each step a bijection, so the 2^32 numbers give 2^32
// different words; noise_odd(word) / 2^24 is the value. The values are the
// 2^24 odd multiples of 2^-24 in (-1, 1): centred exactly, every step exact
// in a float, no C library call. Value 0 is 2^-24, so a new oscillator's
// noise starts at its centre. Two rounds are too few for numbers that
// follow each other: the sequence correlates with itself at some lags
// (about 50 / sqrt(N) at lag 12288 over N = 2^20 values); the cycle mode
// plays white_noise_value instead.
inline float noise_value(std::uint32_t n) {
    std::uint32_t x = n;
    x ^= x >> 16;
    x *= 0x21F0AAADu;
    x ^= x >> 15;
    x *= 0x735A2D97u;
    x ^= x >> 15;
    return static_cast<float>(noise_odd(x)) * 0x1p-24f;
}

// The cycle mode's mix of a number: `key` added, then three rounds of a
// shift and a multiplication and a last shift (the constants of Chris
// Wellons' triple32, a full avalanche: each bit of the input flips each bit
// of the word with a probability near one half), each step a bijection.
// 32-bit integer steps only, which vectorize.
inline std::uint32_t noise_mix(std::uint32_t n, std::uint32_t key) {
    std::uint32_t x = n + key;
    x ^= x >> 17;
    x *= 0xED5AD4BBu;
    x ^= x >> 11;
    x *= 0xAC4C1B51u;
    x ^= x >> 15;
    x *= 0x31848BABu;
    x ^= x >> 14;
    return x;
}

// The keys of the cycle mode's generators: the white values', and the
// pink's rows' and the brown's start's, each a stride of the golden ratio
// on, so that each draws on a stretch of the mix's inputs far from the
// others'.
inline constexpr std::uint32_t white_noise_key = 0x6A09E667u;
inline constexpr std::uint32_t noise_key(std::uint32_t k) { return white_noise_key + k * 0x9E3779B9u; }

// The cycle mode's white noise: value n of its sequence, in (-1, 1), the
// odd multiple of 2^-24 noise_odd(noise_mix(n, white_noise_key)) / 2^24.
// Its values show no pattern at any lag (tests/core measures the
// correlation at every lag up to 2^17 over 2^20 values against white
// noise's), and value 0 is no special one: a note sounds from its first
// frame.
inline float white_noise_value(std::uint32_t n) {
    return static_cast<float>(noise_odd(noise_mix(n, white_noise_key))) * 0x1p-24f;
}

// The pink noise's rows (Voss and McCartney): row 0 is the white value of
// the draw; row j from 1 on holds a value of its own for 2^j draws, taking a
// new one at each draw n whose lowest set bit is bit j - 1, so that one row
// changes at each draw besides row 0. Row j's power lies below 1 / 2^j of
// the draw rate; together the rows give equal power to every octave.
inline constexpr std::uint32_t pink_rows = 16;

// Row j's number of its values at draw n, from 1 on.
inline std::uint32_t pink_row_index(std::uint32_t n, std::uint32_t j) {
    return (n + (std::uint32_t{1} << (j - 1))) >> j;
}

// The pink noise: value n, the sum of its rows' odd numbers (exact in 32
// bits, below 2^28 in size) times 2^-28, rounded once: in (-1, 1) whatever
// the values (the sum's largest size, 2^28 - 16, is a float), its RMS level
// 1 / sqrt(3 * 16), 0.144 (-16.8 dB of full scale). A function of n alone:
// it needs no state and sounds at its level from the first draw.
inline float pink_noise_value(std::uint32_t n) {
    std::int32_t sum = noise_odd(noise_mix(n, white_noise_key));
    for (std::uint32_t j = 1; j < pink_rows; ++j) {
        sum += noise_odd(noise_mix(pink_row_index(n, j), noise_key(j)));
    }
    return static_cast<float>(sum) * 0x1p-28f;
}

// The brown noise: a leaky integrator of the white values, folded back at
// full scale. Each draw n moves the walk w to
//   leak * w + brown_step * (white(n) + white(n - 1) / 8)
// and where that lies beyond 1 (or -1), it is reflected back inside by as
// much (2 - x, -2 - x): a walk's step is as likely either way, so the fold
// is another step of the same walk, no clipping, and the walk stays within
// [-1, 1]. The leak, 1 - 2^-11, holds it near 0, with no drift of its mean;
// its spectrum falls 6 dB an octave above 1/12868 of the draw rate (3.7 Hz
// at 48000 draws a second). The white value before, an eighth of it, takes
// the top octaves down to the slope, which a one-pole filter alone
// overshoots near half the draw rate. Its RMS level is about 0.33 (-9.7 dB).
inline constexpr float brown_leak = 1.0f - 0x1p-11f;
inline constexpr float brown_step = 0x1p-6f;

inline float brown_noise_next(float walk, std::uint32_t n) {
    const float now = white_noise_value(n);
    const float before = white_noise_value(n - 1u) * 0.125f;
    const float push = now + before;
    const float held = brown_leak * walk;
    const float moved = brown_step * push;
    const float next = held + moved;
    if (next > 1.0f) return 2.0f - next;
    if (next < -1.0f) return -2.0f - next;
    return next;
}

// Where a brown walk starts at draw n, so that it sounds at its level from
// the first draw: a value from the walk's own spread, the sum of three
// more values of the generator (each uniform, their sum of spread 1), times
// brown_spread, the walk's spread without the fold.
inline constexpr float brown_spread = 0.325f;

inline float brown_noise_start(std::uint32_t n) {
    const std::int32_t sum = noise_odd(noise_mix(n, noise_key(pink_rows))) +
                             noise_odd(noise_mix(n, noise_key(pink_rows + 1))) +
                             noise_odd(noise_mix(n, noise_key(pink_rows + 2)));
    return static_cast<float>(sum) * 0x1p-24f * brown_spread;
}

// A seed picks where in the sequence the noise starts: value number
// seed * noise_seed_stride, wrapped. The stride is the odd number nearest
// 2^32 divided by the golden ratio, so neighbouring seeds start far apart
// (seeds 0 and 1 over 1.6 billion values apart either way, more than nine
// hours of draws at 48000 a second). Seed 0 starts at value 0, where a new
// oscillator's noise starts.
inline constexpr std::uint32_t noise_seed_stride = 0x9E3779B9u;

inline constexpr std::uint32_t noise_start(std::uint32_t seed) { return seed * noise_seed_stride; }

// What the band-limited cycle mode (Osc::band_limited) carries from one
// block to the next: the naive frames made and not yet played (the output
// runs `delay` frames behind the phase, so that an edge's correction can
// reach the frames before it), the corrections already worked out for the
// frames to come, and the shape and bend the last frames were made at. A
// plain value; all zeros, unprimed, at first.
struct BandLimitMemory {
    // Half the kernel's width: the frames an edge touches either side.
    static constexpr std::size_t delay = 8;
    static constexpr std::size_t taps = 2 * delay;
    // The naive frames to play next, earliest first.
    float history[delay] = {};
    // What to add to each of the next `taps` frames played.
    float pending[taps] = {};
    // The shape and bend of the frames last made, for a change between
    // blocks.
    Waveform shape = Waveform::Sine;
    float turn = 0.5f;
    float first = 2.0f;
    float second = 2.0f;
    // False until the band-limited cycle mode has made frames, and again
    // after anything else has (the step rule, the noise, silence, or the
    // cycle mode without band-limiting): the next band-limited frames then
    // start as if the wave had been playing all along at their pitch.
    bool primed = false;
};

// The voice a change of shape between calls of fill_gliding_frames fades
// from, carried on by itself over the fade: the shape it plays and what of
// the record playing moves (the cycle-mode phase, the band-limited memory,
// the noise's state), each as the record's own field of that name.
struct FadingVoice {
    Waveform shape = Waveform::Sine;
    std::uint32_t cycle_phase = 0;
    BandLimitMemory band{};
    std::uint32_t noise_state = 0;
    std::uint32_t noise_clock = 0;
    float noise_walk = 0.0f;
    bool noise_walking = false;
};

// The oscillator record, a plain value. A default-constructed Osc is
// `Osc::new`: Sine at 48000 samples per second, the step rule, phase 0,
// and its noise at the start of seed 0.
struct Osc {
    // The shape that generate_sample produces.
    Waveform waveform = Waveform::Sine;
    // Samples per second; the phase increment is frequency / sample_rate.
    float sample_rate = 48000.0f;
    // The step rule's position in the cycle, in cycles. Not confined to
    // [0, 1): the bend rule can carry it beyond 1 and below 0, and nothing
    // wraps it back. The cycle mode neither reads nor changes it.
    float phase = 0.0f;
    // Which rule fill_frames follows. Change it with set_mode, which carries
    // the phase over; assigned directly, the new mode plays on from whatever
    // phase it last left.
    Mode mode = Mode::Step;
    // The cycle mode's position in the cycle, in units of 2^-32 of a cycle:
    // always in [0, 1), and whole cycles fall away by themselves as the
    // unsigned sum wraps. The step rule neither reads nor changes it.
    std::uint32_t cycle_phase = 0;
    // The number, in the generator's sequence, of the value the noise plays
    // now; each draw adds 1. It starts at noise_start(0), which is 0: every
    // new oscillator plays the same noise. Only the noise reads or changes
    // it, and seed_noise.
    std::uint32_t noise_state = noise_start(0);
    // The noise's clock, in units of 2^-32 of a half cycle of the frequency:
    // each frame adds its step (noise_step), and each time the unsigned sum
    // wraps, that is, each time it passes a half cycle, the next frame draws
    // a new value. Only the noise reads or changes it, and seed_noise.
    std::uint32_t noise_clock = 0;
    // Whether the cycle mode band-limits its square, triangle and sawtooth
    // (fill_cycle_frames): off, the frames are the naive ones, as before.
    // The step rule, the sine and the noise never change with it.
    bool band_limited = false;
    // The band-limited cycle mode's memory; nothing else reads it.
    BandLimitMemory band{};
    // The cycle mode's glide from one call of fill_gliding_frames to the
    // next (one frequency a call, as the node plays): `glide_step`, the step the next
    // frame takes, in 2^-32 of a cycle; `glide_target`, the step of the
    // frequency of the last call; `glide_left` frames of a glide still to
    // go, each step `glide_rate` more than the last. `heard` says whether
    // the last call played a tone in the cycle mode: a new oscillator, a
    // change of mode, the noise and silence leave nothing to glide from.
    // Only fill_gliding_frames reads or changes them, and set_mode
    // (cycle_glide_frames says how long a glide lasts).
    std::uint32_t glide_step = 0;
    std::uint32_t glide_target = 0;
    std::int32_t glide_rate = 0;
    std::uint32_t glide_left = 0;
    bool heard = false;
    // The bend's glide from call to call of fill_gliding_frames, in the
    // cycle mode's turn (CycleBend::turn): from `bend_from` to `bend_to`
    // (the last call's) over `bend_frames` frames, in pieces of
    // cycle_bend_piece frames, `bend_done` of them played; held at
    // bend_to once bend_done reaches bend_frames. Only fill_gliding_frames
    // reads or changes them, while `heard`.
    float bend_from = 0.5f;
    float bend_to = 0.5f;
    std::uint32_t bend_done = 0;
    std::uint32_t bend_frames = 0;
    // The crossfade from call to call of fill_gliding_frames: `heard_shape`
    // is the shape the last call played, where `shaped` says it played the
    // cycle mode at a frequency that sounds (a tone or the noise); a call of
    // another shape fades from `fade` to it over `fade_frames` frames,
    // `fade_done` of them played. Only fill_gliding_frames reads or changes
    // them, and set_mode.
    Waveform heard_shape = Waveform::Sine;
    bool shaped = false;
    std::uint32_t fade_done = 0;
    std::uint32_t fade_frames = 0;
    FadingVoice fade{};
    // The noise's colour. White, the default, is the noise of every earlier
    // release.
    NoiseColor noise_color = NoiseColor::White;
    // The brown walk's value at draw noise_state, where noise_walking says
    // it has one: the brown noise starts its walk (brown_noise_start) where
    // it has none, after a seed or a block of another colour.
    float noise_walk = 0.0f;
    bool noise_walking = false;

    // The selectors and the rate setter change only their own field; the
    // phase carries on from where it is, and so does the noise.
    void sine() { waveform = Waveform::Sine; }
    void square() { waveform = Waveform::Square; }
    void triangle() { waveform = Waveform::Triangle; }
    void sawtooth() { waveform = Waveform::Sawtooth; }
    void noise() { waveform = Waveform::Noise; }
    void set_sample_rate(float rate) { sample_rate = rate; }

    // Starts the noise afresh from `seed`, any number, 0 included: at value
    // noise_start(seed) of the sequence, its clock at the start of a half
    // cycle. The same seed gives the same noise again, bit for bit, at the
    // same frequencies and rate; seed 0 gives a new oscillator's. Nothing
    // else changes: the shape, the mode and the phases stay.
    void seed_noise(std::uint32_t seed) {
        noise_state = noise_start(seed);
        noise_clock = 0;
        noise_walking = false;
    }

    // Switches to `next`, the phase carried over: into the cycle mode as
    // cycle_phase_of(phase), back to the step rule as
    // step_phase_of(cycle_phase). The mode already set changes nothing.
    void set_mode(Mode next) {
        if (next == mode) return;
        heard = false;
        shaped = false;
        fade_done = fade_frames;
        if (next == Mode::Cycle) {
            cycle_phase = cycle_phase_of(phase);
        } else {
            phase = step_phase_of(cycle_phase);
        }
        mode = next;
    }
};

// The float nearest 2*pi (bit pattern 0x40C90FDB).
inline constexpr float tau = 6.2831855f;

// The per-frame steps are defined here, inline, so that every loop over
// frames (the block fill, a benchmark, a test) compiles them into its body.

// The Sine sample at phase p: the float product tau * p, then sinf.
inline float sine_at(float p) {
    const float angle = tau * p;
    return sinf(angle);
}

// One sample of the current shape at the current phase, unwrapped; for the
// noise, the step rule's white value it plays now (noise_value(noise_state)).
inline float generate_sample(const Osc& osc) {
    const float p = osc.phase;
    switch (osc.waveform) {
    case Waveform::Sine:
        return sine_at(p);
    case Waveform::Square:
        return p < 0.5f ? -1.0f : 1.0f;
    case Waveform::Triangle:
        if (p < 0.5f) {
            const float rise = 4.0f * p;
            return rise - 1.0f;
        } else {
            const float remaining = 1.0f - p;
            const float fall = 4.0f * remaining;
            return fall - 1.0f;
        }
    case Waveform::Sawtooth: {
        const float ramp = 2.0f * p;
        return ramp - 1.0f;
    }
    case Waveform::Noise:
        return noise_value(osc.noise_state);
    }
    // No other value is ever stored in a Waveform.
    return 0.0f;
}

// The phase one sample later without the bend: fmodf(phase + frequency /
// sample_rate, 1), which keeps the sign of the sum.
inline float next_phase(const Osc& osc, float frequency) {
    const float increment = frequency / osc.sample_rate;
    const float sum = osc.phase + increment;
    // fmodf(sum, 1) is sum itself whenever |sum| < 1 (signed zeros
    // included), which is nearly every frame; the call is left for the rest.
    if (sum > -1.0f && sum < 1.0f) return sum;
    return fmodf(sum, 1.0f);
}

// The step actually added to the phase after the current sample: the float
// difference next_phase - phase, doubled while bend_factor > phase and
// halved otherwise (NaN compares false, so it halves).
inline float bend_phase(const Osc& osc, float frequency, float bend_factor) {
    const float current_phase = osc.phase;
    const float next = next_phase(osc, frequency);
    const float step = next - current_phase;
    if (bend_factor > osc.phase) {
        return step * 2.0f;
    }
    return step / 2.0f;
}

// The number of frames a block of `duration` holds: duration when it is
// positive, none otherwise.
inline std::size_t block_length(std::int32_t duration) {
    return duration > 0 ? static_cast<std::size_t>(duration) : 0;
}

// ---------------------------------------------------------------------------
// The cycle mode
//
// The phase is a 32-bit unsigned fixed-point number of cycles, cycle_phase,
// so it is always in [0, 1) and wraps at the end of each cycle by the
// arithmetic itself. Each frame adds the same increment, frequency /
// sample_rate rounded once to the nearest 2^-32 of a cycle, so the pitch is
// exact to within 2^-33 of a cycle per frame (over 2^24 frames, less than
// 0.002 of a cycle off frequency * frames / rate), and the phase of frame i
// of a block is start + i * increment exactly: a block is computed with no
// serial chain, and N + M frames in one block are N frames and then M, bit
// for bit, for every N and M.
//
// The sample of a frame is a function of its phase alone (cycle_position
// turns it into a float in [0, 1), p) with the shape and the bend factor b:
// the first b of each cycle, p < b, plays the first half of the shape, and
// the rest plays the second half. At b = 0.5 the shapes are plain:
//   sine      sin(2 pi p), from 0 rising: + over the first half, - over the
//             second;
//   square    +1 over the first half, -1 over the second (the sine's sign);
//   triangle  -1 at p = 0 rising to +1 at the middle, falling back to -1;
//   sawtooth  2p - 1, rising from -1 to 1.
// Elsewhere b is the square's duty cycle, the triangle's peak (near 0 or 1
// the triangle becomes a falling or rising sawtooth), the sawtooth's kink
// (it reaches 0 at b) and the sine's phase distortion (its upper lobe takes
// b of the cycle, its lower lobe the rest). The pitch never depends on b.
//
// Every input has a defined result, and every sample lies in [-1, 1]:
// - b is clamped to [0, 1], and NaN counts as 0.5. At b = 0 the whole cycle
//   plays the second half of the shape (the sine's lower lobe, a square at
//   -1, a triangle falling from +1 to -1, a sawtooth from 0 to 1); at b = 1
//   it plays the first half (the upper lobe, +1, a triangle rising from -1
//   to +1, a sawtooth from -1 to 0).
// - A negative frequency runs the phase backwards: the same wave, played
//   back to front. Zero holds the phase, and so the current sample.
// - A frequency at or above the rate moves the phase by the fractional part
//   of frequency / rate, as sampling a wave that fast does (it aliases).
// - A NaN or infinite frequency, or a rate that is not a positive finite
//   number (0, negative, infinite, NaN), gives silence: every sample +0.0,
//   with the phase held where it was.
//
// The sine is sin_pi below, a polynomial in single-precision steps: no C
// library sine, so it is the same bit for bit on every platform. Its
// greatest error against the true sine, over every phase a cycle-mode frame
// can have at b = 0.5, is 1.73e-7 (tests/core measures it): a few units in
// the last place of a float near 1.

// Whether the cycle mode sounds at `frequency` and `sample_rate`: the
// frequency finite and the rate positive and finite. Otherwise its frames
// are silent and the phase stays.
inline bool cycle_sounds(float frequency, float sample_rate) {
    return std::isfinite(frequency) && sample_rate > 0.0f && std::isfinite(sample_rate);
}

// The step added to cycle_phase after each frame, for a frequency and rate
// for which cycle_sounds: the fractional part of frequency / sample_rate (in
// double precision, exact to the last bit on every platform), rounded to the
// nearest 2^-32 of a cycle. A negative frequency gives 2^32 less its
// magnitude's step, which the unsigned sum takes as a step backwards.
std::uint32_t cycle_increment(float frequency, float sample_rate);

// The float in [0, 1) a phase plays at: its top 24 bits, as a fraction of a
// cycle (exact in a float, the finest step a float has near 1).
inline float cycle_position(std::uint32_t cycle_phase) {
    const auto top = static_cast<std::int32_t>(cycle_phase >> 8);
    return static_cast<float>(top) * 0x1p-24f;
}

// sin(pi x) for x in [0, 0.5], the quarter of the sine every other part of
// the cycle mirrors: x times an even polynomial of degree 8 (an odd one of
// degree 9 in all), fitted for the least greatest error on [0, 0.5], in
// Horner's order. Nearly 1 at 0.5; the caller clamps.
inline float sin_pi(float x) {
    const float x2 = x * x;
    float sum = 0x1.3f01f0p-4f;
    sum = sum * x2;
    sum = sum + -0x1.3264f4p-1f;
    sum = sum * x2;
    sum = sum + 0x1.4669c2p+1f;
    sum = sum * x2;
    sum = sum + -0x1.4abbcap+2f;
    sum = sum * x2;
    sum = sum + 0x1.921fb6p+1f;
    return x * sum;
}

// The bend of the cycle mode worked out once per block: `turn`, the bend
// factor made one of [0, 1] (NaN counts as 0.5), and the reciprocals of the
// lengths of the two parts of the cycle, 1 / turn and 1 / (1 - turn), which
// turn a phase into the fraction of its part it has run. A part too short
// for its reciprocal to be a finite float gets 0 instead: a phase in it is
// 0 itself, or none at all.
struct CycleBend {
    float turn = 0.5f;
    float first = 2.0f;
    float second = 2.0f;
};

CycleBend cycle_bend(float bend_factor);

// One cycle-mode sample of shape W at position p (cycle_position), in
// [-1, 1]: `u`, the fraction of its part of the cycle p has run, then the
// shape's first half at u before the turn and its second half after it.
//
// Every half is one curve mirrored: the second half of the sine is its first
// negated, the triangle's fall its rise negated, and the sawtooth's upper
// ramp its lower one raised by 1. So every frame takes the same steps, and
// the part of the cycle only picks constants, by their bits: a mask of all
// ones before the turn. Nothing is left for the compiler to turn into a
// branch, with one side's arithmetic moved into it, which the vectorizer,
// not allowed to take a float operation out of its branch (it could raise
// an exception flag), would refuse. A loop of these vectorizes: the cycle
// mode's chunk loops in chunks.h, each marked `// vectorized:`, which
// tests/core checks GCC does vectorize, in each build of them
// (vector_path.h).
template <Waveform W>
inline float cycle_sample(float p, CycleBend bend) {
    const std::uint32_t before = 0u - static_cast<std::uint32_t>(p < bend.turn);
    const std::uint32_t after_sign = ~before & 0x80000000u;
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    const auto value = [](std::uint32_t b) { return std::bit_cast<float>(b); };
    // 0 or the turn, 1 / turn or 1 / (1 - turn). Subtracting 0 is exact,
    // so each part has its own formula.
    const float start = value(bits(bend.turn) & ~before);
    const std::uint32_t scales = bits(bend.first) ^ bits(bend.second);
    const float scale = value(bits(bend.second) ^ (scales & before));
    const float from_start = p - start;
    const float u = from_start * scale;
    // u is at least 0; rounding can take it, and so a ramp or the sine, a
    // hair past full scale at the top, never at the bottom.
    if constexpr (W == Waveform::Sine) {
        // sin(pi u) is symmetric about u = 0.5; 1 - u is exact wherever it
        // is the smaller.
        const float mirrored = 1.0f - u;
        const float x = u < mirrored ? u : mirrored;
        const float lobe = sin_pi(x);
        const float peak = lobe < 1.0f ? lobe : 1.0f;
        return value(bits(peak) ^ after_sign);
    } else if constexpr (W == Waveform::Square) {
        return value(bits(1.0f) ^ after_sign);
    } else if constexpr (W == Waveform::Triangle) {
        const float twice = 2.0f * u;
        const float rise = twice - 1.0f;
        const float peak = rise < 1.0f ? rise : 1.0f;
        return value(bits(peak) ^ after_sign);
    } else {
        // u - 1 before the turn, u after it.
        const float lift = value(bits(1.0f) & before);
        const float ramp = u - lift;
        return ramp < 1.0f ? ramp : 1.0f;
    }
}

// The same for a shape chosen at run time. The noise is no function of the
// phase (fill_noise_frames): it gives 0 here.
inline float cycle_sample(Waveform shape, float p, CycleBend bend) {
    switch (shape) {
    case Waveform::Sine: return cycle_sample<Waveform::Sine>(p, bend);
    case Waveform::Square: return cycle_sample<Waveform::Square>(p, bend);
    case Waveform::Triangle: return cycle_sample<Waveform::Triangle>(p, bend);
    case Waveform::Sawtooth: return cycle_sample<Waveform::Sawtooth>(p, bend);
    case Waveform::Noise: break;
    }
    return 0.0f;
}

// The cycle mode's frames, whatever osc.mode says: one per element of
// `block`, each the sample at its phase, and cycle_phase advanced past them.
// fill_frames calls it in the cycle mode. The noise plays as fill_frames
// plays it in osc.mode (fill_noise_frames), and cycle_phase stays.
void fill_cycle_frames(Osc& osc, float frequency, std::span<StereoFrame> block, float bend_factor);

// ---------------------------------------------------------------------------
// The noise
//
// A run of values of a generator, each held until the next draw: the step
// rule's white noise_value, or in the cycle mode white_noise_value; pink
// (pink_noise_value) and brown (brown_noise_next) in either mode, as
// osc.noise_color says. The colours are those of the sequence of values,
// one a draw: at 48000 draws a second the pink's octaves from 20 Hz to
// 20 kHz, and the brown's, lie within 1 dB of their slopes (tests/core
// measures them), and at a lower rate of draws the same spectrum is
// scaled down with it, the hold's own images above half the draw rate.
//
// The draws follow the frequency: one at the start of every half cycle, so
// 2 * |frequency| a second, each value held for sample_rate /
// (2 * |frequency|) frames on average. A low frequency is a rumble (at
// 100 Hz and 48000 Hz a value lasts 240 frames), a high one a hiss, and at
// half the sample rate or above every frame draws a new value: full-band
// noise. The noise takes no bend factor, and neither reads nor moves phase
// or cycle_phase: a tone chosen after it carries on from where it was. The
// white and the pink are functions of the draw's number alone; the brown
// walks from draw to draw, its walk kept in the record.
//
// The state is two 32-bit numbers of the record, noise_state (which value of
// the sequence plays) and noise_clock (how far into its half cycle the
// frequency has run). A frame plays value number noise_state, then adds the
// frame's step to the clock; if the sum wraps, noise_state goes up by 1.
// That is all integer arithmetic, the same bits on every platform, and the
// state after N frames is a closed form of N (noise_state + the whole half
// cycles in noise_clock + N * step), so N + M frames in one block are N
// frames and then M, bit for bit; the brown's walk takes one float step a
// draw, in the order written, and so does too.
//
// - A negative frequency draws as its magnitude does; zero never draws, so
//   the value plays on.
// - A NaN or infinite frequency, or a rate that is not a positive finite
//   number, gives silence, as in the cycle mode (cycle_sounds): every
//   sample +0.0, the state held.

// The step noise_clock takes each frame, in 2^-32 of a half cycle, for a
// frequency and rate for which cycle_sounds: 2 * |frequency| / sample_rate
// half cycles (in double precision, exact to the last bit on every
// platform) rounded up to a whole number of 2^-32, and at most one whole
// half cycle, 2^32, which draws every frame: a step of at least one half
// cycle is taken as one. Rounded up, never down: the clock runs ahead of
// the frequency by less than 2^-32 of a half cycle a frame, so no value is
// held longer than the frequency says, and where sample_rate /
// (2 * |frequency|) is a whole number of frames H below 65536, each value
// lasts H frames, but for one a frame shorter once in about 2^32 / H frames
// (at 100 Hz and 48000 Hz, H = 240, once in six minutes). Any frequency
// above 0 draws at least once every 2^32 frames.
std::uint64_t noise_step(float frequency, float sample_rate);

// The noise's frames in osc.noise_color, whatever the bend factor: one per
// element of `block`, and the noise's state moved past them. The white is
// the step rule's in the step rule and the cycle mode's in the cycle mode;
// pink and brown are the same in both.
void fill_noise_frames(Osc& osc, float frequency, std::span<StereoFrame> block);

// ---------------------------------------------------------------------------
// Blocks in either mode

// Writes one frame per element of `block`, earliest first, advancing the
// phase after each, by the rule osc.mode names (Mode::Step: generate_sample
// and bend_phase; Mode::Cycle: fill_cycle_frames), or the noise in either
// mode (fill_noise_frames); storage belongs to the caller, so the frames can
// go straight into memory someone else owns.
void fill_frames(Osc& osc, float frequency, std::span<StereoFrame> block, float bend_factor);

// fill_frames as the node plays it, call after call: the same frames, but
// that the cycle mode glides and fades from call to call. A tone played at another
// frequency than the call before moves its step linearly, frame by frame,
// from the step the last frame took to the new frequency's over
// cycle_glide_frames(sample_rate) frames (5 ms), rather than jump to it at
// the call's first frame. The glide's state is the record's (glide_*), so
// it goes on across calls at that frequency: N + M frames in one call are
// N frames and then M, bit for bit, for every N and M, whatever the
// frequency before. A call at the frequency of the last plays exactly as
// fill_frames does once the glide is over; so does the first call after a
// new oscillator, a change of mode, the noise or a frequency that does not
// sound (cycle_sounds), which have nothing to glide from. A call at another
// frequency in the middle of a glide glides on to it from the step
// reached.
//
// So does the bend factor of a tone: a call at another one than the call
// before moves the turn (cycle_bend) linearly from where it was to the new
// one over cycle_glide_frames frames, in pieces of cycle_bend_piece frames
// from the glide's start, each at the turn of its last frame, the last
// piece at the new bend itself; a change in the middle of a glide glides
// on from the piece reached. Band-limited, each piece's change of the wave
// is an edge, corrected as any other.
//
// A call of another shape than the call before, both in the cycle mode at
// frequencies that sound (the noise among the shapes), crossfades over
// cycle_glide_frames frames F: the shape before plays on by itself (its
// own phase, band-limited memory and noise, Osc::fade), at the call's
// pitch, glide and bend, and frame j of the fade (from 0) is its frame
// times (F - j) / (F + 1) plus the new shape's times (j + 1) / (F + 1),
// held within [-1, 1]. The new shape's frames are those it plays without
// the fade, so that after the fade they are those bit for bit; a change in
// the middle of a fade fades on from the shape it fades from. A tone that
// fades out under the noise still glides; the call after it has faded has
// nothing to glide from.
//
// Every glide and fade goes on across calls by the record's state, with
// the same frames whatever the calls' lengths for the same settings at the
// same frames. The step rule is fill_frames itself, and so is the cycle
// mode of settings that hold still.
void fill_gliding_frames(Osc& osc, float frequency, std::span<StereoFrame> block, float bend_factor);

// How many frames the cycle mode's glide from call to call lasts at
// `sample_rate`, and its crossfade: 5 ms of it rounded (240 at 48000 Hz,
// 221 at 44100 Hz), at least 1 and at most 2^16; 1 for a rate that is no
// positive finite number.
std::uint32_t cycle_glide_frames(float sample_rate);

// The frames of a piece of the bend's glide between calls: each piece
// plays at one turn, so that band-limiting treats its change as an edge.
inline constexpr std::uint32_t cycle_bend_piece = 4;

// A block whose pitch and level move as it plays, in parts.
//
// A part's level: frame k of the part is scaled by
// float(count + k * step) * slope, in single precision, the sample's own
// steps first (a ramp up or down, counted in whole frames); a step of 0 is
// full level, the samples as they are. The counts of a part, and of a
// chunk of 16 frames beyond it, must lie within an int32.
//
// Level, Part and CyclePart are plain aggregates with no default values,
// so that an array of them costs nothing to set up on the audio thread:
// Level{} is full level.
struct Level {
    std::int32_t count;
    std::int32_t step;
    float slope;
};

struct Part {
    float frequency;
    std::uint32_t frames;
    Level level;
};

// The parts of `block` in order, each `frames` frames long at its own
// `frequency` and level (together at most the block's length; any frames
// beyond them are left as they were). The frames and the state after them
// are those of fill_frames called on each part in turn, each frame then
// scaled by its level, bit for bit; the cycle mode and the noise work out
// the bend once, and scale each sample as they make it.
void fill_frames(Osc& osc, std::span<const Part> parts, std::span<StereoFrame> block, float bend_factor);

// A part of a cycle-mode block whose pitch moves smoothly: frame k of the
// part (k from 0) is followed by a step of increment + k * glide, in
// 2^-32 of a cycle, wrapping as the phase does, so its phase is
// cycle_phase + k * increment + k (k - 1) / 2 * glide: the pitch moves
// linearly, and a part split in two at frame m is the same as two parts,
// the second with an increment of increment + m * glide. A glide of 0
// holds the pitch (cycle_increment gives a frequency's increment).
struct CyclePart {
    std::uint32_t increment;
    std::int32_t glide;
    std::uint32_t frames;
    Level level;
};

// The cycle mode's frames of a tone, whatever osc.mode says: the parts of
// `block` in order, as for the parts above, and cycle_phase advanced past
// them. The noise, which has no phase, gives silence here.
void fill_cycle_frames(Osc& osc, std::span<const CyclePart> parts, std::span<StereoFrame> block, float bend_factor);

// A new block of block_length(duration) frames, filled by fill_frames.
std::vector<StereoFrame> frames(Osc& osc, float frequency, std::int32_t duration,
                                float bend_factor);

}  // namespace osc
