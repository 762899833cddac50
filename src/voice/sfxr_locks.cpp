// The table of which sfxr values feed which setting (sfxr_locks.h draws
// it), and mutate and the generators over a note's settings through it.
#include "sfxr_locks.h"

#include <initializer_list>

#include "sfxr_inverse.h"

namespace osc::voice::sfxr {
namespace {

using S = Setting;
using V = Value;

// Marks only the numbered values, each at the bit of its enumerator. The two flags stay false, so
// the shape and gain rows build their Feeds by hand.
Feeds values(std::initializer_list<V> fed) {
    Feeds feeds;
    for (const V v : fed) feeds.values.set(static_cast<std::size_t>(v));
    return feeds;
}

// Each row's value put back from `from` where it is locked or no sfxr value
// feeds it; but band_limited, which settings_of turns on for every sound
// it makes, unless locked.
NoteSettings kept(NoteSettings made, const NoteSettings& from, const SettingLocks& locks) {
    // Both notes are encoded row by row in the order of Setting, so one loop can merge them by
    // index whatever a row holds.
    auto made_bits = encode_all(made);
    const auto from_bits = encode_all(from);
    constexpr auto band_limited = static_cast<std::size_t>(Setting::band_limited);
    for (std::size_t i = 0; i < setting_count; ++i) {
        const bool made_here = i == band_limited || !feeds_of(static_cast<Setting>(i)).none();
        // With nothing locked, mode comes from `from` because it feeds on nothing, while frequency
        // and band_limited stay as made. Locking any of them takes it from `from`.
        if (locks.rows.test(i) || !made_here) made_bits[i] = from_bits[i];
    }
    return decode_all(made_bits);
}

}  // namespace

Feeds feeds_of(Setting setting) {
    switch (setting) {
    case S::shape: {
        Feeds feeds;
        feeds.wave_type = true;
        return feeds;
    }
    case S::frequency: return values({V::p_base_freq});
    case S::bend_factor: return values({V::p_duty});
    case S::bend_sweep: return values({V::p_duty_ramp});
    case S::length: return values({V::p_env_attack, V::p_env_sustain, V::p_env_decay});
    case S::attack: return values({V::p_env_attack});
    // Locking decay therefore also holds p_env_punch, the one value behind sustain, though the
    // sustain row itself stays unlocked.
    case S::decay: return values({V::p_env_sustain, V::p_env_punch});
    case S::sustain: return values({V::p_env_punch});
    case S::release: return values({V::p_env_decay});
    case S::sweep: return values({V::p_freq_ramp});
    case S::sweep_change: return values({V::p_freq_dramp});
    case S::sweep_floor: return values({V::p_freq_limit});
    case S::lowest_frequency: return values({V::p_freq_limit});
    case S::jump: return values({V::p_arp_mod});
    case S::jump_time: return values({V::p_arp_speed});
    case S::repeat: return values({V::p_repeat_speed});
    case S::vibrato_rate: return values({V::p_vib_speed});
    case S::vibrato_depth: return values({V::p_vib_strength});
    case S::low_pass: return values({V::p_lpf_freq, V::p_lpf_resonance});
    case S::low_pass_resonance: return values({V::p_lpf_freq, V::p_lpf_resonance});
    case S::low_pass_sweep: return values({V::p_lpf_ramp});
    case S::low_pass_resonance_tracking: return values({V::p_lpf_freq});
    case S::low_pass_sweep_end: return values({V::p_lpf_ramp, V::p_lpf_freq, V::p_lpf_resonance});
    case S::high_pass: return values({V::p_hpf_freq});
    case S::high_pass_sweep: return values({V::p_hpf_ramp});
    case S::high_pass_sweep_end: return values({V::p_hpf_ramp});
    case S::flanger_delay: return values({V::p_pha_offset});
    case S::flanger_sweep: return values({V::p_pha_ramp});
    case S::gain: {
        Feeds feeds;
        feeds.sound_vol = true;
        return feeds;
    }
    case S::mode:
    case S::band_limited:
    case S::second_jump:
    case S::second_jump_time:
    case S::seed:
    case S::vary_seed:
    case S::noise_color:
        return {};
    }
    // Each case above returns, so this is reached only by a number that matches no case, which
    // then feeds on nothing.
    return {};
}

// No names give empty locks, and a repeated name changes nothing, since bits are only ever set.
// One unknown name discards the locks gathered so far; `unknown` may be null and is written only
// then.
std::optional<SettingLocks> locks_of(std::span<const std::string> names, std::string* unknown) {
    SettingLocks locks;
    for (const std::string& name : names) {
        const SettingRow* row = find_setting(name);
        if (row == nullptr) {
            if (unknown != nullptr) *unknown = name;
            return std::nullopt;
        }
        // The row's place in setting_rows is used as its Setting, so the table and the enum must
        // keep the same order.
        const auto i = static_cast<std::size_t>(row - setting_rows);
        locks.rows.set(i);
        const Feeds feeds = feeds_of(static_cast<Setting>(i));
        locks.values.wave_type = locks.values.wave_type || feeds.wave_type;
        // The union over all names: low_pass with low_pass_sweep holds p_lpf_freq, p_lpf_resonance
        // and p_lpf_ramp. A row such as mode adds no value and is held by its bit in rows alone.
        locks.values.values |= feeds.values;
        locks.sound_vol = locks.sound_vol || feeds.sound_vol;
    }
    return locks;
}

NoteSettings mutated(const NoteSettings& settings, std::uint64_t seed, const SettingLocks& locks) {
    // mutate never moves the wave or the volume.
    Sound sound = sound_of(settings);
    mutate(sound, seed, locks.values);
    // Locked rows are copied from `settings` itself, not from the trip through the sound, which
    // may round them or be unable to carry them.
    return kept(settings_of(sound), settings, locks);
}

NoteSettings regenerated(const NoteSettings& settings, Kind kind, std::uint64_t seed, const SettingLocks& locks) {
    Sound from = sound_of(settings);
    // The volume's lock lies outside locks.values, so it is applied here, before generate reads
    // `from`.
    if (!locks.sound_vol) from.sound_vol = default_sound().sound_vol;
    return kept(settings_of(generate(kind, seed, from, locks.values)), settings, locks);
}

}  // namespace osc::voice::sfxr
