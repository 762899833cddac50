// The settings of a note, one row each: everything a host shows, stores and
// hands to the voice comes from these rows.
//
//   ROW(group, name, kind, default, range, unit, meaning)
//
//   group    where an inspector shows it (Tone, Note, Pitch, Filter, ...);
//            a group's rows are neighbours
//   name     the setting's name, as a host's property and osc-render's
//            option (--name) call it, and its member of NoteSettings
//   kind     Number (a double), Shape (Waveform), Mode, Whole (64 bits),
//            Flag (a bool: on or off), Color (NoiseColor)
//   default  what a new stream plays
//   range    the inspector's range, "least,most,step" and its extensions
//            (or_greater, or_less, exp) as Godot writes a range hint; ""
//            for none. Every value is taken as it comes, outside it too:
//            the voice gives each a defined sound
//   unit     the value's unit ("" for none), the inspector's suffix
//   meaning  one line, for a tool's help
//
// Adding a setting is a row here and the arithmetic in voice.cpp that reads
// it: the plain struct the voice reads, the lock-free block a host's audio
// thread reads (live.h), Godot 4's property, its group and its
// documentation check, and osc-render's option all follow from the row.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "oscillator.h"

// clang-format off
#define OSC_NOTE_SETTINGS(ROW)                                                                                       \
    ROW(Tone,   shape,              Shape,  Waveform::Sine, "",                                     "",      "the wave: sine, square, triangle, sawtooth or noise") \
    ROW(Tone,   frequency,          Number, 440.0,          "20,20000,0.1,or_greater,or_less,exp",  "Hz",    "the pitch, times the playback's rate scale")          \
    ROW(Tone,   bend_factor,        Number, 0.5,            "0,1,0.001,or_greater,or_less",         "",      "where the wave turns, 0 to 1 (the square's duty cycle)") \
    ROW(Tone,   bend_sweep,         Number, 0.0,            "-4,4,0.001,or_greater,or_less",        "/s",    "how fast the bend factor moves, within the half (below or above 0.5) it starts in") \
    ROW(Tone,   mode,               Mode,   Mode::Cycle,    "",                                     "",      "cycle (the shapes at the pitch asked for) or step (the original rule)") \
    ROW(Tone,   band_limited,       Flag,   false,          "",                                     "",      "the cycle mode's square, triangle and sawtooth band-limited: their edges and corners smoothed, so high notes do not alias") \
    ROW(Note,   length,             Number, 0.0,            "0,10,0.001,or_greater",                "s",     "the note's length, its ramps included; 0 plays on until stopped") \
    ROW(Note,   attack,             Number, 0.0,            "0,2,0.001,or_greater",                 "s",     "the level's linear rise from 0 at the start")         \
    ROW(Note,   decay,              Number, 0.0,            "0,2,0.001,or_greater",                 "s",     "the level's linear fall from full to the sustain level after the attack") \
    ROW(Note,   sustain,            Number, 1.0,            "0,1,0.001",                            "",      "the level the decay falls to and holds until the release, 0 to 1") \
    ROW(Note,   release,            Number, 0.0,            "0,2,0.001,or_greater",                 "s",     "the level's linear fall to 0 at the note's end")       \
    ROW(Pitch,  sweep,              Number, 0.0,            "-8,8,0.01,or_greater,or_less",         "oct/s", "the pitch's glide, up above 0 and down below")         \
    ROW(Pitch,  sweep_change,       Number, 0.0,            "-64,64,0.01,or_greater,or_less",       "oct/s²", "how fast the sweep itself changes")                  \
    ROW(Pitch,  sweep_floor,        Number, 0.0,            "0,200,0.01,or_greater,exp",            "Hz",    "the glide holds at this frequency rather than fall below it; 0 for 1 Hz") \
    ROW(Pitch,  lowest_frequency,   Number, 0.0,            "0,20000,0.1,or_greater,exp",           "Hz",    "the note ends when its glide falls below it; 0 for never") \
    ROW(Pitch,  jump,               Number, 0.0,            "-48,48,0.01,or_greater,or_less",       "st",    "a jump of the pitch, jump_time into the note")        \
    ROW(Pitch,  jump_time,          Number, 0.0,            "0,2,0.001,or_greater",                 "s",     "when the jump comes, from the note's start (a repeat keeps it)") \
    ROW(Pitch,  second_jump,        Number, 0.0,            "-48,48,0.01,or_greater,or_less",       "st",    "a second jump, second_jump_time into the note")       \
    ROW(Pitch,  second_jump_time,   Number, 0.0,            "0,2,0.001,or_greater",                 "s",     "when the second jump comes")                          \
    ROW(Pitch,  repeat,             Number, 0.0,            "0,2,0.001,or_greater",                 "s",     "every so long the glide and bend sweep start over, with the jumps come so far; 0 for never") \
    ROW(Pitch,  vibrato_rate,       Number, 0.0,            "0,20,0.01,or_greater",                 "Hz",    "the vibrato's swings a second")                       \
    ROW(Pitch,  vibrato_depth,      Number, 0.0,            "0,12,0.01,or_greater",                 "st",    "how far the vibrato swings the pitch either way")      \
    ROW(Filter, low_pass,           Number, 0.0,            "0,20000,1,or_greater,exp",             "Hz",    "the low-pass filter's cutoff; 0 for none")            \
    ROW(Filter, low_pass_resonance, Number, 0.7071,         "0.5,20,0.01,or_greater,or_less",       "Q",     "the low-pass's resonance at its cutoff (0.7071 is flat)") \
    ROW(Filter, low_pass_sweep,     Number, 0.0,            "-32,32,0.01,or_greater,or_less",       "oct/s", "how fast the low-pass's cutoff moves")               \
    ROW(Filter, low_pass_resonance_tracking, Number, 0.0,   "0,1,0.01,or_greater,or_less",          "",      "how far the Q follows the swept cutoff: 0 holds it, 1 holds the resonance's width in Hz") \
    ROW(Filter, low_pass_sweep_end, Number, 0.0,            "0,20000,1,or_greater,exp",             "Hz",    "the cutoff the low-pass's sweep stops at; 0 for none") \
    ROW(Filter, high_pass,          Number, 0.0,            "0,20000,1,or_greater,exp",             "Hz",    "the high-pass filter's cutoff; 0 for none")           \
    ROW(Filter, high_pass_sweep,    Number, 0.0,            "-32,32,0.01,or_greater,or_less",       "oct/s", "how fast the high-pass's cutoff moves")              \
    ROW(Filter, high_pass_sweep_end, Number, 0.0,           "0,20000,1,or_greater,exp",             "Hz",    "the cutoff the high-pass's sweep stops at; 0 for none") \
    ROW(Flanger, flanger_delay,     Number, 0.0,            "0,0.0029,0.00001",                     "s",     "the flanger's delay, mixed with the voice; 0 with no sweep for none") \
    ROW(Flanger, flanger_sweep,     Number, 0.0,            "-0.125,0.125,0.0001,or_greater,or_less", "s/s", "how fast the flanger's delay moves (its size counts)") \
    ROW(Noise,  noise_color,        Color,  NoiseColor::White, "",                                  "",      "the noise's colour: white, pink (-3 dB an octave) or brown (-6 dB an octave)") \
    ROW(Noise,  seed,               Whole,  0,              "",                                     "",      "where a fresh voice's noise starts (its low 32 bits)") \
    ROW(Noise,  vary_seed,          Flag,   false,          "",                                     "",      "each new playback starts its noise from a seed of its own, the seed mixed with the playback's number") \
    ROW(Level,  gain,               Number, 1.0,            "0,1,0.001,or_greater",                 "",      "the note's level, from silence (0) to full scale (1); above 1 it drives the note into the limit")
