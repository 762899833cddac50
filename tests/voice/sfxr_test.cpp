// Reading a sound made in the sfxr family (a jsfxr JSON object or an sfxr.me
// share code), what is said of text that is none, and the settings a sound
// becomes, against jsfxr's formulas worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sfxr.h"

namespace osc::voice::sfxr {
namespace {

// A coin, as jsfxr 1.4.1 wrote its share code and its JSON (the code keeps
// 32-bit values, so the JSON here holds those).
const std::string coin_code =
    "34T6PkyDSCfwBcogAPKazdDb7BpxGnFDFUwt9X8ZFTeE7AFFxSEF1JKH9TrMLBCdRPoGVQijrCE1xxqiPBLSTcDnh4E74HWGyTERjDX3AL46Sk6U"
    "PJ8sXY1SX";
// The 22 values without braces or wave_type, so that a case can put keys before and after them.
// They sit just under the short decimals, 0.09999999403953552 for 0.1 and 0.29999998211860657 for
// 0.3, because the 32-bit value was cut towards zero and not rounded.
const std::string coin_values =
    R"("p_env_attack":0,"p_env_sustain":0.09999999403953552,"p_env_punch":0.5,"p_env_decay":0.29999998211860657,)"
    R"("p_base_freq":0.3999999761581421,"p_freq_limit":0,"p_freq_ramp":-0.25,"p_freq_dramp":0,"p_vib_strength":0,)"
    R"("p_vib_speed":0,"p_arp_mod":0.44999998807907104,"p_arp_speed":0.5999999642372131,"p_duty":0,"p_duty_ramp":0,)"
    R"("p_repeat_speed":0,"p_pha_offset":0,"p_pha_ramp":0,"p_lpf_freq":1,"p_lpf_ramp":0,"p_lpf_resonance":0,)"
    R"("p_hpf_freq":0.09999999403953552,"p_hpf_ramp":0)";
// Has to stay below coin_values, as globals of one source file are initialised in the order they
// are defined. It names no volume, rate or sample size, so reading it also shows the defaults for
// those.
const std::string coin_json = R"({"wave_type":1,)" + coin_values + "}";

// Every row is held to one list of exact values, so a share code and a JSON text must give the
// same doubles. Only the volume differs: the code and the bare JSON name none and get 0.5, while
// the full Params text says 0.25. Keys that a sound has no use for, nested ones too, must be
// passed over without an error.
TEST(SfxrRead, EveryFormOfOneSoundReadsTheSame) {
    const struct {
        const char* what;
        std::string text;
        double sound_vol;
    } cases[] = {
        {"the share code", coin_code, 0.5},
        {"the share code after its '#'", "#" + coin_code, 0.5},
        {"a whole sfxr.me link", "https://sfxr.me/#" + coin_code, 0.5},
        {"with space around it", " \n\t#" + coin_code + "\r\n", 0.5},
        {"the JSON", coin_json, 0.5},
        {"the JSON as jsfxr's Params write it, other keys and all",
         R"({"oldParams":true,"wave_type":1,)" + coin_values +
             R"(,"p_vib_delay":null,"sound_vol":0.25,"sample_rate":44100,"sample_size":8,"name":"coin \"1\"",)"
             R"("extra":{"a":[1,2.5e3,{"b":false}],"c":"\u00e9"}})",
         0.25},
        {"the JSON spread over lines", "{\n  \"wave_type\": 1.0,\n  " + coin_values + "\n}\n", 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The `sfxr::` is needed: inside its own initialiser the name `read` already means the
        // variable being declared, so a bare call would not reach the function.
        const Read read = sfxr::read(c.text);
        // ASSERT and not EXPECT, since read.sound is dereferenced next. A failure prints the
        // reader's message and leaves the later rows unrun.
        ASSERT_TRUE(read.sound) << read.error;
        const Sound& s = *read.sound;
        EXPECT_EQ(s.wave_type, Wave::Sawtooth);
        EXPECT_EQ(s.p_base_freq, 0.3999999761581421);  // jsfxr truncates to 32 bits
        EXPECT_EQ(s.p_freq_ramp, -0.25);
        EXPECT_EQ(s.p_arp_mod, 0.44999998807907104);
        EXPECT_EQ(s.p_lpf_freq, 1.0);
        EXPECT_EQ(s.p_hpf_freq, 0.09999999403953552);
        EXPECT_EQ(s.p_env_attack, 0.0);
        EXPECT_EQ(s.sound_vol, c.sound_vol);
        EXPECT_EQ(s.sample_rate, 44100);
    }
}

// The rows all stay from -2 to 2, as the reader refuses a p_duty outside that range. A long run of
// zeros may be balanced by the exponent: 1.2e-26 written out, times 1e25, is 0.12.
TEST(SfxrRead, JsonNumbersReadAsWritten) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"0", 0.0},       {"-0.25", -0.25},   {"1e-1", 0.1},     {"2.5E-3", 0.0025},
        {"1.05", 1.05},   {"0.35173364", 0.35173364},            {"-1.9999999999999999999", -2.0},
        {"0.000000000000000000000000012e25", 0.12},
        // Seventeen digits, where dividing once in doubles rounds twice.
        {"1.9702719814036507", 1.9702719814036507}, {"0.30000000000000004", 0.30000000000000004},
        {"0.1000000000000000055511151231257827", 0.1}, {"1e-30", 1e-30}, {"-1.7976931348623157e-5", -1.7976931348623157e-5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string json = coin_json;
        // The closing quote keeps the search off "p_duty_ramp", and the 0 is part of the match so
        // that the new number replaces it instead of running into it.
        const std::string key = "\"p_duty\":0";
        json.replace(json.find(key), key.size(), "\"p_duty\":" + std::string(c.text));
        const Read read = sfxr::read(json);
        ASSERT_TRUE(read.sound) << read.error;
        // The double nearest the decimal, as the compiler reads it.
        EXPECT_EQ(read.sound->p_duty, c.value);
    }
}

