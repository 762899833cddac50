// The generators draw each value from the range sfxr's generator of that
// kind draws it from (jsfxr 1.4.1's, with its chances), over jsfxr's
// default sound: a square at base 0.3, sustain 0.3, decay 0.4, the
// low-pass open, sound_vol 0.5 (jsfxr's generate() call sets 0.25; its
// Params, its share code and sfxr.me's JSON hold 0.5). Only the source of
// randomness is ours, so the sounds are sfxr's kinds but not its very
// sounds for any seed.
//
// Powers are written as products, never std::pow, so every platform draws
// the same bits.
#include "sfxr_generate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "voice.h"

namespace osc::voice::sfxr {

std::uint64_t Random::next() noexcept {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

double Random::uniform() noexcept { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

int Random::pick(int most) noexcept {
    return static_cast<int>((next() >> 32) * static_cast<std::uint64_t>(most + 1) >> 32);
}

namespace {

constexpr double Sound::* members[] = {
#define OSC_SFXR_POINTER(name) &Sound::name,
    OSC_SFXR_VALUES(OSC_SFXR_POINTER)
#undef OSC_SFXR_POINTER
};
static_assert(std::size(members) == value_count);

// sfxr's range of each value: -1 to 1 for the signed ones, else 0 to 1.
constexpr bool is_signed(Value v) {
    switch (v) {
        case Value::p_freq_ramp:
        case Value::p_freq_dramp:
        case Value::p_arp_mod:
        case Value::p_duty_ramp:
        case Value::p_pha_offset:
        case Value::p_pha_ramp:
        case Value::p_lpf_ramp:
        case Value::p_hpf_ramp:
            return true;
        default:
            return false;
    }
}

double square(double x) { return x * x; }
double cube(double x) { return x * x * x; }
double fifth(double x) { return x * x * x * x * x; }

using V = Value;

// A sound being drawn: a locked value or wave keeps what it has whatever
// is drawn for it, and the draws go on as they would without the lock, so
// locking one value changes none of the others.
class Draw {
public:
    Draw(Sound& sound, const Locks& locks) : sound_(sound), locks_(locks) {}

    void set(V v, double x) {
        if (!locks_.locked(v)) sound_.*members[static_cast<std::size_t>(v)] = x;
    }
    double get(V v) const { return sound_.*members[static_cast<std::size_t>(v)]; }
    void wave(Wave w) {
        if (!locks_.wave_type) sound_.wave_type = w;
    }
    Wave wave() const { return sound_.wave_type; }

private:
    Sound& sound_;
    const Locks& locks_;
};

// ------------------------------------------------------------ the kinds

void pick_up(Draw& d, Random& r) {
    d.wave(Wave::Sawtooth);
    d.set(V::p_base_freq, 0.4 + r.up_to(0.5));
    d.set(V::p_env_attack, 0.0);
    d.set(V::p_env_sustain, r.up_to(0.1));
    d.set(V::p_env_decay, 0.1 + r.up_to(0.4));
    d.set(V::p_env_punch, 0.3 + r.up_to(0.3));
    if (r.coin()) {  // a jump up, half the time
        d.set(V::p_arp_speed, 0.5 + r.up_to(0.2));
        d.set(V::p_arp_mod, 0.2 + r.up_to(0.4));
    }
}

void laser(Draw& d, Random& r) {
    // Square or sawtooth five times in twelve each, sine the rest.
    Wave wave = static_cast<Wave>(r.pick(2));
    if (wave == Wave::Sine && r.coin()) wave = static_cast<Wave>(r.pick(1));
    d.wave(wave);
    if (r.pick(2) == 0) {  // a third: a fast fall, its floor low
        d.set(V::p_base_freq, 0.3 + r.up_to(0.6));
        d.set(V::p_freq_limit, r.up_to(0.1));
        d.set(V::p_freq_ramp, -0.35 - r.up_to(0.3));
    } else {  // else high, falling slower to a floor at least 0.2
        d.set(V::p_base_freq, 0.5 + r.up_to(0.5));
        d.set(V::p_freq_limit, std::max(0.2, d.get(V::p_base_freq) - 0.2 - r.up_to(0.6)));
        d.set(V::p_freq_ramp, -0.15 - r.up_to(0.2));
    }
    if (r.coin()) {
        d.set(V::p_duty, r.up_to(0.5));
        d.set(V::p_duty_ramp, r.up_to(0.2));
    } else {
        d.set(V::p_duty, 0.4 + r.up_to(0.5));
        d.set(V::p_duty_ramp, -r.up_to(0.7));
    }
    d.set(V::p_env_attack, 0.0);
    d.set(V::p_env_sustain, 0.1 + r.up_to(0.2));
    d.set(V::p_env_decay, r.up_to(0.4));
    if (r.coin()) d.set(V::p_env_punch, r.up_to(0.3));
    if (r.pick(2) == 0) {
        d.set(V::p_pha_offset, r.up_to(0.2));
        d.set(V::p_pha_ramp, -r.up_to(0.2));
    }
    d.set(V::p_hpf_freq, r.up_to(0.3));
}

void explosion(Draw& d, Random& r) {
    d.wave(Wave::Noise);
    if (r.coin()) {  // low, mostly rising
        d.set(V::p_base_freq, square(0.1 + r.up_to(0.4)));
        d.set(V::p_freq_ramp, -0.1 + r.up_to(0.4));
    } else {  // higher, falling
        d.set(V::p_base_freq, square(0.2 + r.up_to(0.7)));
        d.set(V::p_freq_ramp, -0.2 - r.up_to(0.2));
    }
    if (r.pick(4) == 0) d.set(V::p_freq_ramp, 0.0);
    if (r.pick(2) == 0) d.set(V::p_repeat_speed, 0.3 + r.up_to(0.5));
    d.set(V::p_env_attack, 0.0);
    d.set(V::p_env_sustain, 0.1 + r.up_to(0.3));
    d.set(V::p_env_decay, r.up_to(0.5));
    if (r.coin()) {
        d.set(V::p_pha_offset, -0.3 + r.up_to(0.9));
        d.set(V::p_pha_ramp, -r.up_to(0.3));
    }
    d.set(V::p_env_punch, 0.2 + r.up_to(0.6));
    if (r.coin()) {
        d.set(V::p_vib_strength, r.up_to(0.7));
        d.set(V::p_vib_speed, r.up_to(0.6));
    }
    if (r.pick(2) == 0) {
        d.set(V::p_arp_speed, 0.6 + r.up_to(0.3));
        d.set(V::p_arp_mod, 0.8 - r.up_to(1.6));
    }
}

void power_up(Draw& d, Random& r) {
    if (r.coin()) {
        d.wave(Wave::Sawtooth);
        d.set(V::p_duty, 1.0);
    } else {
        d.set(V::p_duty, r.up_to(0.6));
    }
    d.set(V::p_base_freq, 0.2 + r.up_to(0.3));
    if (r.coin()) {  // a rise, repeated
        d.set(V::p_freq_ramp, 0.1 + r.up_to(0.4));
        d.set(V::p_repeat_speed, 0.4 + r.up_to(0.4));
    } else {  // a slower rise, half the time with vibrato
        d.set(V::p_freq_ramp, 0.05 + r.up_to(0.2));
        if (r.coin()) {
            d.set(V::p_vib_strength, r.up_to(0.7));
            d.set(V::p_vib_speed, r.up_to(0.6));
        }
    }
    d.set(V::p_env_attack, 0.0);
    d.set(V::p_env_sustain, r.up_to(0.4));
    d.set(V::p_env_decay, 0.1 + r.up_to(0.4));
}

void hit(Draw& d, Random& r) {
    // Square, sawtooth or noise, a third each.
    const Wave wave = static_cast<Wave>(r.pick(2));
    d.wave(wave == Wave::Sine ? Wave::Noise : wave);
    if (d.wave() == Wave::Square) d.set(V::p_duty, r.up_to(0.6));
    if (d.wave() == Wave::Sawtooth) d.set(V::p_duty, 1.0);
    d.set(V::p_base_freq, 0.2 + r.up_to(0.6));
    d.set(V::p_freq_ramp, -0.3 - r.up_to(0.4));
    d.set(V::p_env_attack, 0.0);
    d.set(V::p_env_sustain, r.up_to(0.1));
    d.set(V::p_env_decay, 0.1 + r.up_to(0.2));
    if (r.coin()) d.set(V::p_hpf_freq, r.up_to(0.3));
}

void jump(Draw& d, Random& r) {
    d.wave(Wave::Square);
    d.set(V::p_duty, r.up_to(0.6));
    d.set(V::p_base_freq, 0.3 + r.up_to(0.3));
    d.set(V::p_freq_ramp, 0.1 + r.up_to(0.2));
    d.set(V::p_env_attack, 0.0);
    d.set(V::p_env_sustain, 0.1 + r.up_to(0.3));
    d.set(V::p_env_decay, 0.1 + r.up_to(0.2));
    if (r.coin()) d.set(V::p_hpf_freq, r.up_to(0.3));
    if (r.coin()) d.set(V::p_lpf_freq, 1.0 - r.up_to(0.6));
}

void blip(Draw& d, Random& r) {
    d.wave(static_cast<Wave>(r.pick(1)));
    if (d.wave() == Wave::Square) {
        d.set(V::p_duty, r.up_to(0.6));
    } else {
        d.set(V::p_duty, 1.0);
    }
    d.set(V::p_base_freq, 0.2 + r.up_to(0.4));
    d.set(V::p_env_attack, 0.0);
    d.set(V::p_env_sustain, 0.1 + r.up_to(0.1));
    d.set(V::p_env_decay, r.up_to(0.2));
    d.set(V::p_hpf_freq, 0.1);
}

// Every value, most of them near their quiet end (powers of a value from
// -1 to 1), some past sfxr's range as its random draws them (a negative
// duty, decay or repeat speed).
void random_sound(Draw& d, Random& r) {
    const auto any = [&] { return r.between(-1.0, 1.0); };
    d.wave(static_cast<Wave>(r.pick(3)));
    d.set(V::p_base_freq, r.coin() ? cube(any()) + 0.5 : square(r.uniform()));
    d.set(V::p_freq_limit, 0.0);
    d.set(V::p_freq_ramp, fifth(any()));
    // No high sound rising fast, nor a low one falling.
    const double base = d.get(V::p_base_freq), ramp = d.get(V::p_freq_ramp);
    if ((base > 0.7 && ramp > 0.2) || (base < 0.2 && ramp < -0.05)) d.set(V::p_freq_ramp, -ramp);
    d.set(V::p_freq_dramp, cube(any()));
    d.set(V::p_duty, any());
    d.set(V::p_duty_ramp, cube(any()));
    d.set(V::p_vib_strength, cube(any()));
    d.set(V::p_vib_speed, any());
    d.set(V::p_env_attack, cube(any()));
    d.set(V::p_env_sustain, square(any()));
    d.set(V::p_env_decay, any());
    d.set(V::p_env_punch, square(r.up_to(0.8)));
    // Never a sound of almost no envelope.
    const double sustain_more = 0.2 + r.up_to(0.3), decay_more = 0.2 + r.up_to(0.3);
    if (d.get(V::p_env_attack) + d.get(V::p_env_sustain) + d.get(V::p_env_decay) < 0.2) {
        d.set(V::p_env_sustain, d.get(V::p_env_sustain) + sustain_more);
        d.set(V::p_env_decay, d.get(V::p_env_decay) + decay_more);
    }
    d.set(V::p_lpf_resonance, any());
    d.set(V::p_lpf_freq, 1.0 - cube(r.uniform()));
    d.set(V::p_lpf_ramp, cube(any()));
    // No low-pass nearly shut and closing.
    if (d.get(V::p_lpf_freq) < 0.1 && d.get(V::p_lpf_ramp) < -0.05) d.set(V::p_lpf_ramp, -d.get(V::p_lpf_ramp));
    d.set(V::p_hpf_freq, fifth(r.uniform()));
    d.set(V::p_hpf_ramp, fifth(any()));
    d.set(V::p_pha_offset, cube(any()));
    d.set(V::p_pha_ramp, cube(any()));
    d.set(V::p_repeat_speed, any());
    d.set(V::p_arp_speed, any());
    d.set(V::p_arp_mod, any());
}

using Generator = void (*)(Draw&, Random&);
constexpr Generator generators[] = {pick_up, laser, explosion, power_up, hit, jump, blip, random_sound};

constexpr std::string_view kind_names[] = {"pickup", "laser", "explosion", "powerup",
                                           "hit",    "jump",  "blip",      "random"};

}  // namespace

std::string_view kind_name(Kind kind) { return kind_names[static_cast<std::size_t>(kind)]; }

std::optional<Kind> kind_of(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kind_names); ++i) {
        if (kind_names[i] == name) return static_cast<Kind>(i);
    }
    return std::nullopt;
}

bool playable(const Sound& sound) {
    // Played as a host plays it: a fresh voice at 44100 Hz, to its end.
    // sfxr's own check (an envelope's values adding up to 0.2 at least)
    // lets through a sound of a few Hz behind a high-pass, and its three
    // stages may reach 6.8 s.
    constexpr double rate = 44100.0;
    constexpr auto most = static_cast<std::int64_t>(longest_seconds * rate);
    const NoteSettings settings = settings_of(sound);
    const auto voice = std::make_unique<Voice>(static_cast<float>(rate));
    voice->restart();
    std::array<StereoFrame, 512> block;
    float peak = 0.0f;
    while (!voice->ended()) {
        const std::size_t played = voice->play(block, settings, 1.0);
        if (played == 0) break;
        if (voice->frames_played() > most) return false;
        for (std::size_t i = 0; i < played; ++i) {
            const float x = block[i].x;
            if (!(std::fabs(x) <= 1.0f)) return false;  // NaN too
            peak = std::max(peak, std::fabs(x));
        }
    }
    return peak > 0.01f;
}

Sound default_sound() {
    Sound s;
    s.p_env_sustain = 0.3;
    s.p_env_decay = 0.4;
    s.p_base_freq = 0.3;
    s.p_lpf_freq = 1.0;
    return s;
}

Sound generate(Kind kind, std::uint64_t seed) { return generate(kind, seed, default_sound(), Locks{}); }

namespace {

// Up to `draws` draws of `kind` over `from`, the first playable one or the
// last.
Sound drawn(Kind kind, std::uint64_t seed, const Sound& from, const Locks& locks, int draws) {
    // jsfxr's default sound, with what `from` keeps.
    Sound base = default_sound();
    base.sound_vol = from.sound_vol;
    base.sample_rate = from.sample_rate;
    base.sample_size = from.sample_size;
    if (locks.wave_type) base.wave_type = from.wave_type;
    for (std::size_t i = 0; i < value_count; ++i) {
        if (locks.values.test(i)) base.*members[i] = from.*members[i];
    }
    if (locks.wave_type && locks.values.all()) return base;
    Random r(seed);
    Sound sound;
    for (int i = 0; i < draws; ++i) {
        sound = base;
        Draw d(sound, locks);
        generators[static_cast<std::size_t>(kind)](d, r);
        if (playable(sound)) break;
    }
    return sound;
}

}  // namespace

Sound generate(Kind kind, std::uint64_t seed, const Sound& from, const Locks& locks) {
    // sfxr's ranges sometimes make a sound not worth keeping (see
    // playable()): the next draw from the same source is taken instead, a
    // bounded number of times. Only locks can make every draw so; the last
    // is returned then.
    return drawn(kind, seed, from, locks, 32);
}

Sound draw(Kind kind, std::uint64_t seed) { return drawn(kind, seed, default_sound(), Locks{}, 1); }

namespace {

// sfxr's mutate, its draws from `r`.
void nudge(Sound& sound, Random& r, const Locks& locks) {
    for (std::size_t i = 0; i < value_count; ++i) {
        const auto v = static_cast<Value>(i);
        // Both draws made whether or not the value moves, so a lock
        // changes no other value's move.
        const bool moves = r.coin();
        const double by = r.up_to(0.1) - 0.05;
        if (!moves || v == Value::p_freq_limit || locks.values.test(i)) continue;
        double& x = sound.*members[i];
        const double lowest = std::min(x, is_signed(v) ? -1.0 : 0.0), highest = std::max(x, 1.0);
        x = std::clamp(x + by, lowest, highest);
    }
}

// Whether mutate may move any value: the frequency limit never moves.
bool any_moves(const Locks& locks) {
    for (std::size_t i = 0; i < value_count; ++i) {
        if (i != static_cast<std::size_t>(Value::p_freq_limit) && !locks.values.test(i)) return true;
    }
    return false;
}

}  // namespace

Sound nudged(const Sound& sound, std::uint64_t seed, const Locks& locks) {
    Sound out = sound;
    Random r(seed);
    nudge(out, r, locks);
    return out;
}

void mutate(Sound& sound, std::uint64_t seed, const Locks& locks) {
    // A nudge can take a sound past an edge (a low-pass shut, an envelope
    // over 6 s): the next nudge from the same source is tried instead, so
    // the first one is sfxr's mutate with this seed.
    if (!any_moves(locks)) return;
    Random r(seed);
    for (int i = 0; i < mutate_nudges; ++i) {
        Sound out = sound;
        nudge(out, r, locks);
        if (playable(out)) {
            sound = out;
            return;
        }
    }
}

}  // namespace osc::voice::sfxr
