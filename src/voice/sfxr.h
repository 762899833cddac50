// Sounds made in the sfxr family of generators (sfxr, jsfxr at sfxr.me,
// bfxr), brought in as a note's settings: the text a user pastes (a jsfxr
// JSON object or an sfxr.me share code), read and checked, and the
// settings that play it as jsfxr renders it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "settings.h"

namespace osc::voice::sfxr {

// sfxr's values, as its JSON names them and its share code orders them.
// clang-format off
#define OSC_SFXR_VALUES(VALUE) \
    VALUE(p_env_attack)   VALUE(p_env_sustain) VALUE(p_env_punch)     VALUE(p_env_decay)    \
    VALUE(p_base_freq)    VALUE(p_freq_limit)  VALUE(p_freq_ramp)     VALUE(p_freq_dramp)   \
    VALUE(p_vib_strength) VALUE(p_vib_speed)   VALUE(p_arp_mod)       VALUE(p_arp_speed)    \
    VALUE(p_duty)         VALUE(p_duty_ramp)   VALUE(p_repeat_speed)  VALUE(p_pha_offset)   \
    VALUE(p_pha_ramp)     VALUE(p_lpf_freq)    VALUE(p_lpf_ramp)      VALUE(p_lpf_resonance)\
    VALUE(p_hpf_freq)     VALUE(p_hpf_ramp)
// clang-format on

enum class Wave { Square = 0, Sawtooth = 1, Sine = 2, Noise = 3 };

// One sound, as sfxr describes it: its values are sfxr's own (0 to 1, or
// -1 to 1 for the signed ones; its random and mutate go a little past).
struct Sound {
    Wave wave_type = Wave::Square;
#define OSC_SFXR_MEMBER(name) double name = 0.0;
    OSC_SFXR_VALUES(OSC_SFXR_MEMBER)
#undef OSC_SFXR_MEMBER
    double sound_vol = 0.5;
    int sample_rate = 44100;
    int sample_size = 8;
};

// The text read: a sound, or what is wrong with the text (one line).
struct Read {
    std::optional<Sound> sound;
    std::string error;
};

// Reads `text`: a JSON object with wave_type and the 22 values (sound_vol,
// sample_rate and sample_size optional, other keys ignored), or an sfxr.me
// share code (base58 of 89 bytes, with or without its leading '#', or the
// whole link). Whitespace around it is ignored.
Read read(std::string_view text);

// What is wrong with a sound's values (one line), or "" for nothing: each
// value within -2 to 2, sound_vol within 0 to 1, a sample rate and size
// sfxr has. What read() checks of every sound it reads.
std::string problem_of(const Sound& sound);

// The settings of a note that plays `sound` as jsfxr renders it.
NoteSettings settings_of(const Sound& sound);

}  // namespace osc::voice::sfxr