// Text that does not open with '{' is judged as a share code, which is why "[1,2]" is answered
// with a base58 complaint. Positions count from 1 and leave out a leading '#': "not a sound" has
// its space at 4, and "#0..." has its '0' at 1. The 89 bytes are one for the wave and four for
// each of 22 values.
TEST(SfxrRead, TextThatIsNoSoundSaysWhatIsWrong) {
    std::string missing = coin_json;
    // The 14 characters are the whole `"p_hpf_ramp":0`. Renaming the key keeps the JSON well
    // formed, and an unknown key is no error, so the absent one is all that is left to report.
    missing.replace(missing.find("\"p_hpf_ramp\":0"), 14, "\"p_hpf_rampe\":0");
    // Puts raw text in place of one key's value in a copy of the coin's JSON. A row can slip in a
    // further key this way: p_duty with `0,"sound_vol":3` becomes `"p_duty":0,"sound_vol":3`. The
    // key must be present, and its old value must hold no comma or brace.
    const auto with = [](const std::string& key, const std::string& value) {
        std::string json = coin_json;
        const std::size_t at = json.find("\"" + key + "\":");
        // Skips two quotes and a colon: for wave_type, found at 1, that is 1 + 9 + 3 = 13, where
        // its digit stands.
        const std::size_t from = at + key.size() + 3;
        const std::size_t to = json.find_first_of(",}", from);
        // replace returns a reference to the local string, but the lambda's deduced return type is
        // a plain std::string, so the caller gets a copy that outlives it.
        return json.replace(from, to - from, value);
    };
    const std::string nan_code = [] {
        // The coin's code with one digit changed: another 89 bytes, whose
        // values are not all numbers sfxr plays.
        std::string code = coin_code;
        code[20] = code[20] == 'z' ? 'y' : 'z';
        return code;
    }();
    const struct {
        const char* what;
        std::string text;
        // Looked for anywhere in the message, so a row need not spell all of it. The row with
        // nan_code asks only for "is ", leaving open which value is refused.
        const char* error;
    } cases[] = {
        {"nothing", "", "the share code is empty"},
        {"words", "not a sound", "the share code has ' ' at 4, which is no base58 digit"},
        {"a code cut short", coin_code.substr(0, 100), "the share code holds 73 bytes, not a sound's 89"},
        {"a code too long", coin_code + "zzzz", "the share code is longer than a sound's 89 bytes"},
        {"a code with an '0'", "#0" + coin_code.substr(1), "the share code has '0' at 1, which is no base58 digit"},
        {"JSON cut short", coin_json.substr(0, 40), "the JSON text ends where it needs"},
        {"JSON with more after it", coin_json + " {}", "the JSON object is followed by more text"},
        {"a key lacking", missing, "the JSON object lacks p_hpf_ramp"},
        {"no wave_type", "{" + coin_values + "}", "the JSON object lacks wave_type"},
        {"a wave_type of 4", with("wave_type", "4"), "wave_type is 4, not 0 (square), 1 (sawtooth), 2 (sine) or 3 (noise)"},
        {"a wave_type of 1.5", with("wave_type", "1.5"), "wave_type is 1.5, not 0 (square)"},
        {"a value far out of range", with("p_base_freq", "5"), "p_base_freq is 5, not a number from -2 to 2"},
        {"a value that is a string", with("p_duty", "\"0.5\""), "p_duty is \"0.5\", not a number"},
        {"a value that is null", with("p_duty", "null"), "p_duty is null, not a number"},
        {"a value huge", with("p_env_decay", "1e400"), "p_env_decay is inf, not a number from -2 to 2"},
        {"a volume out of range", with("p_duty", "0,\"sound_vol\":3"), "sound_vol is 3, not a number from 0 to 1"},
        {"a sample rate no sfxr has", with("p_duty", "0,\"sample_rate\":48000"),
         "sample_rate is 48000, not 44100, 22050 or 11025"},
        {"a sample size no sfxr has", with("p_duty", "0,\"sample_size\":24"), "sample_size is 24, not 8 or 16"},
        {"a number with no digits", with("p_duty", "-"), "where it needs a value"},
        {"a key with no quotes", "{wave_type:1}", "the JSON text has 'w' at 2 where it needs a key in double quotes"},
        {"an array, not an object", "[1,2]", "the share code has '[' at 1"},
        {"nesting without end", std::string(100, '[') , "the share code has '['"},
        {"JSON nested too deep", "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}",
         "the JSON text nests deeper than 32"},
        {"a code whose values are not all numbers", nan_code, "is "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Read read = sfxr::read(c.text);
        EXPECT_FALSE(read.sound);
        EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
        EXPECT_EQ(read.error.find('\n'), std::string::npos);
    }
}

// A plain sound: a square held 25000 frames, then nothing else.
Sound plain() {
    Sound s;
    // The period is 100 / (0.3² + 0.001) = 100 / 0.091 = 1098.9 sub-steps, cut to 1098 where a row
    // wants whole ones.
    s.p_base_freq = 0.3;
    // A stage lasts the square of its value times 100000 frames: 0.5² × 100000 = 25000.
    s.p_env_sustain = 0.5;
    s.p_lpf_freq = 1.0;
    return s;
}

// Each row starts from plain(), changes what it is about, converts the sound and looks at one
// setting. jsfxr counts in frames, 44100 a second, and in sub-steps of an eighth of a frame, so
// the wanted numbers carry its counts and rates over to seconds, Hz, octaves and semitones.
TEST(SfxrSettings, EachValueBecomesItsSettingByJsfxrsFormula) {
    // 352800 sub-steps a second. Dividing by a period in sub-steps gives Hz: 352800 / 1098 = 321.3
    // for the plain pitch.
    const double sub_steps = 44100.0 * 8.0;
    const struct {
        const char* what;
        void (*set)(Sound&);
        double (*got)(const NoteSettings&);
        // Some of the constants worked out: a limit of 0.2 gives 0.2² + 0.001 = 0.041; a change of
        // 0.5 scales the period by 1 - 0.9 × 0.25 = 0.775, one of -0.5 by 1 + 10 × 0.25 = 3.5; its
        // time is 0.5² × 20000 + 32 = 5032 frames; a flanger offset of 0.5 is 0.5² × 1020 = 255
        // sub-steps. The low-pass moves each sub-step and the high-pass each frame, so their
        // sweeps scale by sub_steps and by 44100.
        double want;
        // Room for rounding, in the setting's own unit. The small low-pass gets 10 Hz, as √w ×
        // 352800 / 2π = 561.5 Hz only comes near its cutoff, while 0.0 demands an exact match.
        double within;
    } cases[] = {
        {"a held pitch is the period in whole sub-steps", [](Sound&) {},
         [](const NoteSettings& n) { return n.frequency; }, sub_steps / std::floor(100.0 / 0.091), 1e-9},
        {"the length: attack, sustain and decay, and a frame after each of the last two",
         [](Sound& s) { s.p_env_attack = 0.1; s.p_env_decay = 0.2; },
         [](const NoteSettings& n) { return n.length * 44100.0; }, 1000.0 + 25000.0 + 4000.0 + 2.0, 1e-6},
        {"the attack", [](Sound& s) { s.p_env_attack = 0.1; }, [](const NoteSettings& n) { return n.attack; },
         1000.0 / 44100.0, 1e-12},
        {"the decay is the release", [](Sound& s) { s.p_env_decay = 0.2; },
         [](const NoteSettings& n) { return n.release; }, 4000.0 / 44100.0, 1e-12},
        {"a square's level: half of jsfxr's doubled voice times e^0.5 - 1", [](Sound&) {},
         [](const NoteSettings& n) { return n.gain; }, std::exp(0.5) - 1.0, 1e-12},
        {"the punch: full level falling to the level over the sustain",
         [](Sound& s) { s.p_env_punch = 0.25; },
         [](const NoteSettings& n) { return n.sustain; }, 1.0 / 1.5, 1e-12},
        {"a slide: the period times 1 - ramp³/100 a frame", [](Sound& s) { s.p_freq_ramp = -0.5; },
         [](const NoteSettings& n) { return n.sweep; }, -44100.0 * std::log2(1.00125), 1e-9},
        {"the slide's change", [](Sound& s) { s.p_freq_dramp = 0.5; },
         [](const NoteSettings& n) { return n.sweep_change; }, 0.125e-6 * 44100.0 * 44100.0 / std::log(2.0), 1e-9},
        {"a frequency limit ends the note", [](Sound& s) { s.p_freq_limit = 0.2; },
         [](const NoteSettings& n) { return n.lowest_frequency; }, sub_steps * 0.041 / 100.0, 1e-9},
        {"a noise's limit, 16 times, as its frequency is", [](Sound& s) { s.p_freq_limit = 0.2; s.wave_type = Wave::Noise; },
         [](const NoteSettings& n) { return n.lowest_frequency; }, 16.0 * sub_steps * 0.041 / 100.0, 1e-9},
        {"without one the glide holds at the longest period", [](Sound&) {},
         [](const NoteSettings& n) { return n.sweep_floor; }, sub_steps * 0.001 / 100.0, 1e-9},
        {"the change: its period ratio as semitones", [](Sound& s) { s.p_arp_mod = 0.5; s.p_arp_speed = 0.5; },
         [](const NoteSettings& n) { return n.jump; },
         12.0 * std::log2(std::floor(100.0 / 0.091) / std::floor(100.0 / 0.091 * 0.775)), 1e-9},
        {"and its time", [](Sound& s) { s.p_arp_mod = 0.5; s.p_arp_speed = 0.5; },
         [](const NoteSettings& n) { return n.jump_time * 44100.0; }, 5032.0, 1e-9},
        {"a change down", [](Sound& s) { s.p_arp_mod = -0.5; s.p_arp_speed = 0.5; },
         [](const NoteSettings& n) { return n.jump; },
         12.0 * std::log2(std::floor(100.0 / 0.091) / std::floor(100.0 / 0.091 * 3.5)), 1e-9},
        {"a change at a speed of 1 is none", [](Sound& s) { s.p_arp_mod = 0.5; s.p_arp_speed = 1.0; },
         [](const NoteSettings& n) { return n.jump; }, 0.0, 0.0},
        {"the repeat", [](Sound& s) { s.p_repeat_speed = 0.5; },
         [](const NoteSettings& n) { return n.repeat * 44100.0; }, 5032.0, 1e-9},
        {"the duty", [](Sound& s) { s.p_duty = 0.6; }, [](const NoteSettings& n) { return n.bend_factor; }, 0.2,
         1e-12},
        {"the duty's sweep, a second's worth", [](Sound& s) { s.p_duty_ramp = 0.2; },
         [](const NoteSettings& n) { return n.bend_sweep; }, -0.2 * 5e-5 * 44100.0, 1e-12},
        {"the vibrato's rate", [](Sound& s) { s.p_vib_strength = 0.4; s.p_vib_speed = 0.5; },
         [](const NoteSettings& n) { return n.vibrato_rate; }, 0.0025 * 44100.0 / (2.0 * std::numbers::pi), 1e-9},
        {"its depth, down first", [](Sound& s) { s.p_vib_strength = 0.4; s.p_vib_speed = 0.5; },
         [](const NoteSettings& n) { return n.vibrato_depth; }, -6.0 * std::log2(1.2 / 0.8), 1e-9},
        {"the flanger's offset", [](Sound& s) { s.p_pha_offset = -0.5; },
         [](const NoteSettings& n) { return n.flanger_delay; }, -255.0 / sub_steps, 1e-15},
        {"and its sweep", [](Sound& s) { s.p_pha_ramp = 0.5; },
         [](const NoteSettings& n) { return n.flanger_sweep; }, 0.25 / 8.0, 1e-15},
        {"a flanger halves the gain jsfxr's undelayed sum doubles", [](Sound& s) { s.p_pha_ramp = 0.5; },
         [](const NoteSettings& n) { return n.gain; }, (std::exp(0.5) - 1.0) / 2.0, 1e-12},
        {"the high-pass: a pole at 1 - hpf² / 10", [](Sound& s) { s.p_hpf_freq = 0.5; },
         [](const NoteSettings& n) { return n.high_pass; }, -std::log(0.975) * sub_steps / (2.0 * std::numbers::pi),
         1e-6},
        {"its sweep", [](Sound& s) { s.p_hpf_freq = 0.5; s.p_hpf_ramp = 0.5; },
         [](const NoteSettings& n) { return n.high_pass_sweep; }, 44100.0 * std::log2(1.00015), 1e-9},
        {"the low-pass, small: its cutoff near the root of w", [](Sound& s) { s.p_lpf_freq = 0.1; },
         [](const NoteSettings& n) { return n.low_pass; }, std::sqrt(1e-4) * sub_steps / (2.0 * std::numbers::pi),
         10.0},
        {"its sweep, half w's", [](Sound& s) { s.p_lpf_freq = 0.5; s.p_lpf_ramp = -0.5; },
         [](const NoteSettings& n) { return n.low_pass_sweep; }, 0.5 * sub_steps * std::log2(1.0 - 0.5e-4), 1e-9},
        {"a low-pass of 1 is none", [](Sound& s) { s.p_lpf_freq = 1.0; },
         [](const NoteSettings& n) { return n.low_pass; }, 0.0, 0.0},
        {"a low-pass closed lets nothing through", [](Sound& s) { s.p_lpf_freq = -0.1; },
         [](const NoteSettings& n) { return n.gain; }, 0.0, 0.0},
        {"a sample rate of 22050 keeps nothing above half of it", [](Sound& s) { s.sample_rate = 22050; },
         [](const NoteSettings& n) { return n.low_pass; }, 0.45 * 22050.0, 1e-9},
        {"nor does its own low-pass's sweep",
         [](Sound& s) { s.sample_rate = 11025; s.p_lpf_freq = 0.1; s.p_lpf_ramp = 1.0; },
         [](const NoteSettings& n) { return n.low_pass_sweep_end; }, 0.45 * 11025.0, 1e-9},
        {"the noise draws 32 values a period: 16 times the pitch", [](Sound& s) { s.wave_type = Wave::Noise; },
         [](const NoteSettings& n) { return n.frequency; }, 16.0 * sub_steps / std::floor(100.0 / 0.091), 1e-9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sound sound = plain();
        c.set(sound);
        EXPECT_NEAR(c.got(settings_of(sound)), c.want, c.within);
    }
}

// At a volume of 0.2 the level is e^0.2 - 1 = 0.2214 for the square and twice that, 0.4428, for
// the other three. The sawtooth has no shape of its own here and is expected as a Triangle.
TEST(SfxrSettings, EachWaveBecomesItsShape) {
    const struct {
        Wave wave;
        Waveform shape;
        double gain;  // jsfxr's square is half the size of the others
    } cases[] = {
        // (A low pitch, where the noise's values hold for many sub-steps and
        // averaging them takes nothing from its level.)
        {Wave::Square, Waveform::Square, 1.0},
        {Wave::Sawtooth, Waveform::Triangle, 2.0},
        {Wave::Sine, Waveform::Sine, 2.0},
        {Wave::Noise, Waveform::Noise, 2.0},
    };
    for (const auto& c : cases) {
        Sound sound = plain();
        sound.wave_type = c.wave;
        sound.sound_vol = 0.2;
        // The period is 100 / (0.05² + 0.001) = 28571 sub-steps, so noise, at 32 values a period,
        // holds each one for about 893.
        sound.p_base_freq = 0.05;
        const NoteSettings s = settings_of(sound);
        EXPECT_EQ(s.shape, c.shape);
        EXPECT_EQ(s.mode, Mode::Cycle);
        EXPECT_NEAR(s.gain, c.gain * (std::exp(0.2) - 1.0), 1e-3);
    }
}

}  // namespace
}  // namespace osc::voice::sfxr
