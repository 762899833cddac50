// New sfxr sounds from a seed: the generators of the sfxr family (pick-up,
// laser, explosion ...), its random and its mutate, with bfxr's per-value
// locks. The same seed makes the same sound on every platform: the random
// source is integer arithmetic and every value is drawn with plain IEEE
// multiplies and adds.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "sfxr.h"

namespace osc::voice::sfxr {

// A small random source: SplitMix64, its state a 64-bit counter.
class Random {
public:
    explicit Random(std::uint64_t seed) noexcept : state_(seed) {}

    std::uint64_t next() noexcept;
    // Uniform in [0, 1), from the top 53 bits.
    double uniform() noexcept;
    // Uniform in [0, range).
    double up_to(double range) noexcept { return uniform() * range; }
    // Uniform in [from, to).
    double between(double from, double to) noexcept { return from + uniform() * (to - from); }
    // A whole number from 0 to most, each as likely.
    int pick(int most) noexcept;
    bool coin() noexcept { return pick(1) == 1; }

private:
    std::uint64_t state_;
};

// The 22 values, by their place in OSC_SFXR_VALUES.
enum class Value : std::size_t {
#define OSC_SFXR_INDEX(name) name,
    OSC_SFXR_VALUES(OSC_SFXR_INDEX)
#undef OSC_SFXR_INDEX
};
constexpr std::size_t value_count = 22;

// The values a user holds: a locked value keeps out of random, the
// generators and mutate (as bfxr's locks do); so does the wave when
// `wave_type` is set.
struct Locks {
    bool wave_type = false;
    std::bitset<value_count> values;  // in the order of OSC_SFXR_VALUES

    Locks& lock(Value v) {
        values.set(static_cast<std::size_t>(v));
        return *this;
    }
    bool locked(Value v) const { return values.test(static_cast<std::size_t>(v)); }
};

enum class Kind { PickUp, Laser, Explosion, PowerUp, Hit, Jump, Blip, Random };

// "pickup", "laser", "explosion", "powerup", "hit", "jump", "blip", "random".
std::string_view kind_name(Kind kind);
std::optional<Kind> kind_of(std::string_view name);

// jsfxr's default sound: a square at base 0.3, sustain 0.3, decay 0.4,
// the low-pass open, sound_vol 0.5, the rest 0.
Sound default_sound();

// A new sound of `kind` from `seed`, drawn from the ranges sfxr's generator
// of that kind draws from, over jsfxr's default sound. A draw that would be
// silent or longer than `longest_seconds` is drawn again (see the .cpp).
Sound generate(Kind kind, std::uint64_t seed);

// The same, over `from`: its locked values and wave, and its sound_vol,
// sample_rate and sample_size, stay as they are. With Kind::Random this is
// sfxr's randomize of a sound with locks.
Sound generate(Kind kind, std::uint64_t seed, const Sound& from, const Locks& locks);

// The first draw generate(kind, seed) makes, kept or not: what sfxr's
// ranges make, before the check.
Sound draw(Kind kind, std::uint64_t seed);

// sfxr's mutate: each value but the frequency limit, unless locked, moved
// with a chance of one half by up to ±0.05. A value within sfxr's range
// stays within it; one past it (random draws some there) goes no farther.
// The nudged sound is kept only if it is playable (below); if not, the
// next nudge drawn from the same seed is tried, up to `mutate_nudges` in
// all, and if none is playable the sound stays as it was. So a playable
// sound stays playable, and where the first nudge is playable the result
// is nudged(sound, seed, locks). A sound with every value but the
// frequency limit locked is left as it is.
constexpr int mutate_nudges = 16;
void mutate(Sound& sound, std::uint64_t seed, const Locks& locks = {});

// The first nudge mutate(sound, seed, locks) makes, kept or not: sfxr's
// own mutate, before the check.
Sound nudged(const Sound& sound, std::uint64_t seed, const Locks& locks = {});

// The longest sound generate() returns, and whether one is worth keeping:
// the voice plays settings_of(sound) to its end within `longest_seconds`,
// every frame a number within [-1, 1], some frame above 0.01.
constexpr double longest_seconds = 6.0;
bool playable(const Sound& sound);

}  // namespace osc::voice::sfxr
