// An sfxr sound written back out as a share code and as JSON (against the
// codes jsfxr writes, and through the reader), and the original generator's
// .sfxr files read, written here byte by byte from the format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "sfxr.h"
#include "sfxr_write.h"

namespace osc::voice::sfxr {
namespace {

// Every member of two sounds the same (the 22 values compared as numbers,
// so -0 is 0).
void expect_same(const Sound& got, const Sound& want) {
    EXPECT_EQ(got.wave_type, want.wave_type);
// The macro brings its own semicolon, since OSC_SFXR_VALUES sets its expansions side by side with
// nothing between them. #name puts the value's name in the failure message.
#define OSC_EXPECT_VALUE(name) EXPECT_EQ(got.name, want.name) << #name;
    OSC_SFXR_VALUES(OSC_EXPECT_VALUE)
#undef OSC_EXPECT_VALUE
    EXPECT_EQ(got.sound_vol, want.sound_vol);
    EXPECT_EQ(got.sample_rate, want.sample_rate);
    EXPECT_EQ(got.sample_size, want.sample_size);
}

// `value` cut to a 32-bit float towards zero.
double truncated(double value) {
    // The cast rounds to the nearest float, which can lie further from zero than the value did;
    // the next line then steps back by one float. 0.1 becomes 0.10000000149011612 and then
    // 0.09999999403953552, while 0.25 is a float already and stays. Aiming nextafter at 0 serves
    // both signs.
    float f = static_cast<float>(value);
    if (std::fabs(static_cast<double>(f)) > std::fabs(value)) f = std::nextafter(f, 0.0f);
    return static_cast<double>(f);
}

// Sounds made by jsfxr 1.4.1 under node, with Math.random replaced by the
// generator seed = (seed * 1103515245 + 12345) mod 2^31 from seed 12345,
// value / 2^31 (in this order: pickupCoin, tone, laserShoot, random); then
// new Params() as it is, and one whose values were set by hand. The values
// are JSON.stringify's of Params, the codes toB58's.
struct Fixture {
    const char* name;
    Sound sound;
    const char* code;
};
// The order matters: the JSON tests below take the tone as [1] and the random sound as [3], so a
// new row belongs at the end.
const Fixture jsfxr_sounds[] = {
    {"pickupCoin",
     {.wave_type = Wave::Sawtooth, .p_env_attack = 0, .p_env_sustain = 0.030481433868408205,
      .p_env_punch = 0.5987643241882323, .p_env_decay = 0.35299339294433596, .p_base_freq = 0.7275770242325962,
      .p_arp_mod = 0.26907920837402344, .p_arp_speed = 0.6346246719360351, .p_lpf_freq = 1},
     "34T6PknJHGanPP6a9aJSEmxyAjV4RhNAD997x2riQWtyFBaQVY5tiDaqPmPXNG2KpG21fiwDti93Be5oeJrVUHL9tRq9s1sSVJXZZLqijFo1eD"
     "TSTG2cantPZ"},
    {"tone",
     {.wave_type = Wave::Sine, .p_env_sustain = 0.6641, .p_base_freq = 0.35173364, .p_lpf_freq = 1},
     "57uBnWaZnX5epkVRTRaKisqumxSookAZAcRFh3i3o7wm3JihoMFMH6E9MobUXRBPKTWCpUGBBaFre7xWzyn6uNWDGqg7gu5vUzuaP5E9eNMWiD"
     "97wag55V6XZ"},
    {"laserShoot",
     {.wave_type = Wave::Sawtooth, .p_env_sustain = 0.25751470327377324, .p_env_punch = 0.03340158462524414,
      .p_env_decay = 0.34852256774902346, .p_base_freq = 0.6688708662986755, .p_freq_limit = 0.2,
      .p_freq_ramp = -0.18844201564788818, .p_duty = 0.11688101291656494, .p_duty_ramp = 0.04178968071937561,
      .p_lpf_freq = 1, .p_hpf_freq = 0.2193999409675598},
     "34T6Pm2HTjFKcWoMSki2f1BfM4QX4ottG1xrs2HmGqNEYaDzEDfKPPvpfcQQsbqZXaaQRsGpHenVqmmJXuaas2KMTumNrtD6pGhYUoU4rEsME6"
     "rL2KqquAu19"},
    {"random",
     {.wave_type = Wave::Sawtooth, .p_env_attack = -0.31914050042730996, .p_env_sustain = 0.624576999388492,
      .p_env_punch = 0.16289124826407947, .p_env_decay = 0.09421823024749754, .p_base_freq = 0.13561211035268173,
      .p_freq_limit = 0, .p_freq_ramp = 0.4118996421967884, .p_freq_dramp = 0.4077414080903311,
      .p_vib_strength = 0.26142759501235296, .p_vib_speed = -0.6545469760894775, .p_arp_mod = -0.7778666019439697,
      .p_arp_speed = 0.40044283866882324, .p_duty = -0.16146206855773926, .p_duty_ramp = -0.002905168913391489,
      .p_repeat_speed = 0.6931436061859131, .p_pha_offset = -0.056739226760017275,
      .p_pha_ramp = 0.00036698408848387067, .p_lpf_freq = 0.9885635589782588, .p_lpf_ramp = -0.002095427917988003,
      .p_lpf_resonance = 0.507014274597168, .p_hpf_freq = 0.5083437057824494, .p_hpf_ramp = 0.10560208622104364},
     "3rN72z3ug37fQVBcKr5bCuHYNGMJxbiXRDdnX2unTsbSsbeXHC4kTREWQiPTcwMFBLsHnKUt7EvdZiWTrQFhjka6SBmjPWnFkH2taG75vXqztU"
     "fprT5X1RCmz"},
    // Square, attack 0: the code's first five bytes are zeros, its '1's.
    {"new Params()",
     {.wave_type = Wave::Square, .p_env_sustain = 0.3, .p_env_decay = 0.4, .p_base_freq = 0.3, .p_lpf_freq = 1},
     "11111BxFXqy8SqwaSHKhdQtwC3NfDsBL634G6Gp4JLee2P4gTkxkVhg78qXTfXxHMHL81tZ7gZJ1azLJ66Bv5xDGsZRBCYqsAY6FfNwD2MhzRv"
     "hfk7du1MLb"},
    {"set by hand",
     {.wave_type = Wave::Noise, .p_env_attack = 2, .p_env_sustain = -2, .p_env_punch = 1, .p_env_decay = -1,
      .p_base_freq = 0.35173364, .p_freq_limit = 0.5, .p_freq_ramp = -0.25, .p_freq_dramp = 1e-20,
      .p_vib_strength = -1e-30, .p_vib_speed = 0.1, .p_arp_mod = -0.7777777777777777,
      .p_arp_speed = 1.2345678901234567, .p_duty = 0.000123, .p_duty_ramp = -0.9999999,
      .p_repeat_speed = 0.3333333333333333, .p_pha_offset = 1.5, .p_pha_ramp = -1.5, .p_lpf_freq = 0.01,
      .p_lpf_ramp = 0.99, .p_lpf_resonance = -0.05, .p_hpf_freq = 0.75, .p_hpf_ramp = 0.2},
     "7BMHBcJ7N1g8AZQjQG4Bm6i4jcWSzGaGc632tRt878tym8BAFcktvrPwGRFVeYqpg4Hpr6SxtJPWUnUBZpm1bL4G9jxQ6X3TT4BZzWoBkhUFRJ"
     "qX3H9VEjGQD"},
};

// jsfxr's JSON of the tone (JSON.stringify of its Params).
const char* const jsfxr_tone_json =
    R"({"oldParams":true,"wave_type":2,"p_env_attack":0,"p_env_sustain":0.6641,"p_env_punch":0,"p_env_decay":0,)"
    R"("p_base_freq":0.35173364,"p_freq_limit":0,"p_freq_ramp":0,"p_freq_dramp":0,"p_vib_strength":0,)"
    R"("p_vib_speed":0,"p_arp_mod":0,"p_arp_speed":0,"p_duty":0,"p_duty_ramp":0,"p_repeat_speed":0,)"
    R"("p_pha_offset":0,"p_pha_ramp":0,"p_lpf_freq":1,"p_lpf_ramp":0,"p_lpf_resonance":0,"p_hpf_freq":0,)"
    R"("p_hpf_ramp":0,"sound_vol":0.5,"sample_rate":44100,"sample_size":8})";

// Holds the writer to known codes without using the reader. A mistake made the same way in both
// would pass a round trip, but not this.
TEST(SfxrShareCode, IsTheCodeJsfxrWrites) {
    for (const Fixture& f : jsfxr_sounds) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(share_code(f.sound), f.code);
    }
}

// Sounds to write and read back: jsfxr's, and the edges of the values.
std::vector<Sound> sounds_to_write() {
    std::vector<Sound> sounds;
    for (const Fixture& f : jsfxr_sounds) sounds.push_back(f.sound);
    // Mixes values that a float holds exactly with values it does not, and adds both ends of the
    // range. The two tests that use these sounds expect different things of them: JSON keeps each
    // double whole, while a share code keeps only the float at or next below it in size.
    Sound edges{.wave_type = Wave::Noise};
    edges.p_env_attack = 1.9999999999999998;   // under 2 by a double's step
    edges.p_env_sustain = -1.9999999999999998;
    // The double just under 0.5 would round to 0.5 as a float, but a code has to cut it to
    // 0.49999997.
    edges.p_env_punch = std::nextafter(0.5, 0.0);
    edges.p_env_decay = 1.0000000000000002;
    edges.p_base_freq = static_cast<double>(0.35173364f);
    // Anything smaller than this reads back from a code as 0; this value is just large enough to
    // be kept.
    edges.p_freq_limit = std::numeric_limits<float>::min();  // the smallest normal float
    edges.p_freq_ramp = -0.0;
    edges.p_freq_dramp = -std::numeric_limits<float>::denorm_min() * 3.0;  // only a subnormal holds it
    edges.p_vib_strength = 1e-7;
    edges.p_vib_speed = -0.000123;
    edges.p_arp_mod = -1.0;
    edges.p_arp_speed = 1.0;
    edges.p_duty = 0.1;
    edges.p_duty_ramp = static_cast<double>(-0.1f);
    edges.p_repeat_speed = 0.3999999761581421;
    edges.p_pha_offset = -0.05;
    edges.p_pha_ramp = 0.9999999403953552;
    edges.p_lpf_freq = 0.030481433868408205;
    edges.p_lpf_ramp = -0.30000001192092896;
    edges.p_lpf_resonance = 2.0;
    edges.p_hpf_freq = 0.0;
    edges.p_hpf_ramp = -2.0;
    // None of these three is a default, so JSON has to carry them, and a code can be seen to drop
    // them.
    edges.sound_vol = 0.25;
    edges.sample_rate = 22050;
    edges.sample_size = 16;
    sounds.push_back(edges);
    // The same values with the loudest volume, the lowest rate and a wave of 0, which gives the
    // code a leading zero byte with a nonzero value straight after it.
    Sound low = edges;
    low.sound_vol = 1.0;
    low.sample_rate = 11025;
    low.wave_type = Wave::Square;
    sounds.push_back(low);
    return sounds;
}

TEST(SfxrShareCode, ReadsBackTo32BitsCutTowardsZero) {
    for (const Sound& sound : sounds_to_write()) {
        const std::string code = share_code(sound);
        SCOPED_TRACE(code);
        const Read read = sfxr::read(code);
        ASSERT_TRUE(read.sound) << read.error;
        Sound want = sound;
// What a code should keep, worked out without the library: a value smaller than the smallest
// normal float becomes 0, and the rest are cut. The p_freq_dramp of three subnormal steps is
// therefore wanted as 0, and 1.9999999999999998 as 1.9999998807907104.
#define OSC_TRUNCATE(name) want.name = std::fabs(sound.name) < std::numeric_limits<float>::min() ? 0.0 : truncated(sound.name);
        OSC_SFXR_VALUES(OSC_TRUNCATE)
#undef OSC_TRUNCATE
        // A code carries none of these: jsfxr's defaults.
        want.sound_vol = 0.5;
        want.sample_rate = 44100;
        want.sample_size = 8;
        expect_same(*read.sound, want);
        // And a sound read from a code writes the same code.
        EXPECT_EQ(share_code(*read.sound), code);
    }
}

// The wanted sound is the very one written, with no allowance for loss: decimal text can carry a
// double whole, and the volume, rate and sample size have keys of their own.
TEST(SfxrJson, ReadsBackExactly) {
    for (const Sound& sound : sounds_to_write()) {
        const std::string text = json(sound);
        SCOPED_TRACE(text);
        const Read read = sfxr::read(text);
        ASSERT_TRUE(read.sound) << read.error;
        expect_same(*read.sound, sound);
        // expect_same takes -0 and 0 as equal, so the sign is checked apart, on the value where
        // edges holds a -0.
        EXPECT_EQ(std::signbit(read.sound->p_freq_ramp), std::signbit(sound.p_freq_ramp));
    }
}

// The tone's text is compared character for character, which also fixes the order of the keys and
// the lack of spaces. For the random sound only the keys are looked for, since a long number need
// only read back and may be spelled differently from jsfxr's.
TEST(SfxrJson, HoldsEachKeyAsJsfxrWritesThem) {
    EXPECT_EQ(json(jsfxr_sounds[1].sound), jsfxr_tone_json);
    const std::string text = json(jsfxr_sounds[3].sound);
    // The names come from OSC_SFXR_VALUES, so a value added to that list is asked for here as
    // well.
    for (const char* key : {"oldParams", "wave_type",
#define OSC_SFXR_KEY(name) #name,
                            OSC_SFXR_VALUES(OSC_SFXR_KEY)
#undef OSC_SFXR_KEY
                                "sound_vol", "sample_rate", "sample_size"}) {
        // Both quotes and the colon are part of the search, so "p_duty_ramp" cannot stand in for a
        // lacking "p_duty".
        EXPECT_NE(text.find('"' + std::string(key) + "\":"), std::string::npos) << key;
    }
    EXPECT_EQ(text.front(), '{');
    EXPECT_EQ(text.back(), '}');
}

// Each number as the shortest decimal that the library's reader takes back
// exactly where one exists, and always the decimal a correct reader (here
// strtod, in the C locale) rounds to the value itself.
TEST(SfxrJson, NumbersAreTheirValues) {
    // p_duty only carries the number here. Some rows, such as 1e300, lie far outside what
    // sfxr::read accepts, so the number is cut out of the text and judged by strtod instead of by
    // reading the sound back.
    const struct {
        double value;
        const char* text;  // null: any that reads back
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {2.0, "2"},
        {-0.25, "-0.25"},
        {0.35173364, "0.35173364"},
        {0.1, "0.1"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {0.000123, "0.000123"},
        {1e-7, "0.0000001"},
        {1.9999999999999998, nullptr},
        {0.030481433868408205, nullptr},
        {1.9702719814036507, nullptr},   // no integer over 10^k of 19 digits reads back
        {0.23349688401901902, nullptr},  // as this one in double steps
        {1e-30, nullptr},
        {-std::numeric_limits<double>::denorm_min(), nullptr},
        {1e300, nullptr},
    };
    for (const auto& c : cases) {
        Sound sound;
        sound.p_duty = c.value;
        const std::string text = json(sound);
        // 9 is the length of `"p_duty":`. Another key follows it in the object, so the number runs
        // up to the next comma.
        const std::size_t from = text.find("\"p_duty\":") + 9;
        const std::string number = text.substr(from, text.find(',', from) - from);
        SCOPED_TRACE(number);
        if (c.text != nullptr) {
            EXPECT_EQ(number, c.text);
        }
        // Rules out "inf", "nan", spaces and a capital E, some of which strtod would accept
        // although JSON or this writer's format does not.
        EXPECT_EQ(number.find_first_not_of("0123456789.-+e"), std::string::npos);
        char* end = nullptr;
        const double back = std::strtod(number.c_str(), &end);
        // strtod stops quietly at the first character it cannot use, so without this check a good
        // beginning would pass for the whole number.
        EXPECT_EQ(*end, '\0');
        EXPECT_EQ(back, c.value);
        EXPECT_EQ(std::signbit(back), std::signbit(c.value));
    }
    // JSON has no spelling for NaN or infinity, so null is expected in their place, as
    // JSON.stringify writes them. The reader refuses a null p_duty, so such a sound can be written
    // but not read back.
    Sound bad;
    bad.p_duty = std::nan("");
    bad.sound_vol = std::numeric_limits<double>::infinity();
    const std::string text = json(bad);
    EXPECT_NE(text.find("\"p_duty\":null,"), std::string::npos);
    EXPECT_NE(text.find("\"sound_vol\":null,"), std::string::npos);
}

// ------------------------------------------------------------ .sfxr files

// A .sfxr file as the original generator writes it: little-endian; int32
// version and wave_type, then float32 sound_vol (102), base_freq,
// freq_limit, freq_ramp, freq_dramp (101+), duty, duty_ramp, vib_strength,
// vib_speed, vib_delay, env_attack, env_sustain, env_decay, env_punch, one
// byte filter_on, then lpf_resonance, lpf_freq, lpf_ramp, hpf_freq, hpf_ramp,
// pha_offset, pha_ramp, repeat_speed, arp_speed (101+), arp_mod (101+).
class File {
public:
    // The unsigned copy lets negative numbers be shifted as plain bits. The lowest byte goes first
    // whatever the machine's own order: 102 is written as 66 00 00 00 in hex. Returning *this lets
    // a caller chain the fields in file order.
    File& i32(std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(u >> (8 * b)));
        return *this;
    }
    // Copies the bits and not the number, so a NaN or an infinity can be put in a file too. 0.25f
    // has the bits 3E800000 in hex and is written as 00 00 80 3E.
    File& f32(float v) {
        std::int32_t i;
        std::memcpy(&i, &v, sizeof i);
        return i32(i);
    }
    File& byte(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    std::vector<std::uint8_t> bytes;
};

// The file's values, each another (as floats).
struct FileSound {
    std::int32_t wave = 2;
    // These defaults all lie in the ranges the reader accepts, so a row that spoils one value can
    // be refused for that value alone.
    float sound_vol = 0.25f, base_freq = 0.3f, freq_limit = 0.05f, freq_ramp = -0.1f, freq_dramp = 0.02f,
          duty = 0.4f, duty_ramp = -0.03f, vib_strength = 0.2f, vib_speed = 0.15f, vib_delay = 0.9f,
          env_attack = 0.01f, env_sustain = 0.3125f, env_decay = 0.45f, env_punch = 0.6f;
    // A single byte among four-byte fields: in a version 102 file it stands at 64, so the floats
    // after it begin at 65 and lie on no four-byte boundary.
    std::uint8_t filter_on = 1;
    float lpf_resonance = 0.7f, lpf_freq = 0.8f, lpf_ramp = -0.2f, hpf_freq = 0.12f, hpf_ramp = 0.04f,
          pha_offset = -0.35f, pha_ramp = 0.06f, repeat_speed = 0.55f, arp_speed = 0.65f, arp_mod = -0.45f;
};

// The version picks the fields but is not checked: 99 is laid out like 100, and 103 like 102,
// which the rows on unknown versions rely on. The order is the file's and not Sound's: env_decay
// comes before env_punch, and lpf_resonance before lpf_freq.
std::vector<std::uint8_t> file_of(std::int32_t version, const FileSound& s) {
    File f;
    f.i32(version).i32(s.wave);
    if (version >= 102) f.f32(s.sound_vol);
    f.f32(s.base_freq).f32(s.freq_limit).f32(s.freq_ramp);
    if (version >= 101) f.f32(s.freq_dramp);
    f.f32(s.duty).f32(s.duty_ramp).f32(s.vib_strength).f32(s.vib_speed).f32(s.vib_delay);
    f.f32(s.env_attack).f32(s.env_sustain).f32(s.env_decay).f32(s.env_punch).byte(s.filter_on);
    f.f32(s.lpf_resonance).f32(s.lpf_freq).f32(s.lpf_ramp).f32(s.hpf_freq).f32(s.hpf_ramp);
    f.f32(s.pha_offset).f32(s.pha_ramp).f32(s.repeat_speed);
    if (version >= 101) f.f32(s.arp_speed).f32(s.arp_mod);
    return f.bytes;
}

TEST(SfxrFile, EachVersionReadsItsFields) {
    FileSound odd;  // the fields sfxr never used hold what a sound may not
    // A NaN in a value that a sound keeps is refused. vib_delay has no member in Sound, so here it
    // has to be skipped without an error.
    odd.vib_delay = std::numeric_limits<float>::quiet_NaN();
    odd.filter_on = 0;
    odd.wave = 3;
    const struct {
        std::int32_t version;
        FileSound file;
        // Version 102 has two integers, 14 floats, the byte and 10 more floats: 8 + 56 + 1 + 40 =
        // 105. Version 101 lacks sound_vol, which makes 101, and version 100 also lacks
        // freq_dramp, arp_speed and arp_mod, which makes 89.
        std::size_t size;
    } cases[] = {{102, {}, 105}, {101, {}, 101}, {100, {}, 89}, {102, odd, 105}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const std::vector<std::uint8_t> bytes = file_of(c.version, c.file);
        // Checks file_of before the reader is called, so a slip in the layout written here is not
        // taken for a fault in reading.
        ASSERT_EQ(bytes.size(), c.size);
        const Read read = read_sfxr_file(bytes);
        ASSERT_TRUE(read.sound) << read.error;
        EXPECT_TRUE(read.error.empty());
        const FileSound& s = c.file;
        const auto d = [](float v) { return static_cast<double>(v); };
        // A field that the version lacks is wanted at a fixed value: 0 for freq_dramp and the two
        // arp values, 0.5 for the volume. The rate and sample size are in no version's file, so
        // they are the same in each row.
        Sound want{.wave_type = static_cast<Wave>(s.wave),
                   .p_env_attack = d(s.env_attack),
                   .p_env_sustain = d(s.env_sustain),
                   .p_env_punch = d(s.env_punch),
                   .p_env_decay = d(s.env_decay),
                   .p_base_freq = d(s.base_freq),
                   .p_freq_limit = d(s.freq_limit),
                   .p_freq_ramp = d(s.freq_ramp),
                   .p_freq_dramp = c.version >= 101 ? d(s.freq_dramp) : 0.0,
                   .p_vib_strength = d(s.vib_strength),
                   .p_vib_speed = d(s.vib_speed),
                   .p_arp_mod = c.version >= 101 ? d(s.arp_mod) : 0.0,
                   .p_arp_speed = c.version >= 101 ? d(s.arp_speed) : 0.0,
                   .p_duty = d(s.duty),
                   .p_duty_ramp = d(s.duty_ramp),
                   .p_repeat_speed = d(s.repeat_speed),
                   .p_pha_offset = d(s.pha_offset),
                   .p_pha_ramp = d(s.pha_ramp),
                   .p_lpf_freq = d(s.lpf_freq),
                   .p_lpf_ramp = d(s.lpf_ramp),
                   .p_lpf_resonance = d(s.lpf_resonance),
                   .p_hpf_freq = d(s.hpf_freq),
                   .p_hpf_ramp = d(s.hpf_ramp),
                   .sound_vol = c.version >= 102 ? d(s.sound_vol) : 0.5,
                   .sample_rate = 44100,
                   .sample_size = 8};
        expect_same(*read.sound, want);
    }
}

// The whole message is compared here, not a part of it. A cut on a field's first byte is said to
// be before that field, as at 64 for filter_on; a cut further in is inside it, as at 67 for
// p_lpf_resonance, which fills 65 to 68. With fewer than four bytes the version is unknown, so no
// full size can be named.
TEST(SfxrFile, BrokenFilesAreRefusedWithTheirLine) {
    const std::vector<std::uint8_t> whole = file_of(102, {});
    // Takes the bytes by value, so `whole` stays uncut for the rows after.
    const auto cut = [](std::vector<std::uint8_t> bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };
    // Changes the values before they are laid out, so the file keeps its 105 bytes and its length
    // gives no cause for refusal.
    const auto with = [](auto change) {
        FileSound s;
        change(s);
        return file_of(102, s);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<std::uint8_t> longer = whole;
    longer.insert(longer.end(), {0, 0, 0});
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"no bytes", {}, "the .sfxr file is cut short: it ends in its version, after 0 bytes"},
        {"half a version", cut(whole, 2), "the .sfxr file is cut short: it ends in its version, after 2 bytes"},
        {"cut in wave_type", cut(whole, 6),
         "the .sfxr file is cut short: it ends inside wave_type, after 6 of a version 102 file's 105 bytes"},
        {"cut before filter_on", cut(whole, 64),
         "the .sfxr file is cut short: it ends before filter_on, after 64 of a version 102 file's 105 bytes"},
        {"cut after filter_on", cut(whole, 67),
         "the .sfxr file is cut short: it ends inside p_lpf_resonance, after 67 of a version 102 file's 105 bytes"},
        {"a byte short", cut(whole, 104),
         "the .sfxr file is cut short: it ends inside p_arp_mod, after 104 of a version 102 file's 105 bytes"},
        {"a version 100 file marked 101", [] {
             auto b = file_of(100, {});
             // The version is little-endian, so its first byte alone turns 100 into 101. The file
             // then has 89 bytes where 101 are needed, short by the 12 of the three floats that
             // version 100 lacks.
             b[0] = 101;
             return b;
         }(),
         "the .sfxr file is cut short: it ends before p_repeat_speed, after 89 of a version 101 file's 101 bytes"},
        {"bytes after the last field", longer,
         "the .sfxr file has 3 bytes after its last field (108 bytes, not the 105 of a version 102 file)"},
        {"version 99", file_of(99, {}), "the .sfxr file's version is 99, not 100, 101 or 102"},
        {"version 103", file_of(103, {}), "the .sfxr file's version is 103, not 100, 101 or 102"},
        {"wave_type 7", with([](FileSound& s) { s.wave = 7; }),
         "the .sfxr file's wave_type is 7, not 0 (square), 1 (sawtooth), 2 (sine) or 3 (noise)"},
        {"wave_type -1", with([](FileSound& s) { s.wave = -1; }),
         "the .sfxr file's wave_type is -1, not 0 (square), 1 (sawtooth), 2 (sine) or 3 (noise)"},
        {"a NaN", with([&](FileSound& s) { s.lpf_freq = nan; }),
         "the .sfxr file's p_lpf_freq is NaN, not a number from -2 to 2"},
        {"an infinity", with([&](FileSound& s) { s.arp_mod = -inf; }),
         "the .sfxr file's p_arp_mod is -inf, not a number from -2 to 2"},
        {"a value past 2", with([](FileSound& s) { s.base_freq = 2.5f; }),
         "the .sfxr file's p_base_freq is 2.5, not a number from -2 to 2"},
        {"sound_vol past 1", with([](FileSound& s) { s.sound_vol = 1.5f; }),
         "the .sfxr file's sound_vol is 1.5, not a number from 0 to 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Read read = read_sfxr_file(c.bytes);
        EXPECT_FALSE(read.sound);
        EXPECT_EQ(read.error, c.error);
    }
}

}  // namespace
}  // namespace osc::voice::sfxr
