// New sfxr sounds from a seed: each kind's values within the ranges sfxr's
// generator of it draws from, seeds that repeat, locks that hold through
// the generators, random and mutate, and a few hundred sounds of each kind
// played by the voice to their end: none silent, clipped or overlong.
//
// OSC_GENERATE_REPORT=1 prints, per kind, how many first draws are kept
// and the lengths, levels and pitches of the sounds generate() returns.
// tools/sfxr/survey.cpp (sfxr-survey) measures more of them, and mutate's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sfxr_generate.h"
#include "sfxr_values.h"
#include "sound_measures.h"
#include "voice_note.h"

namespace osc::voice::sfxr {
namespace {

constexpr Kind kinds[] = {Kind::PickUp, Kind::Hit, Kind::Laser, Kind::Explosion,
                          Kind::PowerUp, Kind::Jump, Kind::Blip, Kind::Random};

bool same(const Sound& a, const Sound& b) {
    for (std::size_t i = 0; i < value_count; ++i) {
        if (value(a, i) != value(b, i)) return false;
    }
    return a.wave_type == b.wave_type && a.sound_vol == b.sound_vol && a.sample_rate == b.sample_rate &&
           a.sample_size == b.sample_size;
}

TEST(SfxrGenerate, KindsAreNamedBothWays) {
    for (const Kind kind : kinds) {
        EXPECT_EQ(kind_of(kind_name(kind)), kind) << kind_name(kind);
    }
    EXPECT_EQ(kind_name(Kind::PickUp), "pickup");
    EXPECT_EQ(kind_name(Kind::PowerUp), "powerup");
    EXPECT_EQ(kind_of("Laser"), std::nullopt);
    EXPECT_EQ(kind_of(""), std::nullopt);
}

TEST(SfxrGenerate, ASeedMakesOneSoundEverywhere) {
    // The random source's first numbers, the same on every platform.
    Random r(0);
    EXPECT_EQ(r.next(), 0xe220a8397b1dcdafULL);
    EXPECT_EQ(r.next(), 0x6e789e6aa1b965f4ULL);
    Random u(7);
    for (int i = 0; i < 1000; ++i) {
        const double x = u.uniform();
        ASSERT_TRUE(x >= 0.0 && x < 1.0) << x;
        const int k = u.pick(2);
        ASSERT_TRUE(k >= 0 && k <= 2) << k;
    }
    for (const Kind kind : kinds) {
        SCOPED_TRACE(kind_name(kind));
        EXPECT_TRUE(same(generate(kind, 42), generate(kind, 42)));
        EXPECT_FALSE(same(generate(kind, 42), generate(kind, 43)));
        Sound a = generate(kind, 42), b = a;
        mutate(a, 5);
        mutate(b, 5);
        EXPECT_TRUE(same(a, b));
        mutate(b, 6);
        EXPECT_FALSE(same(a, b));
    }
}

// What each kind draws: its waves, and the range of each value it sets;
// every value it does not name keeps the default sound's.
struct Range {
    Value value;
    double lowest, highest;
};
struct KindRanges {
    Kind kind;
    std::vector<Wave> waves;
    std::vector<Range> ranges;
};

const std::vector<KindRanges>& kind_ranges() {
    using V = Value;
    using enum Wave;
    static const std::vector<KindRanges> table = {
        {Kind::PickUp,
         {Sawtooth},
         {{V::p_base_freq, 0.4, 0.9}, {V::p_env_sustain, 0.0, 0.1}, {V::p_env_decay, 0.1, 0.5},
          {V::p_env_punch, 0.3, 0.6}, {V::p_arp_speed, 0.0, 0.7}, {V::p_arp_mod, 0.0, 0.6}}},
        {Kind::Laser,
         {Square, Sawtooth, Sine},
         {{V::p_base_freq, 0.3, 1.0}, {V::p_freq_limit, 0.0, 0.8}, {V::p_freq_ramp, -0.65, -0.15},
          {V::p_duty, 0.0, 0.9}, {V::p_duty_ramp, -0.7, 0.2}, {V::p_env_sustain, 0.1, 0.3},
          {V::p_env_decay, 0.0, 0.4}, {V::p_env_punch, 0.0, 0.3}, {V::p_pha_offset, 0.0, 0.2},
          {V::p_pha_ramp, -0.2, 0.0}, {V::p_hpf_freq, 0.0, 0.3}}},
        {Kind::Explosion,
         {Noise},
         {{V::p_base_freq, 0.01, 0.81}, {V::p_freq_ramp, -0.4, 0.3}, {V::p_repeat_speed, 0.0, 0.8},
          {V::p_env_sustain, 0.1, 0.4}, {V::p_env_decay, 0.0, 0.5}, {V::p_env_punch, 0.2, 0.8},
          {V::p_pha_offset, -0.3, 0.6}, {V::p_pha_ramp, -0.3, 0.0}, {V::p_vib_strength, 0.0, 0.7},
          {V::p_vib_speed, 0.0, 0.6}, {V::p_arp_speed, 0.0, 0.9}, {V::p_arp_mod, -0.8, 0.8}}},
        {Kind::PowerUp,
         {Square, Sawtooth},
         {{V::p_duty, 0.0, 1.0}, {V::p_base_freq, 0.2, 0.5}, {V::p_freq_ramp, 0.05, 0.5},
          {V::p_repeat_speed, 0.0, 0.8}, {V::p_vib_strength, 0.0, 0.7}, {V::p_vib_speed, 0.0, 0.6},
          {V::p_env_sustain, 0.0, 0.4}, {V::p_env_decay, 0.1, 0.5}}},
        {Kind::Hit,
         {Square, Sawtooth, Noise},
         {{V::p_duty, 0.0, 1.0}, {V::p_base_freq, 0.2, 0.8}, {V::p_freq_ramp, -0.7, -0.3},
          {V::p_env_sustain, 0.0, 0.1}, {V::p_env_decay, 0.1, 0.3}, {V::p_hpf_freq, 0.0, 0.3}}},
        {Kind::Jump,
         {Square},
         {{V::p_duty, 0.0, 0.6}, {V::p_base_freq, 0.3, 0.6}, {V::p_freq_ramp, 0.1, 0.3},
          {V::p_env_sustain, 0.1, 0.4}, {V::p_env_decay, 0.1, 0.3}, {V::p_hpf_freq, 0.0, 0.3},
          {V::p_lpf_freq, 0.4, 1.0}}},
        {Kind::Blip,
         {Square, Sawtooth},
         {{V::p_duty, 0.0, 1.0}, {V::p_base_freq, 0.2, 0.6}, {V::p_env_sustain, 0.1, 0.2},
          {V::p_env_decay, 0.0, 0.2}, {V::p_hpf_freq, 0.1, 0.1}}},
    };
    return table;
}

constexpr int seeds = 300;

TEST(SfxrGenerate, EachKindDrawsFromItsRanges) {
    const Sound plain = default_sound();
    for (const KindRanges& k : kind_ranges()) {
        SCOPED_TRACE(kind_name(k.kind));
        std::vector<Wave> seen;
        for (int seed = 0; seed < seeds; ++seed) {
            const Sound s = generate(k.kind, static_cast<std::uint64_t>(seed));
            ASSERT_NE(std::find(k.waves.begin(), k.waves.end(), s.wave_type), k.waves.end()) << "seed " << seed;
            if (std::find(seen.begin(), seen.end(), s.wave_type) == seen.end()) seen.push_back(s.wave_type);
            for (std::size_t i = 0; i < value_count; ++i) {
                const auto named = std::find_if(k.ranges.begin(), k.ranges.end(),
                                                [&](const Range& r) { return static_cast<std::size_t>(r.value) == i; });
                const double x = value(s, i);
                if (named == k.ranges.end()) {
                    ASSERT_EQ(x, value(plain, i)) << "value " << i << ", seed " << seed;
                } else {
                    ASSERT_TRUE(x >= named->lowest && x <= named->highest) << "value " << i << " is " << x;
                }
            }
            EXPECT_EQ(s.sound_vol, 0.5);
        }
        EXPECT_EQ(seen.size(), k.waves.size()) << "a wave of the kind is never drawn";
    }
    // A few characteristic ones.
    int coin_jumps = 0, laser_limits = 0, explosion_repeats = 0;
    for (int seed = 0; seed < seeds; ++seed) {
        const auto u = static_cast<std::uint64_t>(seed);
        coin_jumps += generate(Kind::PickUp, u).p_arp_mod > 0.0;
        laser_limits += generate(Kind::Laser, u).p_freq_limit >= 0.2;
        explosion_repeats += generate(Kind::Explosion, u).p_repeat_speed > 0.0;
    }
    EXPECT_NEAR(coin_jumps, seeds / 2, seeds / 10);             // a jump up half the time
    EXPECT_NEAR(laser_limits, seeds * 2 / 3, seeds / 10);       // a high floor two times in three
    EXPECT_NEAR(explosion_repeats, seeds / 3, seeds / 10);      // a repeat one time in three
}

TEST(SfxrGenerate, RandomDrawsEveryValueAndKeepsAnEnvelope) {
    std::vector<int> moved(value_count, 0);
    const Sound plain = default_sound();
    for (int seed = 0; seed < seeds; ++seed) {
        const Sound s = generate(Kind::Random, static_cast<std::uint64_t>(seed));
        for (std::size_t i = 0; i < value_count; ++i) {
            const double x = value(s, i);
            ASSERT_TRUE(std::fabs(x) <= 1.5) << "value " << i << " is " << x;
            moved[i] += x != value(plain, i);
        }
        EXPECT_EQ(s.p_freq_limit, 0.0);
        // Its envelope lengthened when its values add up to under 0.2.
        EXPECT_TRUE(s.p_env_attack + s.p_env_sustain + s.p_env_decay >= 0.2 || s.p_env_sustain >= 0.2);
        // sfxr's random keeps a high sound from rising fast and a low one
        // from falling.
        EXPECT_FALSE(s.p_base_freq > 0.7 && s.p_freq_ramp > 0.2);
        EXPECT_FALSE(s.p_base_freq < 0.2 && s.p_freq_ramp < -0.05);
    }
    for (std::size_t i = 0; i < value_count; ++i) {
        if (i == static_cast<std::size_t>(Value::p_freq_limit)) continue;
        EXPECT_GT(moved[i], seeds * 9 / 10) << "value " << i;
    }
}

// A sound with each value at a range's end or past it, for mutate's bounds.
Sound at_the_edges() {
    Sound s = generate(Kind::Random, 1);
    for (std::size_t i = 0; i < value_count; ++i) value(s, i) = i % 3 == 0 ? 1.0 : i % 3 == 1 ? -1.3 : 0.0;
    return s;
}

TEST(SfxrGenerate, MutateNudgesAboutHalfTheValuesALittle) {
    const Sound start = at_the_edges();
    std::vector<int> moved(value_count, 0);
    for (int seed = 0; seed < seeds; ++seed) {
        const Sound s = nudged(start, static_cast<std::uint64_t>(seed));
        EXPECT_EQ(s.wave_type, start.wave_type);
        for (std::size_t i = 0; i < value_count; ++i) {
            const double from = value(start, i), to = value(s, i);
            ASSERT_LE(std::fabs(to - from), 0.05) << "value " << i;
            moved[i] += to != from;
            // Within sfxr's range it stays; past it, it goes no farther.
            ASSERT_LE(to, 1.0);
            ASSERT_GE(to, std::min(from, is_signed(i) ? -1.0 : 0.0)) << "value " << i;
        }
    }
    for (std::size_t i = 0; i < value_count; ++i) {
        if (i == static_cast<std::size_t>(Value::p_freq_limit)) {
            EXPECT_EQ(moved[i], 0) << "mutate leaves the frequency limit";
        } else if (value(start, i) >= 1.0 || value(start, i) <= (is_signed(i) ? -1.0 : 0.0)) {
            // At an end or past it, only the moves inward show.
            EXPECT_NEAR(moved[i], seeds / 4, seeds / 10) << "value " << i;
        } else {
            EXPECT_NEAR(moved[i], seeds / 2, seeds / 10) << "value " << i;
        }
    }
}

TEST(SfxrGenerate, LockedValuesHold) {
    const Sound from = at_the_edges();
    Locks every;
    every.wave_type = true;
    every.values.set();
    Locks some;
    for (std::size_t i = 0; i < value_count; i += 2) some.values.set(i);
    some.lock(Value::p_base_freq).lock(Value::p_env_decay);
    for (const Kind kind : kinds) {
        SCOPED_TRACE(kind_name(kind));
        for (int seed = 0; seed < 5; ++seed) {
            const auto u = static_cast<std::uint64_t>(seed);
            EXPECT_TRUE(same(generate(kind, u, from, every), from));
            const Sound s = generate(kind, u, from, some);
            for (std::size_t i = 0; i < value_count; ++i) {
                if (some.values.test(i)) {
                    ASSERT_EQ(value(s, i), value(from, i)) << "value " << i;
                }
            }
            Sound m = s;
            mutate(m, u, some);
            for (std::size_t i = 0; i < value_count; ++i) {
                if (some.values.test(i)) {
                    ASSERT_EQ(value(m, i), value(from, i)) << "value " << i;
                }
            }
            Sound fixed = s;
            mutate(fixed, u, every);
            EXPECT_TRUE(same(fixed, s));
        }
    }
    // The wave's lock, and a lock that changes no other value's draw.
    Locks wave;
    wave.wave_type = true;
    Sound sine = default_sound();
    sine.wave_type = Wave::Sine;
    EXPECT_EQ(generate(Kind::Explosion, 3, sine, wave).wave_type, Wave::Sine);
    Sound m = generate(Kind::Random, 9), n = m;
    mutate(m, 4);
    mutate(n, 4, Locks{}.lock(Value::p_env_attack));
    for (std::size_t i = 1; i < value_count; ++i) EXPECT_EQ(value(m, i), value(n, i)) << "value " << i;
    // The host's volume and format carry through.
    Sound loud = default_sound();
    loud.sound_vol = 0.9;
    loud.sample_rate = 22050;
    const Sound kept = generate(Kind::Blip, 1, loud, Locks{});
    EXPECT_EQ(kept.sound_vol, 0.9);
    EXPECT_EQ(kept.sample_rate, 22050);
}

// ------------------------------------------------------------ heard

struct Heard {
    bool finite = true;
    float peak = 0.0f;
    std::size_t frames = 0;
    double loudest = measures::quietest;  // dB, RMS of the loudest 10 ms
};

Heard hear(const Sound& sound) {
    const std::vector<float> note = measures::note_of(settings_of(sound));
    Heard h;
    h.frames = note.size();
    for (const float x : note) {
        h.finite = h.finite && std::isfinite(x);
        h.peak = std::max(h.peak, std::fabs(x));
    }
    for (const double l : measures::levels(note, measures::voice_rate)) h.loudest = std::max(h.loudest, l);
    return h;
}

bool fine(const Heard& h) {
    return h.finite && h.peak <= 1.0f && h.peak > 0.01f &&
           static_cast<double>(h.frames) <= longest_seconds * measures::voice_rate;
}

double start_pitch(const Sound& s) { return 3528.0 * (s.p_base_freq * s.p_base_freq + 0.001); }

TEST(SfxrGenerate, EverySoundIsHeardAndEnds) {
    const bool report = std::getenv("OSC_GENERATE_REPORT") != nullptr;
    const char* more = std::getenv("OSC_GENERATE_SEEDS");
    const int seeds = more ? std::atoi(more) : sfxr::seeds;
    for (const Kind kind : kinds) {
        SCOPED_TRACE(kind_name(kind));
        int kept = 0, silent = 0, long_ones = 0;
        std::vector<double> seconds, peaks, loudest, pitches;
        for (int seed = 0; seed < seeds; ++seed) {
            const auto u = static_cast<std::uint64_t>(seed);
            const Sound first = draw(kind, u);
            const bool keep = playable(first);
            const Heard first_heard = hear(first);
            kept += keep;
            // The voice's note of it, measured apart, agrees.
            EXPECT_EQ(keep, fine(first_heard)) << "seed " << seed;
            silent += first_heard.peak <= 0.01f;
            long_ones += static_cast<double>(first_heard.frames) > longest_seconds * measures::voice_rate;
            const Sound s = generate(kind, u);
            ASSERT_EQ(keep, same(s, first)) << "seed " << seed;
            const Heard h = keep ? first_heard : hear(s);
            ASSERT_TRUE(h.finite) << "seed " << seed;
            ASSERT_LE(h.peak, 1.0f) << "seed " << seed;
            ASSERT_GT(h.peak, 0.01f) << "seed " << seed << " is silent";
            ASSERT_LE(static_cast<double>(h.frames), longest_seconds * measures::voice_rate) << "seed " << seed;
            seconds.push_back(static_cast<double>(h.frames) / measures::voice_rate);
            peaks.push_back(20.0 * std::log10(h.peak));
            loudest.push_back(h.loudest);
            pitches.push_back(start_pitch(s));
        }
        if (!report) continue;
        const auto spread = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            char text[64];
            std::snprintf(text, sizeof text, "%.3g / %.3g / %.3g", v.front(), v[v.size() / 2], v.back());
            return std::string(text);
        };
        std::printf("%-9s first draws kept %d of %d (silent %d, over %g s %d); returned, min / median / max: "
                    "length %s s, peak %s dBFS, loudest 10 ms %s dB, start pitch %s Hz\n",
                    std::string(kind_name(kind)).c_str(), kept, seeds, silent, longest_seconds, long_ones,
                    spread(seconds).c_str(), spread(peaks).c_str(), spread(loudest).c_str(), spread(pitches).c_str());
    }
}

// Mutate of a generated sound, a few times over, with and without locks:
// every step is heard and ends (measured apart from playable()), and
// neither a locked value nor the wave ever moves.
TEST(SfxrGenerate, MutateChainsStayPlayable) {
    using V = Value;
    struct Case {
        const char* name;
        Locks locks;
    };
    Locks every_but_the_low_pass;
    every_but_the_low_pass.values.set();
    every_but_the_low_pass.values.reset(static_cast<std::size_t>(V::p_lpf_freq));
    every_but_the_low_pass.values.reset(static_cast<std::size_t>(V::p_lpf_ramp));
    const Case cases[] = {
        {"no locks", Locks{}},
        {"the envelope and the pitch locked", Locks{}
                                                  .lock(V::p_env_attack)
                                                  .lock(V::p_env_sustain)
                                                  .lock(V::p_env_decay)
                                                  .lock(V::p_base_freq)
                                                  .lock(V::p_freq_ramp)},
        {"all but the low-pass locked", every_but_the_low_pass},
    };
    constexpr int chains = 100, steps = 4;
    for (const Case& c : cases) {
        for (const Kind kind : kinds) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::string(kind_name(kind)));
            for (int seed = 0; seed < chains; ++seed) {
                const Sound start = generate(kind, static_cast<std::uint64_t>(seed));
                Sound s = start;
                for (int step = 1; step <= steps; ++step) {
                    mutate(s, static_cast<std::uint64_t>(seed * steps + step), c.locks);
                    const Heard h = hear(s);
                    ASSERT_TRUE(fine(h)) << "seed " << seed << ", step " << step << ": finite " << h.finite
                                         << ", peak " << h.peak << ", " << h.frames << " frames";
                    ASSERT_EQ(s.wave_type, start.wave_type);
                    for (std::size_t i = 0; i < value_count; ++i) {
                        if (c.locks.values.test(i)) {
                            ASSERT_EQ(value(s, i), value(start, i)) << "value " << i << ", seed " << seed;
                        }
                    }
                }
            }
        }
    }
}