// clang-format on

namespace osc::voice {

enum class SettingKind : std::uint8_t { Number, Shape, Mode, Whole, Flag, Color };

template <SettingKind Kind>
struct KindType;
template <>
struct KindType<SettingKind::Number> {
    using type = double;
};
template <>
struct KindType<SettingKind::Shape> {
    using type = Waveform;
};
template <>
struct KindType<SettingKind::Mode> {
    using type = Mode;
};
template <>
struct KindType<SettingKind::Whole> {
    using type = std::int64_t;
};
template <>
struct KindType<SettingKind::Flag> {
    using type = bool;
};
template <>
struct KindType<SettingKind::Color> {
    using type = NoiseColor;
};
template <SettingKind Kind>
using ValueOf = typename KindType<Kind>::type;

// A value as the 64 bits a lock-free store keeps, and back: a double's own
// bits, an enum's or a whole number's two's complement, a flag's 0 or 1.
template <class T>
constexpr std::uint64_t encode(T value) noexcept {
    if constexpr (std::is_same_v<T, double>) {
        return std::bit_cast<std::uint64_t>(value);
    } else {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    }
}
template <class T>
constexpr T decode(std::uint64_t bits) noexcept {
    if constexpr (std::is_same_v<T, double>) {
        return std::bit_cast<double>(bits);
    } else {
        return static_cast<T>(static_cast<std::int64_t>(bits));
    }
}

// What a voice plays, read once per block: a plain value.
struct NoteSettings {
#define OSC_NOTE_MEMBER(group, name, kind, value, range, unit, meaning) \
    ValueOf<SettingKind::kind> name = value;
    OSC_NOTE_SETTINGS(OSC_NOTE_MEMBER)
#undef OSC_NOTE_MEMBER

