// settings_of run backwards: the generators' sounds (a thousand draws of
// each kind) back from their settings, each to the settings it came from
// and to its own values; the lines of what a share code cannot carry, for
// sounds it carries whole and for settings each away from sfxr in one row;
// and the locks of mutate and the generators over a note's settings, which
// no seed moves.
#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <cmath>
#include <string>
#include <vector>

#include "sfxr_generate.h"
#include "sfxr_inverse.h"
#include "sfxr_locks.h"
#include "sfxr_values.h"
#include "sfxr_write.h"

namespace osc::voice::sfxr {
namespace {

constexpr Kind kinds[] = {Kind::PickUp, Kind::Laser, Kind::Explosion, Kind::PowerUp,
                          Kind::Hit,    Kind::Jump,  Kind::Blip,      Kind::Random};
constexpr int draws_per_kind = 1000;

bool is(std::size_t i, Value v) { return i == static_cast<std::size_t>(v); }

bool in_sfxr_range(double x, std::size_t i) { return x >= (is_signed(i) ? -1.0 : 0.0) && x <= 1.0; }

// Every row of two settings within a part in 10^7 or 10^-9 of its unit
// (a whole or an enum exactly): the first row that is not, or "".
std::string first_apart(const NoteSettings& a, const NoteSettings& b) {
    const auto x = encode_all(a), y = encode_all(b);
    for (std::size_t i = 0; i < setting_count; ++i) {
        if (setting_rows[i].kind != SettingKind::Number) {
            if (x[i] != y[i]) return std::string(setting_rows[i].name);
            continue;
        }
        const double p = std::bit_cast<double>(x[i]), q = std::bit_cast<double>(y[i]);
        if (!(std::fabs(p - q) <= 1e-7 * std::max(std::fabs(p), std::fabs(q)) + 1e-9)) {
            return std::string(setting_rows[i].name) + " " + std::to_string(p) + " against " + std::to_string(q);
        }
    }
    return {};
}

// Whether settings_of reads value i of `s` at all: a move of it by a part
// in a million (10^-9 at 0), one way or the other, moves a setting.
bool heard(const Sound& s, std::size_t i) {
    const NoteSettings plain = settings_of(s);
    const double by = std::max(std::fabs(value(s, i)) * 1e-6, 1e-9);
    for (const double move : {by, -by}) {
        Sound moved = s;
        value(moved, i) += move;
        if (settings_of(moved) != plain) return true;
    }
    return false;
}

// The values settings_of rounds to whole frames or sub-steps: the stages,
// the repeat's and the jump's time always, the pitch and its jump where
// nothing moves the pitch; and a low-pass nearly shut, whose cutoff it
// holds at that of w = 10^-9 (its damping then is one of many pairs of
// the two values).
bool rounded(const Sound& s, std::size_t i) {
    using V = Value;
    if (is(i, V::p_env_attack) || is(i, V::p_env_sustain) || is(i, V::p_env_decay) || is(i, V::p_repeat_speed) ||
        is(i, V::p_arp_speed)) {
        return true;
    }
    if ((is(i, V::p_lpf_freq) || is(i, V::p_lpf_resonance)) && s.p_lpf_freq * s.p_lpf_freq * s.p_lpf_freq * 0.1 < 1e-9) {
        return true;
    }
    const NoteSettings settings = settings_of(s);
    const bool held = settings.sweep == 0.0 && settings.sweep_change == 0.0 && settings.vibrato_depth == 0.0;
    return held && (is(i, V::p_base_freq) || is(i, V::p_arp_mod));
}

TEST(SfxrInverse, TheGeneratorsSoundsComeBackFromTheirSettings) {
    int compared = 0;
    for (const Kind kind : kinds) {
        for (int seed = 0; seed < draws_per_kind; ++seed) {
            const Sound s = draw(kind, static_cast<std::uint64_t>(seed));
            SCOPED_TRACE(std::string(kind_name(kind)) + " " + std::to_string(seed) + ": " + json(s));
            const Sound back = sound_of(settings_of(s));
            // It plays as s does, and read() takes it.
            ASSERT_EQ(first_apart(settings_of(back), settings_of(s)), "");
            ASSERT_EQ(problem_of(back), "");
            EXPECT_EQ(back.wave_type, s.wave_type);
            // Each value settings_of hears, within sfxr's range, comes back.
            for (std::size_t i = 0; i < value_count; ++i) {
                if (!in_sfxr_range(value(s, i), i) || rounded(s, i) || !heard(s, i)) continue;
                ASSERT_NEAR(value(back, i), value(s, i), 1e-6) << value_names[i];
                ++compared;
            }
            // And every value of it is within sfxr's ranges where s's are.
            for (std::size_t i = 0; i < value_count; ++i) {
                if (in_sfxr_range(value(s, i), i)) {
                    EXPECT_TRUE(in_sfxr_range(value(back, i), i)) << value_names[i] << " " << value(back, i);
                }
            }
        }
    }
    EXPECT_GT(compared, 8 * draws_per_kind * 5);
}

// ------------------------------------------------------------- not carried

TEST(SfxrInverse, AShareCodeCarriesEveryGeneratedSoundWhole) {
    for (const Kind kind : kinds) {
        for (int seed = 0; seed < draws_per_kind; ++seed) {
            const Sound s = draw(kind, static_cast<std::uint64_t>(seed));
            SCOPED_TRACE(std::string(kind_name(kind)) + " " + std::to_string(seed) + ": " + json(s));
            ASSERT_EQ(not_carried(settings_of(s)), std::vector<std::string>{});
        }
    }
}


// A tone whose every setting a share code carries: a square gliding down
// with a punch, vibrato, both filters sweeping and the flanger.
Sound carried_tone() {
    Sound s = default_sound();
    s.p_duty = 0.4;
    s.p_base_freq = 0.5;
    s.p_freq_ramp = -0.1;
    s.p_freq_limit = 0.2;
    s.p_env_attack = 0.1;
    s.p_env_sustain = 0.5;
    s.p_env_decay = 0.5;
    s.p_env_punch = 0.3;
    s.p_vib_strength = 0.2;
    s.p_vib_speed = 0.3;
    s.p_lpf_freq = 0.5;
    s.p_lpf_resonance = 0.3;
    s.p_lpf_ramp = 0.1;
    s.p_hpf_freq = 0.1;
    s.p_hpf_ramp = 0.1;
    s.p_pha_offset = 0.1;
    s.p_pha_ramp = 0.1;
    return s;
}

TEST(SfxrInverse, EachRowASettingAwayFromSfxrIsOneLine) {
    ASSERT_EQ(not_carried(settings_of(carried_tone())), std::vector<std::string>{});
    using Tone = void (*)(Sound&);
    using Change = void (*)(NoteSettings&);
    const Tone as_it_is = [](Sound&) {};
    const struct {
        const char* row;
        Tone tone;  // the sound the settings start from, carried_tone's changed
        Change change;
        const char* line;
    } cases[] = {
        {"frequency", as_it_is, [](NoteSettings& s) { s.frequency = 20000.0; },
         "frequency: 20000 Hz, the code plays 14116 Hz"},
        {"frequency held", [](Sound& p) { p.p_freq_ramp = p.p_vib_strength = 0.0; }, [](NoteSettings& s) { s.frequency = 3000.0; },
         "frequency: 3000 Hz, the code plays 2989.8 Hz (sfxr holds a steady pitch to whole steps of its period)"},
        {"bend_factor sine", [](Sound& p) { p.wave_type = Wave::Sine; }, [](NoteSettings& s) { s.bend_factor = 0.3; },
         "bend_factor: 0.3 bends the sine, which sfxr's is not (the code plays a plain sine)"},
        {"bend_factor sawtooth", [](Sound& p) { p.wave_type = Wave::Sawtooth; }, [](NoteSettings& s) { s.shape = Waveform::Sawtooth; s.bend_factor = 0.3; },
         "bend_factor: 0.3 bends the sawtooth, which sfxr's is not (the code plays a plain sawtooth)"},
        {"bend_sweep", as_it_is, [](NoteSettings& s) { s.bend_sweep = 10.0; },
         "bend_sweep: 10 /s, the code plays 4.41 /s"},
        {"bend_sweep sine", [](Sound& p) { p.wave_type = Wave::Sine; }, [](NoteSettings& s) { s.bend_sweep = 0.1; },
         "bend_sweep: 0.1 /s moves the sine's bend, which sfxr's has not (the code plays a plain sine)"},
        {"mode", as_it_is, [](NoteSettings& s) { s.mode = Mode::Step; },
         "mode: step is not in sfxr (the code plays the cycle mode)"},
        {"length", [](Sound& p) { p.p_env_punch = 0.0; }, [](NoteSettings& s) { s.length = 0.0; },
         "length: 0 s (endless), the code's note ends after 2.8572 s (an sfxr sound always ends)"},
        {"decay", as_it_is, [](NoteSettings& s) { s.decay /= 2.0; },
         "decay: 0.28345 s, the code plays 0.56689 s (the fall of sfxr's punch lasts the whole of its sustain)"},
        {"sustain", as_it_is, [](NoteSettings& s) { s.sustain = 0.1; s.gain *= 5.0 / 1.6; },
         "sustain: 0.1, the code plays 0.2"},
        {"sweep", as_it_is, [](NoteSettings& s) { s.sweep = 6000.0; },
         "sweep: 6000 oct/s, the code plays 5305 oct/s"},
        {"sweep_change", as_it_is, [](NoteSettings& s) { s.sweep_change = 30000.0; },
         "sweep_change: 30000 oct/s², the code plays 22446 oct/s²"},
        {"sweep_floor", as_it_is, [](NoteSettings& s) { s.sweep_floor = 700.0; },
         "sweep_floor: 700 Hz, the code plays 0 Hz (sfxr's one limit ends the note here: lowest_frequency)"},
        {"lowest_frequency", as_it_is, [](NoteSettings& s) { s.sweep = -10.0; s.lowest_frequency = 2.0; },
         "lowest_frequency: 2 Hz, the code plays 3.528 Hz"},
        {"jump", as_it_is, [](NoteSettings& s) { s.jump = -80.0; s.jump_time = 0.1; },
         "jump: -80 st, the code plays -64.291 st"},
        {"jump_time", [](Sound& p) { p.p_env_sustain = 1.5; }, [](NoteSettings& s) { s.jump = 5.0; s.jump_time = 4.5; },
         "jump_time: 4.5 s, the code plays 4.0823 s"},
        {"second_jump", as_it_is, [](NoteSettings& s) { s.second_jump = 5.0; s.second_jump_time = 0.2; },
         "second_jump: 5 st at 0.2 s, which sfxr has not (the code makes one jump)"},
        {"repeat", [](Sound& p) { p.p_env_sustain = 1.5; }, [](NoteSettings& s) { s.repeat = 4.5; },
         "repeat: 4.5 s, the code plays 4.0823 s"},
        {"vibrato_rate", as_it_is, [](NoteSettings& s) { s.vibrato_rate = 300.0; },
         "vibrato_rate: 300 Hz, the code plays 280.75 Hz"},
        {"vibrato_depth", as_it_is, [](NoteSettings& s) { s.vibrato_depth = 2.0; },
         "vibrato_depth: 2 st, the code plays -2 st (sfxr's vibrato swings down first)"},
        {"low_pass", [](Sound& p) { p.p_lpf_ramp = 0.0; }, [](NoteSettings& s) { s.low_pass = 30000.0; },
         "low_pass: 30000 Hz, the code plays 17320 Hz"},
        {"low_pass_resonance", [](Sound& p) { p.p_lpf_ramp = 0.0; }, [](NoteSettings& s) { s.low_pass_resonance = 0.1; },
         "low_pass_resonance: 0.1 Q, the code plays 0.90518 Q"},
        {"low_pass_sweep", as_it_is, [](NoteSettings& s) { s.low_pass_sweep = 100.0; },
         "low_pass_sweep: 100 oct/s, the code plays 50.893 oct/s"},
        {"low_pass_resonance_tracking", as_it_is, [](NoteSettings& s) { s.low_pass_resonance_tracking = 0.0; },
         "low_pass_resonance_tracking: 0, the code plays 1 (sfxr's damping holds as its cutoff moves)"},
        {"low_pass_sweep_end", as_it_is, [](NoteSettings& s) { s.low_pass_sweep_end = 3000.0; },
         "low_pass_sweep_end: 3000 Hz, the code plays 17647 Hz"},
        {"high_pass", [](Sound& p) { p.p_hpf_ramp = 0.0; }, [](NoteSettings& s) { s.high_pass = 10000.0; },
         "high_pass: 10000 Hz, the code plays 5916 Hz"},
        {"high_pass_sweep", as_it_is, [](NoteSettings& s) { s.high_pass_sweep = 50.0; },
         "high_pass_sweep: 50 oct/s, the code plays 38.162 oct/s"},
        {"high_pass_sweep_end", [](Sound& p) { p.p_hpf_ramp = -0.5; }, [](NoteSettings& s) { s.high_pass_sweep_end = 100.0; },
         "high_pass_sweep_end: 100 Hz, the code plays 0.5615 Hz"},
        {"flanger_delay", as_it_is, [](NoteSettings& s) { s.flanger_delay = 0.02; },
         "flanger_delay: 0.02 s, the code plays 0.011565 s"},
        {"flanger_sweep", as_it_is, [](NoteSettings& s) { s.flanger_sweep = 1.0; },
         "flanger_sweep: 1 s/s, the code plays 0.5 s/s"},
        {"seed", [](Sound& p) { p.wave_type = Wave::Noise; }, [](NoteSettings& s) { s.seed = 7; },
         "seed: 7, the code's noise starts from seed 0 (the same noise, other draws)"},
        {"vary_seed", [](Sound& p) { p.wave_type = Wave::Noise; }, [](NoteSettings& s) { s.vary_seed = true; },
         "vary_seed: on, the code's noise is the same at every playback (sfxr has no such setting)"},
        {"gain", as_it_is, [](NoteSettings& s) { s.gain /= 2.0; },
         "gain: 0.25949, the code plays 0.51898 (+6.0 dB; a share code carries no volume: sfxr.me and from_sfxr play it at 0.5)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        Sound p = carried_tone();
        c.tone(p);
        NoteSettings s = settings_of(p);
        ASSERT_EQ(not_carried(s), std::vector<std::string>{});
        c.change(s);
        EXPECT_EQ(not_carried(s), std::vector<std::string>{c.line});
    }
}

// Any setting any number, NaN and the infinities too: a sound read() takes,
// and lines that each name the setting they are about.
TEST(SfxrInverse, EveryValueOfEverySettingHasASoundAndItsLines) {
    const NoteSettings tone = settings_of(carried_tone());
    const double values[] = {std::nan(""), INFINITY, -INFINITY, 1e300, -1e300, -1.0, 0.0, 1e-300};
    for (std::size_t row = 0; row < setting_count; ++row) {
        if (setting_rows[row].kind != SettingKind::Number) continue;
        for (const double x : values) {
            SCOPED_TRACE(::testing::Message() << setting_rows[row].name << " " << x);
            auto bits = encode_all(tone);
            bits[row] = std::bit_cast<std::uint64_t>(x);
            const NoteSettings s = decode_all(bits);
            EXPECT_EQ(problem_of(sound_of(s)), "");
            for (const std::string& line : not_carried(s)) {
                const std::string name = line.substr(0, line.find(':'));
                EXPECT_NE(find_setting(name), nullptr) << line;
            }
        }
    }
}

// ------------------------------------------------------------------ locks

TEST(SfxrLocks, EverySettingLocksAndNothingElse) {
    for (const SettingRow& row : setting_rows) {
        const std::vector<std::string> names{std::string(row.name)};
        std::string unknown;
        const std::optional<SettingLocks> locks = locks_of(names, &unknown);
        ASSERT_TRUE(locks) << row.name;
        EXPECT_EQ(locks->rows.count(), 1u) << row.name;
        EXPECT_EQ(unknown, "");
    }
    for (const std::vector<std::string>& names : std::vector<std::vector<std::string>>{
             {"frequncy"}, {"frequency", "Gain"}, {"p_base_freq"}, {""}, {"shape", "low_pass", " attack"}}) {
        std::string unknown;
        EXPECT_EQ(locks_of(names, &unknown), std::nullopt);
        EXPECT_EQ(unknown, names.back());
    }
    std::string unknown = "untouched";
    const std::optional<SettingLocks> none = locks_of({}, &unknown);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->rows.none());
    EXPECT_TRUE(none->values.values.none());
    EXPECT_FALSE(none->values.wave_type || none->sound_vol);
    EXPECT_EQ(unknown, "untouched");
}

// Two values of a row within a part in 10^4 (a whole or an enum exactly).
bool near(const NoteSettings& a, const NoteSettings& b, std::size_t row) {
    const auto x = encode_all(a), y = encode_all(b);
    if (setting_rows[row].kind != SettingKind::Number) return x[row] == y[row];
    const double p = std::bit_cast<double>(x[row]), q = std::bit_cast<double>(y[row]);
    return std::fabs(p - q) <= 1e-4 * std::max(std::fabs(p), std::fabs(q)) + 1e-9;
}

// Each setting locked alone stays as it is through every seed of mutate and
// of each generator; and mutate's sound itself, before the locked rows are
// put back, already has it, but the gain (which the punch feeds too): the
// values behind it are the table's.
TEST(SfxrLocks, ALockedSettingNeverMoves) {
    Sound jumping = carried_tone();
    jumping.p_arp_mod = 0.2;
    jumping.p_arp_speed = 0.5;
    NoteSettings tone = settings_of(jumping);
    // The rows no sfxr value feeds stay as the tone has them too.
    tone.second_jump = 3.0;
    tone.second_jump_time = 0.1;
    tone.seed = 99;
    tone.vary_seed = true;
    tone.mode = Mode::Step;
    for (std::size_t row = 0; row < setting_count; ++row) {
        const std::vector<std::string> names{std::string(setting_rows[row].name)};
        const SettingLocks locks = *locks_of(names, nullptr);
        SCOPED_TRACE(names[0]);
        int moved = 0;
        for (std::uint64_t seed = 0; seed < 40; ++seed) {
            const NoteSettings m = mutated(tone, seed, locks);
            ASSERT_EQ(encode_all(m)[row], encode_all(tone)[row]) << "mutate " << seed;
            EXPECT_EQ(m.mode, Mode::Step);
            EXPECT_EQ(m.seed, 99);
            EXPECT_TRUE(m.vary_seed);
            EXPECT_EQ(m.second_jump, 3.0);
            if (!feeds_of(static_cast<Setting>(row)).none() && setting_rows[row].name != "gain") {
                Sound sound = sound_of(tone);
                mutate(sound, seed, locks.values);
                EXPECT_TRUE(near(settings_of(sound), tone, row)) << "mutate " << seed;
            }
            moved += encode_all(m) != encode_all(tone);
            for (const Kind kind : kinds) {
                const NoteSettings g = regenerated(tone, kind, seed, locks);
                ASSERT_EQ(encode_all(g)[row], encode_all(tone)[row]) << kind_name(kind) << " " << seed;
                EXPECT_EQ(g.seed, 99);
                EXPECT_TRUE(g.vary_seed);
            }
        }
        // The rest moves.
        EXPECT_GT(moved, 30);
    }
}

// With nothing locked a new sound is the generator's, whatever it is made
// over; the rows no sfxr value feeds are the note's.
TEST(SfxrLocks, NothingLockedIsTheGeneratorsSound) {
    const SettingLocks none = *locks_of({}, nullptr);
    NoteSettings quiet = settings_of(carried_tone());
    quiet.gain = 0.01;
    for (const Kind kind : kinds) {
        for (std::uint64_t seed : {0ull, 5ull, 1ull << 40}) {
            SCOPED_TRACE(std::string(kind_name(kind)) + " " + std::to_string(seed));
            EXPECT_EQ(regenerated(NoteSettings{}, kind, seed, none), settings_of(generate(kind, seed)));
            EXPECT_EQ(regenerated(quiet, kind, seed, none), settings_of(generate(kind, seed)));
        }
    }
    NoteSettings stepped;
    stepped.mode = Mode::Step;
    stepped.second_jump = -2.0;
    const NoteSettings g = regenerated(stepped, Kind::Laser, 3, none);
    EXPECT_EQ(g.mode, Mode::Step);
    EXPECT_EQ(g.second_jump, -2.0);
    // The gain locked keeps the note's volume behind it.
    const NoteSettings kept = regenerated(quiet, Kind::Blip, 3, *locks_of(std::vector<std::string>{"gain"}, nullptr));
    EXPECT_EQ(kept.gain, 0.01);
    EXPECT_LT(sound_of(kept).sound_vol, 0.1);
}

}  // namespace
}  // namespace osc::voice::sfxr
