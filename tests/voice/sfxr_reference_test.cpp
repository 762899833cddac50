// The sounds jsfxr renders, brought in and played by the voice: for every
// kind its generators make, mutated ones, and a plain tone with each of its
// settings turned well up, the voice's note against jsfxr's own render
// (tests/voice/sfxr_references.txt, measured by tools/sfxr): its length, its
// level every 10 ms, its pitch every 20 ms and its octave-band spectrum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "sfxr.h"
#include "sound_measures.h"
#include "voice_note.h"

namespace osc::voice {
extern const char sfxr_references[];
namespace {

constexpr float mix_rate = measures::voice_rate;

using Reference = measures::Sound;

std::vector<Reference> references() {
    std::istringstream in(sfxr_references);
    return measures::read(in);
}

using measures::note_of;

double cents(double got, double want) { return 1200.0 * std::log2(got / want); }

// How the two measures differ, as the checks read them.
struct Difference {
    double length_ms = 0.0;
    double length_allowed_ms = 0.0;
    double level_worst = 0.0;    // dB, over the windows within 40 dB of the loudest
    double level_share = 1.0;    // of those windows within 3 dB
    std::size_t level_off = 0;   // of those windows not
    double pitch_worst = 0.0;    // cents, over windows where both show one
    double pitch_share = 1.0;    // of those within 50 cents
    std::size_t pitch_off = 0;   // of those windows not
    std::size_t pitch_windows = 0;
    double band_worst = 0.0;     // dB, over bands within 30 dB of the whole
};

// The level every 50 ms (the power of five 10 ms windows), for a noise
// (which may differ frame by frame, not in level) and for a tone too low
// for 10 ms to hold a cycle (whose 10 ms levels follow its phase).
std::vector<double> smoothed(const std::vector<double>& level) {
    std::vector<double> out;
    for (std::size_t i = 0; i + 5 <= level.size(); i += 5) {
        double power = 0.0;
        for (std::size_t k = i; k < i + 5; ++k) power += std::pow(10.0, level[k] / 10.0);
        out.push_back(measures::decibels(power / 5.0));
    }
    return out;
}

// Whether the reference's pitch in window i moves steadily: within 15
// cents of its neighbours' mean, as a held pitch or a sweep is (a window
// with a jump in it shows neither pitch, but something between).
bool steady(const std::vector<double>& pitch, std::size_t i) {
    if (i == 0 || i + 1 >= pitch.size() || pitch[i - 1] <= 0.0 || pitch[i + 1] <= 0.0) return false;
    return std::fabs(cents(pitch[i], std::sqrt(pitch[i - 1] * pitch[i + 1]))) <= 15.0;
}

Difference compare(const measures::Measures& want_measures, const measures::Measures& got_measures, bool smooth) {
    measures::Measures want = want_measures, got = got_measures;
    if (smooth) {
        want.level = smoothed(want.level);
        got.level = smoothed(got.level);
    }
    Difference d;
    d.length_ms = (static_cast<double>(got.frames) - static_cast<double>(want.frames)) / 44.1;
    d.length_allowed_ms = std::max(3.0, 0.03 * static_cast<double>(want.frames) / 44.1);
    const double loudest = want.level.empty() ? 0.0 : *std::max_element(want.level.begin(), want.level.end());
    std::size_t counted = 0, within = 0;
    for (std::size_t i = 0; i < std::min(want.level.size(), got.level.size()); ++i) {
        if (want.level[i] < loudest - 40.0) continue;
        const double diff = std::fabs(got.level[i] - want.level[i]);
        ++counted;
        if (diff <= 3.0) ++within;
        d.level_worst = std::max(d.level_worst, diff);
    }
    if (counted > 0) d.level_share = static_cast<double>(within) / static_cast<double>(counted);
    d.level_off = counted - within;
    counted = within = 0;
    for (std::size_t i = 0; i < std::min(want.pitch.size(), got.pitch.size()); ++i) {
        if (want.pitch[i] <= 0.0 || got.pitch[i] <= 0.0 || !steady(want.pitch, i)) continue;
        // Only where the sound is loud enough to have one.
        const std::size_t level_at = 2 * i;
        if (level_at >= want_measures.level.size() || want_measures.level[level_at] < loudest - 30.0) continue;
        const double diff = std::fabs(cents(got.pitch[i], want.pitch[i]));
        ++counted;
        if (diff <= 50.0) ++within;
        d.pitch_worst = std::max(d.pitch_worst, diff);
    }
    d.pitch_windows = counted;
    if (counted > 0) d.pitch_share = static_cast<double>(within) / static_cast<double>(counted);
    d.pitch_off = counted - within;
    for (std::size_t b = 0; b < std::min(want.bands.size(), got.bands.size()); ++b) {
        if (want.bands[b] < -30.0) continue;
        d.band_worst = std::max(d.band_worst, std::fabs(got.bands[b] - want.bands[b]));
    }
    return d;
}

// The sounds that differ beyond the checks, and in which measure: each
// still has its length (every sound's is checked) and the rest of its
// measures. docs/sfxr.md says what differs and why.
struct Departure {
    const char* sound;
    bool level, bands;
    bool pitch = false;
};
constexpr Departure departures[] = {
    // A noise swept down 100 octaves a second to its floor: its lowest
    // band, where jsfxr's slowest values click, 10 dB under jsfxr's.
    {"hitHurt-1", false, true},
    // A sawtooth falling 30 to 100 octaves a second to under 100 Hz, where
    // a 10 ms window holds less than a cycle and its level follows the
    // wave's phase.
    {"mutated-hitHurt", true, false},
    {"mutated-laserShoot", true, false},
    {"laserShoot-3", true, false},
    // Random draws of every value: noise swept to the top of its range,
    // where jsfxr's 8 sub-steps average its values away; filters at their
    // ends.
    {"random-1", true, false},
    {"random-2", true, false},
    {"random-3", true, false},
    {"mutated-random", true, true, true},
    // Band-limited, as every sound brought in from sfxr is: a square click
    // at 3.4 kHz through a steep high-pass, whose 2 kHz band, under its
    // pitch, jsfxr's aliases fill 9 dB more. And
    // mutated-random's sawtooth, jumped to 9.4 kHz: what the autocorrelation
    // reads there is a third of the pitch on either side (jsfxr's own
    // aliases move it), so its pitch windows compare nothing.
    {"click-3", false, true},
};
const Departure* departure_of(const std::string& name) {
    for (const Departure& d : departures) {
        if (name == d.sound) return &d;
    }
    return nullptr;
}

TEST(SfxrReferences, EachSoundPlaysAsJsfxrRendersIt) {
    const std::vector<Reference> sounds = references();
    ASSERT_GE(sounds.size(), 40u);
    const bool report = std::getenv("OSC_SFXR_REPORT") != nullptr;
    for (const Reference& sound : sounds) {
        SCOPED_TRACE(sound.name);
        const sfxr::Read read = sfxr::read(sound.text);
        ASSERT_TRUE(read.sound) << read.error;
        const std::vector<float> note = note_of(sfxr::settings_of(*read.sound));
        const measures::Measures got = measures::measure(note, mix_rate);
        const NoteSettings settings = sfxr::settings_of(*read.sound);
        const bool smooth = read.sound->wave_type == sfxr::Wave::Noise || settings.frequency < 200.0;
        const Difference d = compare(sound.measures, got, smooth);
        if (report) {
            std::printf("%-24s length %+7.1f ms (of %6.1f)  level worst %5.1f dB, %3.0f%% within 3 dB  pitch worst "
                        "%6.0f c, %3.0f%% within 50 c (%zu)  bands worst %5.1f dB\n",
                        sound.name.c_str(), d.length_ms, d.length_allowed_ms, d.level_worst, 100.0 * d.level_share,
                        d.pitch_worst, 100.0 * d.pitch_share, d.pitch_windows, d.band_worst);
        }
        if (const char* dump = std::getenv("OSC_SFXR_DUMP"); dump != nullptr && sound.name == dump) {
            const auto show = [](const char* what, const std::vector<double>& want, const std::vector<double>& have) {
                std::printf("%s\n", what);
                for (std::size_t i = 0; i < std::max(want.size(), have.size()); ++i) {
                    std::printf("  %3zu %8.1f %8.1f\n", i, i < want.size() ? want[i] : -1.0,
                                i < have.size() ? have[i] : -1.0);
                }
            };
            show("level", sound.measures.level, got.level);
            show("pitch", sound.measures.pitch, got.pitch);
            show("bands", sound.measures.bands, got.bands);
        }
        const Departure* departs = departure_of(sound.name);
        EXPECT_LE(std::fabs(d.length_ms), d.length_allowed_ms);
        // Nine windows in ten within, or all but one of a short sound's.
        if (departs == nullptr || !departs->level) {
            EXPECT_TRUE(d.level_share >= 0.9 || d.level_off <= 1) << d.level_off << " windows' levels off";
        }
        if (departs == nullptr || !departs->pitch) {
            EXPECT_TRUE(d.pitch_share >= 0.9 || d.pitch_off <= 1) << d.pitch_off << " windows' pitches off";
        }
        if (departs == nullptr || !departs->bands) {
            EXPECT_LE(d.band_worst, 6.0);
        }
    }
}

}  // namespace
}  // namespace osc::voice