    // Equal when every setting is: a NaN equals nothing, not even itself.
    bool operator==(const NoteSettings&) const = default;
};

// The settings by number, in the rows' order.
enum class Setting : std::size_t {
#define OSC_NOTE_NUMBER(group, name, kind, value, range, unit, meaning) name,
    OSC_NOTE_SETTINGS(OSC_NOTE_NUMBER)
#undef OSC_NOTE_NUMBER
};

// One row, as a host reads it.
struct SettingRow {
    std::string_view group;
    std::string_view name;
    SettingKind kind;
    std::uint64_t default_bits;
    std::string_view range;
    std::string_view unit;
    std::string_view meaning;
};

inline constexpr SettingRow setting_rows[] = {
#define OSC_NOTE_ROW(group, name, kind, value, range, unit, meaning)                                                \
    SettingRow{#group, #name, SettingKind::kind, encode(ValueOf<SettingKind::kind>{value}), range, unit, meaning},
    OSC_NOTE_SETTINGS(OSC_NOTE_ROW)
#undef OSC_NOTE_ROW
};
inline constexpr std::size_t setting_count = std::size(setting_rows);

constexpr const SettingRow& row_of(Setting setting) { return setting_rows[static_cast<std::size_t>(setting)]; }

// Setting number I's member of NoteSettings, and its type.
template <std::size_t I>
struct Member;
#define OSC_NOTE_POINTER(group, name, of_kind, value, range, unit, meaning) \
    template <>                                                             \
    struct Member<static_cast<std::size_t>(Setting::name)> {                \
        static constexpr auto pointer = &NoteSettings::name;                \
        static constexpr SettingKind kind = SettingKind::of_kind;           \
        using type = ValueOf<SettingKind::of_kind>;                         \
    };
OSC_NOTE_SETTINGS(OSC_NOTE_POINTER)
#undef OSC_NOTE_POINTER

// The row named `name`, or none.
constexpr const SettingRow* find_setting(std::string_view name) {
    for (const SettingRow& row : setting_rows) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

// Setting number `index` of `settings` as its 64 bits, and set from them.
template <std::size_t... I>
constexpr std::array<std::uint64_t, setting_count> encode_all(const NoteSettings& settings,
                                                              std::index_sequence<I...>) {
    return {encode(settings.*Member<I>::pointer)...};
}
constexpr std::array<std::uint64_t, setting_count> encode_all(const NoteSettings& settings) {
    return encode_all(settings, std::make_index_sequence<setting_count>{});
}
template <std::size_t... I>
constexpr NoteSettings decode_all(const std::array<std::uint64_t, setting_count>& bits, std::index_sequence<I...>) {
    NoteSettings settings;
    ((settings.*Member<I>::pointer = decode<typename Member<I>::type>(bits[I])), ...);
    return settings;
}
constexpr NoteSettings decode_all(const std::array<std::uint64_t, setting_count>& bits) {
    return decode_all(bits, std::make_index_sequence<setting_count>{});
}

// Each row's default is what NoteSettings starts with.
static_assert([] {
    const auto bits = encode_all(NoteSettings{});
    for (std::size_t i = 0; i < setting_count; ++i) {
        if (bits[i] != setting_rows[i].default_bits) return false;
    }
    return true;
}());

}  // namespace osc::voice
