// A note's settings mutated or generated anew as sfxr does, with some of
// its settings locked: which of sfxr's values feed which setting (one
// table, for the locks of mutate and of the generators alike), and the
// settings that come out.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "settings.h"
#include "sfxr_generate.h"

namespace osc::voice::sfxr {

// The sfxr values behind one setting (a row of settings.h): those
// settings_of turns into it, as a user moving sfxr's slider for that
// setting moves them.
//
//   shape                          wave_type
//   frequency                      p_base_freq
//   bend_factor, bend_sweep        p_duty, p_duty_ramp
//   length                         p_env_attack, p_env_sustain, p_env_decay
//   attack, release                p_env_attack, p_env_decay
//   decay                          p_env_sustain, p_env_punch (the punch falls over the sustain)
//   sustain                        p_env_punch
//   sweep, sweep_change            p_freq_ramp, p_freq_dramp
//   sweep_floor, lowest_frequency  p_freq_limit
//   jump, jump_time                p_arp_mod, p_arp_speed
//   repeat                         p_repeat_speed
//   vibrato_rate, vibrato_depth    p_vib_speed, p_vib_strength
//   low_pass, low_pass_resonance   p_lpf_freq, p_lpf_resonance (each moves both)
//   low_pass_sweep                 p_lpf_ramp
//   low_pass_resonance_tracking    p_lpf_freq (on or off)
//   low_pass_sweep_end             p_lpf_ramp, p_lpf_freq, p_lpf_resonance (the damping at its end)
//   high_pass                      p_hpf_freq
//   high_pass_sweep(_end)          p_hpf_ramp
//   flanger_delay, flanger_sweep   p_pha_offset, p_pha_ramp
//   gain                           sound_vol (the punch, the wave and the flanger feed it too,
//                                  but each has a setting of its own)
//   mode, second_jump(_time), seed none: sfxr has none of them
//   band_limited                   none, but settings_of turns it on for
//                                  every sound: mutated and regenerated
//                                  turn it on unless it is locked
struct Feeds {
    bool wave_type = false;
    bool sound_vol = false;
    std::bitset<value_count> values;  // in the order of OSC_SFXR_VALUES

    bool none() const { return !wave_type && !sound_vol && values.none(); }
};
Feeds feeds_of(Setting setting);

// Settings held while the rest is drawn: the rows themselves, and the sfxr
// values behind them.
struct SettingLocks {
    std::bitset<setting_count> rows;
    Locks values;
    bool sound_vol = false;
};

// The locks of the settings named (as settings.h names its rows, the
// stream's properties): none, and the first name that is no setting in
// `unknown`, when one is not.
std::optional<SettingLocks> locks_of(std::span<const std::string> names, std::string* unknown);

// sound_of(settings) mutated by sfxr's mutate (sfxr_generate.h) from
// `seed`, the values behind the locked settings kept, and its settings.
// Every row no sfxr value feeds keeps `settings`' value (but
// band_limited, which comes out on), and so does every locked row (the values behind it kept, the rest of the sound is drawn
// around it).
NoteSettings mutated(const NoteSettings& settings, std::uint64_t seed, const SettingLocks& locks);

// A new sound of `kind` from `seed` over sound_of(settings), the values
// behind the locked settings kept (sfxr_generate.h's generate(kind, seed,
// from, locks)), and its settings; the rows as mutated keeps them. The
// volume is jsfxr's default unless the gain is locked, so that with
// nothing locked this is generate(kind, seed)'s sound.
NoteSettings regenerated(const NoteSettings& settings, Kind kind, std::uint64_t seed, const SettingLocks& locks);

}  // namespace osc::voice::sfxr