// Where the first nudge is playable mutate keeps it; where it is not, a
// later one; where none is, the sound as it was.
TEST(SfxrGenerate, MutateTriesAnotherNudge) {
    // A square whose envelope ends 20 frames short of 6 s, only its decay
    // free: a nudge that lengthens the decay past 0.014 makes it too long.
    Sound edge = default_sound();
    edge.p_env_attack = 0.0;
    edge.p_env_decay = 0.0;
    edge.p_env_sustain = std::sqrt((longest_seconds * 44100.0 - 22.0) / 100000.0);
    ASSERT_TRUE(playable(edge));
    Locks decay_free;
    decay_free.values.set();
    decay_free.values.reset(static_cast<std::size_t>(Value::p_env_decay));
    int first_kept = 0, later = 0;
    for (int seed = 0; seed < 40; ++seed) {
        const auto u = static_cast<std::uint64_t>(seed);
        const Sound first = nudged(edge, u, decay_free);
        Sound s = edge;
        mutate(s, u, decay_free);
        ASSERT_TRUE(playable(s)) << "seed " << seed;
        if (playable(first)) {
            ++first_kept;
            EXPECT_TRUE(same(s, first)) << "seed " << seed;
        } else {
            ++later;
            EXPECT_FALSE(same(s, first)) << "seed " << seed;
        }
    }
    EXPECT_GT(first_kept, 0);
    EXPECT_GT(later, 0);  // about one nudge in five lengthens the decay so far
    // Silent whatever moves: no sound at all, or every value locked.
    Sound mute = generate(Kind::Blip, 3);
    mute.sound_vol = 0.0;
    Sound s = mute;
    mutate(s, 1);
    EXPECT_TRUE(same(s, mute));
    Locks every;
    every.values.set();
    const Sound blip = generate(Kind::Blip, 3);
    s = blip;
    mutate(s, 1, every);
    EXPECT_TRUE(same(s, blip));
}

}  // namespace
}  // namespace osc::voice::sfxr
