#include "oscillator.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "band_limit.h"
#include "chunk_paths.h"

namespace osc {

namespace {

void write(StereoFrame& frame, float sample) {
    frame.x = sample;
    frame.y = sample;
}

// Sine frames in pairs: the two phases first, then the two sines. Each
// sinf call makes the phase live across a call, that is, pass through
// memory; stepping twice between the calls halves how often the phase
// chain, the one serial path of a block, pays for that.
void fill_sine(Osc& osc, float frequency, std::span<StereoFrame> block, float bend_factor) {
    std::size_t i = 0;
    for (; i + 2 <= block.size(); i += 2) {
        const float first = osc.phase;
        osc.phase = osc.phase + bend_phase(osc, frequency, bend_factor);
        const float second = osc.phase;
        osc.phase = osc.phase + bend_phase(osc, frequency, bend_factor);
        write(block[i], sine_at(first));
        write(block[i + 1], sine_at(second));
    }
    if (i < block.size()) {
        write(block[i], sine_at(osc.phase));
        osc.phase = osc.phase + bend_phase(osc, frequency, bend_factor);
    }
}

}  // namespace

std::uint32_t cycle_phase_of(float step_phase) {
    if (!std::isfinite(step_phase)) return 0;
    const double phase = step_phase;
    // Exact, but for a negative phase nearer 0 than about 2^-29, whose sum
    // with 1 needs more bits than a double has and rounds.
    const double fraction = phase - std::floor(phase);
    const double scaled = fraction * 0x1p32;
    // Round half up; 2^32 itself wraps to 0 in the conversion below.
    const auto fixed = static_cast<std::uint64_t>(scaled + 0.5);
    return static_cast<std::uint32_t>(fixed);
}

float step_phase_of(std::uint32_t cycle_phase) {
    const float nearest = static_cast<float>(cycle_phase) * 0x1p-32f;
    return nearest < 1.0f ? nearest : 0.0f;
}

std::uint32_t cycle_increment(float frequency, float sample_rate) {
    const double cycles = static_cast<double>(frequency) / static_cast<double>(sample_rate);
    const double fraction = cycles - std::floor(cycles);
    const double scaled = fraction * 0x1p32;
    const auto fixed = static_cast<std::uint64_t>(scaled + 0.5);
    return static_cast<std::uint32_t>(fixed);
}

CycleBend cycle_bend(float bend_factor) {
    float turn = bend_factor;
    if (std::isnan(turn)) turn = 0.5f;
    if (turn < 0.0f) turn = 0.0f;
    if (turn > 1.0f) turn = 1.0f;
    // 1 / x is finite for every x of 2^-126 and more; a shorter first part
    // holds phase 0 at most, whose fraction of it is 0 whatever the scale.
    // The second part is never shorter than 2^-24 unless it is empty.
    const float rest = 1.0f - turn;
    return CycleBend{
        .turn = turn,
        .first = turn >= 0x1p-126f ? 1.0f / turn : 0.0f,
        .second = rest > 0.0f ? 1.0f / rest : 0.0f,
    };
}

std::uint64_t noise_step(float frequency, float sample_rate) {
    const double halves = 2.0 * std::fabs(static_cast<double>(frequency)) / static_cast<double>(sample_rate);
    constexpr std::uint64_t whole = std::uint64_t{1} << 32;
    if (halves >= 1.0) return whole;
    // Below 2^32, so at most 2^32 rounded up (a ceiling with no call).
    const double scaled = halves * 0x1p32;
    const auto cut = static_cast<std::uint64_t>(scaled);
    return static_cast<double>(cut) < scaled ? cut + 1 : cut;
}

void fill_noise_frames(Osc& osc, float frequency, std::span<StereoFrame> block) {
    if (!block.empty()) osc.band.primed = false;
    chunk_paths::current().noise[static_cast<std::size_t>(chunk_paths::noise_kind(osc))][0](osc, frequency, block,
                                                                                           Level{});
}

namespace {

// Scales frame k of `block` by its level (Level), as the chunks do.
void scale(std::span<StereoFrame> block, Level level) {
    if (level.step == 0) return;
    for (std::size_t k = 0; k < block.size(); ++k) {
        const std::int32_t count = level.count + static_cast<std::int32_t>(k) * level.step;
        const float factor = static_cast<float>(count) * level.slope;
        block[k].x = block[k].x * factor;
        block[k].y = block[k].y * factor;
    }
}

// The cycle mode's frames of shape W for one part of a moving increment,
// from where the phase is (the part's own length is the span's).
template <Waveform W>
void fill_gliding_part(Osc& osc, const CyclePart& part, std::span<StereoFrame> out, CycleBend bend) {
    const std::uint32_t start = osc.cycle_phase;
    const auto glide = static_cast<std::uint32_t>(part.glide);
    static_assert(static_cast<std::size_t>(W) < std::size(chunk_paths::Kernels{}.cycle),
                  "every cycle-mode shape has its loops in the tables of chunks.h");
    if (osc.band_limited) {
        band_limit::play(osc, W, part, out, bend);
        return;
    }
    osc.band.primed = false;
    const bool ramped = part.level.step != 0;
    const chunk_paths::CycleShape fill =
        chunk_paths::current().cycle[static_cast<std::size_t>(W)].by[ramped ? 1 : 0][glide != 0 ? 1 : 0];
    fill(start, part.increment, glide, out, bend, part.level);
    // The phase after the part: start + n * increment + n (n - 1) / 2 * glide,
    // wrapped.
    const std::uint64_t n = out.size();
    osc.cycle_phase = start + static_cast<std::uint32_t>(n) * part.increment + chunk_paths::triangle_number(n) * glide;
}

// The cycle mode's frames of shape W for one part: at its own increment
// from where the phase is, at its own level; silent, the phase held, if it
// does not sound (cycle_sounds).
template <Waveform W>
void fill_cycle_part(Osc& osc, const Part& part, std::span<StereoFrame> out, CycleBend bend) {
    if (out.empty()) return;
    if (!cycle_sounds(part.frequency, osc.sample_rate)) {
        std::fill(out.begin(), out.end(), StereoFrame{});
        osc.band.primed = false;
        return;
    }
    fill_gliding_part<W>(osc, CyclePart{cycle_increment(part.frequency, osc.sample_rate), 0, 0, part.level}, out, bend);
}

// The cycle mode's frames of shape W, part after part, each at its own
// increment from where the last left the phase, at its own level.
template <Waveform W>
void fill_cycle_parts(Osc& osc, std::span<const Part> parts, std::span<StereoFrame> block, CycleBend bend) {
    std::size_t at = 0;
    for (const Part& part : parts) {
        const std::size_t length = std::min<std::size_t>(part.frames, block.size() - at);
        fill_cycle_part<W>(osc, part, block.subspan(at, length), bend);
        at += length;
    }
}

// The cycle mode's frames of a tone (the noise has gone elsewhere), the
// bend worked out once for every part.
void fill_cycle_tone(Osc& osc, std::span<const Part> parts, std::span<StereoFrame> block, float bend_factor) {
    const CycleBend bend = cycle_bend(bend_factor);
    switch (osc.waveform) {
    case Waveform::Sine: fill_cycle_parts<Waveform::Sine>(osc, parts, block, bend); break;
    case Waveform::Square: fill_cycle_parts<Waveform::Square>(osc, parts, block, bend); break;
    case Waveform::Triangle: fill_cycle_parts<Waveform::Triangle>(osc, parts, block, bend); break;
    case Waveform::Sawtooth: fill_cycle_parts<Waveform::Sawtooth>(osc, parts, block, bend); break;
    case Waveform::Noise: break;  // never here: the noise's own loop plays it
    }
}

}  // namespace

void fill_cycle_frames(Osc& osc, float frequency, std::span<StereoFrame> block, float bend_factor) {
    if (osc.waveform == Waveform::Noise) {
        fill_noise_frames(osc, frequency, block);
        return;
    }
    if (block.empty()) return;
    const Part whole{frequency, static_cast<std::uint32_t>(block.size()), Level{}};
    fill_cycle_tone(osc, std::span(&whole, 1), block, bend_factor);
}

std::uint32_t cycle_glide_frames(float sample_rate) {
    const double frames = std::round(0.005 * static_cast<double>(sample_rate));
    if (!(frames >= 1.0)) return 1;  // NaN too
    return frames < 65536.0 ? static_cast<std::uint32_t>(frames) : 65536u;
}

namespace {

// The shape before and the record swap what each plays with: the phase,
// the band-limited memory, the noise.
void swap_voice(Osc& osc, FadingVoice& voice) {
    std::swap(osc.waveform, voice.shape);
    std::swap(osc.cycle_phase, voice.cycle_phase);
    std::swap(osc.band, voice.band);
    std::swap(osc.noise_state, voice.noise_state);
    std::swap(osc.noise_clock, voice.noise_clock);
    std::swap(osc.noise_walk, voice.noise_walk);
    std::swap(osc.noise_walking, voice.noise_walking);
}

FadingVoice voice_of(const Osc& osc) {
    return FadingVoice{osc.waveform, osc.cycle_phase, osc.band, osc.noise_state, osc.noise_clock, osc.noise_walk,
                       osc.noise_walking};
}

// The turn of the bend's glide at frame `end` of it (the end of a piece):
// the new turn itself at the glide's end.
float bend_turn_at(const Osc& osc, std::uint32_t end) {
    if (end >= osc.bend_frames) return osc.bend_to;
    const float share = static_cast<float>(end) / static_cast<float>(osc.bend_frames);
    const float way = osc.bend_to - osc.bend_from;
    const float moved = way * share;
    return osc.bend_from + moved;
}

// The end of the bend's piece that frame `frame` of its glide is in.
std::uint32_t bend_piece_end(const Osc& osc, std::uint32_t frame) {
    const std::uint32_t end = (frame / cycle_bend_piece + 1) * cycle_bend_piece;
    return std::min(end, osc.bend_frames);
}

// The turn the last frame played at.
float bend_reached(const Osc& osc) {
    if (osc.bend_done >= osc.bend_frames) return osc.bend_to;
    if (osc.bend_done == 0) return osc.bend_from;
    return bend_turn_at(osc, bend_piece_end(osc, osc.bend_done - 1));
}

// A tone's frames of one piece at one increment, glide and bend.
void play_tone(Osc& osc, const CyclePart& part, std::span<StereoFrame> out, CycleBend bend) {
    switch (osc.waveform) {
    case Waveform::Sine: fill_gliding_part<Waveform::Sine>(osc, part, out, bend); break;
    case Waveform::Square: fill_gliding_part<Waveform::Square>(osc, part, out, bend); break;
    case Waveform::Triangle: fill_gliding_part<Waveform::Triangle>(osc, part, out, bend); break;
    case Waveform::Sawtooth: fill_gliding_part<Waveform::Sawtooth>(osc, part, out, bend); break;
    case Waveform::Noise: break;  // never here
    }
}

// The frames the shape before plays at a time, beside the new one's.
constexpr std::size_t fade_chunk = 256;

// The cycle mode for fill_gliding_frames, at a frequency that sounds: the
// frequency's and the bend's glides (Osc::glide_*, Osc::bend_*) and the
// crossfade from the shape before (Osc::fade_*), piece by piece.
void fill_gliding_cycle(Osc& osc, float frequency, std::span<StereoFrame> block, float bend_factor) {
    if (osc.shaped && osc.waveform != osc.heard_shape) {
        // A change within a fade fades on from the shape it fades from.
        if (osc.fade_done >= osc.fade_frames) {
            osc.fade = voice_of(osc);
            osc.fade.shape = osc.heard_shape;
        }
        osc.fade_frames = cycle_glide_frames(osc.sample_rate);
        osc.fade_done = 0;
    }
    osc.shaped = true;
    osc.heard_shape = osc.waveform;
    const bool fading = osc.fade_done < osc.fade_frames;
    // A tone plays, the new shape or the one fading out: the glides go on.
    const bool tone = osc.waveform != Waveform::Noise || (fading && osc.fade.shape != Waveform::Noise);
    const std::uint32_t target = cycle_increment(frequency, osc.sample_rate);
    const CycleBend held_bend = cycle_bend(bend_factor);
    if (tone) {
        const std::uint32_t frames = cycle_glide_frames(osc.sample_rate);
        if (!osc.heard) {
            osc.glide_step = target;
            osc.glide_left = 0;
            osc.bend_to = held_bend.turn;
            osc.bend_done = 0;
            osc.bend_frames = 0;
        } else {
            if (target != osc.glide_target) {
                // The way from the step reached to the target, the shorter
                // way round (a step is a fraction of a cycle, wrapping).
                const auto way = static_cast<std::int32_t>(target - osc.glide_step);
                osc.glide_rate =
                    static_cast<std::int32_t>(static_cast<std::int64_t>(way) / static_cast<std::int64_t>(frames));
                osc.glide_left = frames;
            }
            if (held_bend.turn != osc.bend_to) {
                osc.bend_from = bend_reached(osc);
                osc.bend_to = held_bend.turn;
                osc.bend_done = 0;
                osc.bend_frames = frames;
            }
        }
        osc.glide_target = target;
    }
    StereoFrame faded[fade_chunk];
    const float share = 1.0f / static_cast<float>(osc.fade_frames + 1);
    std::size_t at = 0;
    while (at < block.size()) {
        std::size_t length = block.size() - at;
        CyclePart part{target, 0, 0, Level{}};
        CycleBend bend = held_bend;
        if (tone) {
            if (osc.glide_left > 0) {
                part.increment = osc.glide_step;
                part.glide = osc.glide_rate;
                length = std::min<std::size_t>(length, osc.glide_left);
            }
            if (osc.bend_done < osc.bend_frames) {
                const std::uint32_t end = bend_piece_end(osc, osc.bend_done);
                length = std::min<std::size_t>(length, end - osc.bend_done);
                if (end < osc.bend_frames) bend = cycle_bend(bend_turn_at(osc, end));
            }
        }
        const bool fades = osc.fade_done < osc.fade_frames;
        if (fades) length = std::min<std::size_t>({length, fade_chunk, osc.fade_frames - osc.fade_done});
        part.frames = static_cast<std::uint32_t>(length);
        const std::span<StereoFrame> out = block.subspan(at, length);
        if (osc.waveform == Waveform::Noise) {
            fill_noise_frames(osc, frequency, out);
        } else {
            play_tone(osc, part, out, bend);
        }
        if (fades) {
            const std::span<StereoFrame> old(faded, length);
            swap_voice(osc, osc.fade);
            if (osc.waveform == Waveform::Noise) {
                fill_noise_frames(osc, frequency, old);
            } else {
                play_tone(osc, part, old, bend);
            }
            swap_voice(osc, osc.fade);
            for (std::size_t k = 0; k < length; ++k) {
                const std::uint32_t j = osc.fade_done + static_cast<std::uint32_t>(k);
                const float in = static_cast<float>(j + 1) * share;
                const float was = static_cast<float>(osc.fade_frames - j) * share;
                const float x = old[k].x * was + out[k].x * in;
                const float y = old[k].y * was + out[k].y * in;
                out[k] = StereoFrame{std::min(std::max(x, -1.0f), 1.0f), std::min(std::max(y, -1.0f), 1.0f)};
            }
            osc.fade_done += static_cast<std::uint32_t>(length);
        }
        if (tone) {
            const auto played = static_cast<std::uint32_t>(length);
            if (osc.glide_left > 0) {
                osc.glide_left -= played;
                // The step after the glide's frames; the target itself once
                // it is over (the rate, a whole number of 2^-32, leaves less
                // than a frame's worth of 2^-32 between them).
                osc.glide_step = osc.glide_left > 0 ? osc.glide_step + played * static_cast<std::uint32_t>(osc.glide_rate)
                                                    : target;
            }
            if (osc.bend_done < osc.bend_frames) osc.bend_done += played;
        }
        at += length;
    }
    osc.heard = osc.waveform != Waveform::Noise || (osc.fade_done < osc.fade_frames && osc.fade.shape != Waveform::Noise);
}

}  // namespace

void fill_gliding_frames(Osc& osc, float frequency, std::span<StereoFrame> block, float bend_factor) {
    if (block.empty()) return;
    if (osc.mode == Mode::Cycle && cycle_sounds(frequency, osc.sample_rate)) {
        fill_gliding_cycle(osc, frequency, block, bend_factor);
        return;
    }
    // Nothing to glide or fade from after the step rule or silence.
    osc.heard = false;
    osc.shaped = false;
    osc.fade_done = osc.fade_frames;
    fill_frames(osc, frequency, block, bend_factor);
}

void fill_frames(Osc& osc, float frequency, std::span<StereoFrame> block, float bend_factor) {
    if (osc.waveform == Waveform::Noise) {
        fill_noise_frames(osc, frequency, block);
        return;
    }
    if (osc.mode == Mode::Cycle) {
        fill_cycle_frames(osc, frequency, block, bend_factor);
        return;
    }
    // Work on a copy: the frames are floats too, so writes through the span
    // would otherwise make the compiler reload the oscillator every frame.
    Osc local = osc;
    if (local.waveform == Waveform::Sine) {
        fill_sine(local, frequency, block, bend_factor);
    } else {
        for (StereoFrame& frame : block) {
            write(frame, generate_sample(local));
            local.phase = local.phase + bend_phase(local, frequency, bend_factor);
        }
    }
    osc.phase = local.phase;
    if (!block.empty()) osc.band.primed = false;
}

void fill_cycle_frames(Osc& osc, std::span<const CyclePart> parts, std::span<StereoFrame> block, float bend_factor) {
    const CycleBend bend = cycle_bend(bend_factor);
    std::size_t at = 0;
    for (const CyclePart& part : parts) {
        const std::size_t length = std::min<std::size_t>(part.frames, block.size() - at);
        const std::span<StereoFrame> out = block.subspan(at, length);
        at += length;
        if (out.empty()) continue;
        if (osc.waveform == Waveform::Noise) {
            std::fill(out.begin(), out.end(), StereoFrame{});
            osc.band.primed = false;
        } else {
            play_tone(osc, part, out, bend);
        }
    }
}

void fill_frames(Osc& osc, std::span<const Part> parts, std::span<StereoFrame> block, float bend_factor) {
    if (osc.waveform != Waveform::Noise && osc.mode == Mode::Cycle) {
        fill_cycle_tone(osc, parts, block, bend_factor);
        return;
    }
    std::size_t at = 0;
    for (const Part& part : parts) {
        const std::size_t length = std::min<std::size_t>(part.frames, block.size() - at);
        const std::span<StereoFrame> out = block.subspan(at, length);
        at += length;
        if (osc.waveform != Waveform::Noise) {
            fill_frames(osc, part.frequency, out, bend_factor);
            scale(out, part.level);
        } else {
            if (!out.empty()) osc.band.primed = false;
            const auto kind = static_cast<std::size_t>(chunk_paths::noise_kind(osc));
            chunk_paths::current().noise[kind][part.level.step != 0 ? 1 : 0](osc, part.frequency, out, part.level);
        }
    }
}

std::vector<StereoFrame> frames(Osc& osc, float frequency, std::int32_t duration,
                                float bend_factor) {
    std::vector<StereoFrame> block(block_length(duration));
    fill_frames(osc, frequency, block, bend_factor);
    return block;
}

}  // namespace osc
