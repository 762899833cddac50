// sfxr-survey: what the generators and mutate make, measured. For each
// kind, the sounds generate(kind, seed) returns for N seeds, and chains of
// mutate from generated sounds, each played by the voice at 44100 Hz to
// its end (voice_note.h) and measured (sound_measures.h). Printed as
// Markdown tables, per kind:
//
//   - how many first draws (first nudges) were playable, how many sounds
//     were after the redraws (the further nudges), and mutate's sounds
//     left unchanged because no nudge was playable;
//   - the faults, of the first draws and of what was returned: NaN,
//     silent (no frame above 0.01), a frame beyond [-1, 1], over 6 s;
//   - min / median / max of the length, the peak, the RMS level over the
//     whole sound, the pitch measured at its start and at its end (the
//     first and last 20 ms that show one, 40 Hz to 4 kHz), the energy
//     median (the octave band where half the energy is below) and how far
//     the note drives into the voice's limit at full scale;
//   - the share that would be kept by the criteria below, and what fails
//     the others.
//
//   sfxr-survey [--seeds N] [--chains C] [--steps S] [--kind NAME] [--jobs J]
//
// N seeds of generate (0 to N - 1, default 300); C chains of S mutates
// (default 300 and 5), chain c from generate(kind, c), step s with seed
// c * 1000 + s; the kinds measured side by side on J threads (default 6).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "sfxr_generate.h"
#include "sound_measures.h"
#include "voice_note.h"

namespace {

using namespace osc;
using voice::sfxr::Kind;
using voice::sfxr::Sound;

constexpr Kind all_kinds[] = {Kind::PickUp, Kind::Laser, Kind::Explosion, Kind::PowerUp,
                              Kind::Hit,    Kind::Jump,  Kind::Blip,      Kind::Random};

// ------------------------------------------------------------ the criteria

// A sound worth keeping, by measurement:
//   audible       its peak above -30 dBFS;
//   not clipped   the voice's limit takes off at most 12 dB: the peak the
//                 note would have without the limit is under 4 times
//                 full scale (sfxr's punch and volume drive many of its
//                 own sounds 2 to 9 dB into its WAV's clip);
//   its length    within the kind's range (length_range);
//   heard pitch   the energy median (half the energy below it) within
//                 the bands of 62.5 Hz to 4 kHz, 44 Hz to 5.7 kHz: not
//                 mostly below hearing's bottom octaves, not a shrill
//                 whistle or hiss mostly above 5.7 kHz.
constexpr double audible_db = -30.0;
constexpr double clipped_db = 12.0;
constexpr std::size_t lowest_band = 0, highest_band = 6;  // 62.5 Hz and 4 kHz

struct Range {
    double shortest, longest;  // seconds
};

// sfxr's envelope of a sustain and a decay: each stage value² · 100000
// frames at 44100 Hz.
constexpr double envelope_seconds(double sustain, double decay) {
    return (sustain * sustain + decay * decay) * 100000.0 / 44100.0;
}

// No sound of any kind under 20 ms (a click: too short for a pitch to be
// heard, or read in one 20 ms window); none longer than half as long
// again as the longest envelope the kind's generator draws (its sustain
// and decay at the top of their ranges), room for a few mutates; random,
// whose envelope reaches 6 s, up to 3 s, as long as a game's one-shot
// sound runs.
Range length_range(Kind kind) {
    constexpr double shortest = 0.02, room = 1.5;
    switch (kind) {
        case Kind::PickUp: return {shortest, room * envelope_seconds(0.1, 0.5)};
        case Kind::Laser: return {shortest, room * envelope_seconds(0.3, 0.4)};
        case Kind::Explosion: return {shortest, room * envelope_seconds(0.4, 0.5)};
        case Kind::PowerUp: return {shortest, room * envelope_seconds(0.4, 0.5)};
        case Kind::Hit: return {shortest, room * envelope_seconds(0.1, 0.3)};
        case Kind::Jump: return {shortest, room * envelope_seconds(0.4, 0.3)};
        case Kind::Blip: return {shortest, room * envelope_seconds(0.2, 0.2)};
        case Kind::Random: return {shortest, 3.0};
    }
    return {0.0, 0.0};
}

// ------------------------------------------------------------ measures

struct Measured {
    bool nan = false, out_of_range = false, silent = false, too_long = false;
    double seconds = 0.0;
    double peak_db = measures::quietest, rms_db = measures::quietest;
    double drive_db = measures::quietest;  // the peak without the limit
    std::optional<double> start_pitch, end_pitch;
    int energy_band = -1;  // -1 below 44 Hz, band_count above
    bool playable() const { return !nan && !out_of_range && !silent && !too_long; }
};

double db(double amplitude) { return amplitude > 0.0 ? std::max(measures::quietest, 20.0 * std::log10(amplitude)) : measures::quietest; }

Measured measure_sound(const Sound& sound) {
    const voice::NoteSettings settings = voice::sfxr::settings_of(sound);
    const std::vector<float> note = measures::note_of(settings);
    Measured m;
    m.seconds = static_cast<double>(note.size()) / measures::voice_rate;
    m.too_long = m.seconds > voice::sfxr::longest_seconds;
    float peak = 0.0f;
    double squares = 0.0;
    std::vector<float> finite;
    finite.reserve(note.size());
    for (const float x : note) {
        if (std::isnan(x)) {
            m.nan = true;
            finite.push_back(0.0f);
            continue;
        }
        m.out_of_range = m.out_of_range || std::fabs(x) > 1.0f;
        peak = std::max(peak, std::fabs(x));
        squares += static_cast<double>(x) * x;
        finite.push_back(x);
    }
    m.silent = !(peak > 0.01f);
    m.peak_db = db(peak);
    m.rms_db = note.empty() ? measures::quietest : db(std::sqrt(squares / static_cast<double>(note.size())));
    // The same note 36 dB down (the most the gain drives into the limit),
    // where the limit takes nothing off: its peak, 36 dB up, is the note's
    // without the limit.
    constexpr double down = 64.0;
    voice::NoteSettings quiet = settings;
    quiet.gain = settings.gain > 0.0 ? std::min(settings.gain, down) / down : 0.0;
    float quiet_peak = 0.0f;
    for (const float x : measures::note_of(quiet)) {
        if (!std::isnan(x)) quiet_peak = std::max(quiet_peak, std::fabs(x));
    }
    m.drive_db = db(static_cast<double>(quiet_peak) * down);
    // Only readings within the measure's range, 40 Hz to 4 kHz: at the
    // edge of its search its interpolation can throw one far off.
    for (const double p : measures::pitches(finite, measures::voice_rate)) {
        if (!(p >= 40.0 && p <= 4000.0)) continue;
        if (!m.start_pitch) m.start_pitch = p;
        m.end_pitch = p;
    }
    // The bands hold the energy from 44 Hz up; what they lack is below.
    const std::vector<double> bands = measures::octave_bands(finite, measures::voice_rate);
    const auto share = [](double band_db) { return band_db > measures::quietest ? std::pow(10.0, band_db / 10.0) : 0.0; };
    double sum = 1.0;
    for (const double b : bands) sum -= share(b);
    m.energy_band = -1;
    for (std::size_t b = 0; sum < 0.5 && b < bands.size(); ++b) {
        sum += share(bands[b]);
        m.energy_band = static_cast<int>(b);
    }
    return m;
}

// ------------------------------------------------------------ one kind

struct Faults {
    int nan = 0, silent = 0, out_of_range = 0, too_long = 0;
    void count(const Measured& m) {
        nan += m.nan;
        silent += m.silent;
        out_of_range += m.out_of_range;
        too_long += m.too_long;
    }
};

struct Judged {
    int kept = 0, quiet = 0, clipped = 0, short_ = 0, long_ = 0, low = 0, high = 0;
};

struct Survey {
    int sounds = 0;
    int first_kept = 0, kept_later = 0, unchanged = 0;
    Faults first, returned;
    std::vector<double> seconds, peaks, rms, start_pitch, end_pitch, energy, drive;
    int pitched = 0;
    Judged judged;

    void add(Kind kind, const Measured& m) {
        ++sounds;
        returned.count(m);
        seconds.push_back(m.seconds);
        peaks.push_back(m.peak_db);
        rms.push_back(m.rms_db);
        if (m.start_pitch) {
            ++pitched;
            start_pitch.push_back(*m.start_pitch);
            end_pitch.push_back(*m.end_pitch);
        }
        energy.push_back(m.energy_band < 0 ? 0.0
                         : m.energy_band >= static_cast<int>(measures::band_count)
                             ? 22050.0
                             : measures::band_centre(static_cast<std::size_t>(m.energy_band)));
        const Range range = length_range(kind);
        const bool quiet = m.peak_db <= audible_db, clipped = m.drive_db > clipped_db;
        const bool too_short = m.seconds < range.shortest, too_long = m.seconds > range.longest;
        const bool low = m.energy_band < static_cast<int>(lowest_band);
        const bool high = m.energy_band > static_cast<int>(highest_band);
        judged.quiet += quiet;
        judged.clipped += clipped;
        judged.short_ += too_short;
        judged.long_ += too_long;
        judged.low += low;
        judged.high += high;
        judged.kept += !quiet && !clipped && !too_short && !too_long && !low && !high && m.playable();
        drive.push_back(m.drive_db);
    }

    void merge(const Survey& o) {
        sounds += o.sounds;
        first_kept += o.first_kept;
        kept_later += o.kept_later;
        unchanged += o.unchanged;
        for (auto [to, from] : {std::pair{&first, &o.first}, std::pair{&returned, &o.returned}}) {
            to->nan += from->nan;
            to->silent += from->silent;
            to->out_of_range += from->out_of_range;
            to->too_long += from->too_long;
        }
        for (auto [to, from] : {std::pair{&seconds, &o.seconds}, std::pair{&peaks, &o.peaks}, std::pair{&rms, &o.rms},
                                std::pair{&start_pitch, &o.start_pitch}, std::pair{&end_pitch, &o.end_pitch},
                                std::pair{&energy, &o.energy}, std::pair{&drive, &o.drive}}) {
            to->insert(to->end(), from->begin(), from->end());
        }
        pitched += o.pitched;
        judged.kept += o.judged.kept;
        judged.quiet += o.judged.quiet;
        judged.clipped += o.judged.clipped;
        judged.short_ += o.judged.short_;
        judged.long_ += o.judged.long_;
        judged.low += o.judged.low;
        judged.high += o.judged.high;
    }
};

struct Options {
    int seeds = 300, chains = 300, steps = 5, jobs = 6;
    std::vector<Kind> kinds;
};

bool same(const Sound& a, const Sound& b) {
    bool equal = a.wave_type == b.wave_type;
#define OSC_SFXR_SAME(name) equal = equal && a.name == b.name;
    OSC_SFXR_VALUES(OSC_SFXR_SAME)
#undef OSC_SFXR_SAME
    return equal;
}

struct KindSurvey {
    Survey generated, mutated;
};

// generate's sounds of seeds `from` to `to` - 1.
Survey survey_generate(Kind kind, int from, int to) {
    Survey out;
    for (int seed = from; seed < to; ++seed) {
        const auto u = static_cast<std::uint64_t>(seed);
        const Sound first = voice::sfxr::draw(kind, u);
        const Measured first_heard = measure_sound(first);
        out.first.count(first_heard);
        out.first_kept += first_heard.playable();
        const Sound s = voice::sfxr::generate(kind, u);
        const bool redrawn = !same(s, first);
        const Measured heard = redrawn ? measure_sound(s) : first_heard;
        out.kept_later += redrawn && heard.playable();
        out.add(kind, heard);
    }
    return out;
}

// The mutate chains `from` to `to` - 1, of `steps` each.
Survey survey_mutate(Kind kind, int from, int to, int steps) {
    Survey out;
    for (int chain = from; chain < to; ++chain) {
        Sound s = voice::sfxr::generate(kind, static_cast<std::uint64_t>(chain));
        for (int step = 1; step <= steps; ++step) {
            const auto seed = static_cast<std::uint64_t>(chain) * 1000 + static_cast<std::uint64_t>(step);
            const Sound first = voice::sfxr::nudged(s, seed);
            const Measured first_heard = measure_sound(first);
            out.first.count(first_heard);
            out.first_kept += first_heard.playable();
            const Sound before = s;
            voice::sfxr::mutate(s, seed);
            const bool first_taken = same(s, first);
            const Measured heard = first_taken ? first_heard : measure_sound(s);
            if (!first_taken) {
                if (same(s, before)) {
                    ++out.unchanged;
                } else {
                    out.kept_later += heard.playable();
                }
            }
            out.add(kind, heard);
        }
    }
    return out;
}

// ------------------------------------------------------------ printing

std::string spread(std::vector<double> v, const char* format) {
    if (v.empty()) return "–";
    std::sort(v.begin(), v.end());
    const auto one = [&](double x) {
        char text[32];
        std::snprintf(text, sizeof text, format, x);
        return std::string(text);
    };
    return one(v.front()) + " / " + one(v[v.size() / 2]) + " / " + one(v.back());
}

std::string band_name(double centre) {
    if (centre <= 0.0) return "< 44";
    if (centre >= 22050.0) return "> 22k";
    char text[16];
    if (centre >= 1000.0) {
        std::snprintf(text, sizeof text, "%gk", centre / 1000.0);
    } else {
        std::snprintf(text, sizeof text, "%g", centre);
    }
    return text;
}

std::string band_spread(std::vector<double> v) {
    if (v.empty()) return "–";
    std::sort(v.begin(), v.end());
    return band_name(v.front()) + " / " + band_name(v[v.size() / 2]) + " / " + band_name(v.back());
}

std::string percent(int count, int whole) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f %%", whole > 0 ? 100.0 * count / whole : 0.0);
    return text;
}

std::string faults(const Faults& f) {
    char text[64];
    std::snprintf(text, sizeof text, "%d / %d / %d / %d", f.nan, f.silent, f.out_of_range, f.too_long);
    return text;
}

void print(const Options& o, const std::vector<Kind>& kinds, const std::vector<KindSurvey>& surveys) {
    std::printf("## generate: %d seeds of each kind\n\n", o.seeds);
    std::printf("| kind | first draws kept | kept after a redraw | faults of the first draws | faults returned | would keep |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const Survey& s = surveys[k].generated;
        std::printf("| %s | %d of %d | %d | %s | %s | %s |\n", std::string(voice::sfxr::kind_name(kinds[k])).c_str(),
                    s.first_kept, s.sounds, s.kept_later, faults(s.first).c_str(), faults(s.returned).c_str(),
                    percent(s.judged.kept, s.sounds).c_str());
    }
    std::printf("\nFaults: NaN / silent / beyond [-1, 1] / over %g s.\n\n", voice::sfxr::longest_seconds);
    std::printf("## mutate: %d chains of %d steps from generated sounds of each kind\n\n", o.chains, o.steps);
    std::printf("| kind | first nudges kept | kept after another nudge | left unchanged | faults of the first nudges | "
                "faults returned | would keep |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const Survey& s = surveys[k].mutated;
        std::printf("| %s | %d of %d | %d | %d | %s | %s | %s |\n", std::string(voice::sfxr::kind_name(kinds[k])).c_str(),
                    s.first_kept, s.sounds, s.kept_later, s.unchanged, faults(s.first).c_str(),
                    faults(s.returned).c_str(), percent(s.judged.kept, s.sounds).c_str());
    }
    const auto measures_table = [&](const char* title, Survey KindSurvey::* which) {
        std::printf("\n## %s: min / median / max\n\n", title);
        std::printf("| kind | length (s) | peak (dBFS) | RMS (dBFS) | pitch at the start (Hz) | pitch at the end (Hz) | "
                    "with a pitch | energy median (Hz band) | into the limit (dB) |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|\n");
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const Survey& s = surveys[k].*which;
            std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                        std::string(voice::sfxr::kind_name(kinds[k])).c_str(), spread(s.seconds, "%.3g").c_str(),
                        spread(s.peaks, "%.1f").c_str(), spread(s.rms, "%.1f").c_str(),
                        spread(s.start_pitch, "%.0f").c_str(), spread(s.end_pitch, "%.0f").c_str(),
                        percent(s.pitched, s.sounds).c_str(), band_spread(s.energy).c_str(),
                        spread(s.drive, "%.1f").c_str());
        }
    };
    measures_table("generate", &KindSurvey::generated);
    measures_table("mutate", &KindSurvey::mutated);
    const auto judged_table = [&](const char* title, Survey KindSurvey::* which) {
        std::printf("\n## %s: what fails the criteria\n\n", title);
        std::printf("| kind | length range (s) | quiet | clipped | short | long | low | high | would keep |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|\n");
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const Survey& s = surveys[k].*which;
            const Range r = length_range(kinds[k]);
            const Judged& j = s.judged;
            std::printf("| %s | %.2g to %.2g | %d | %d | %d | %d | %d | %d | %s |\n",
                        std::string(voice::sfxr::kind_name(kinds[k])).c_str(), r.shortest, r.longest, j.quiet,
                        j.clipped, j.short_, j.long_, j.low, j.high, percent(j.kept, s.sounds).c_str());
        }
    };
    judged_table("generate", &KindSurvey::generated);
    judged_table("mutate", &KindSurvey::mutated);
    std::printf("\nWould keep: peak above %g dBFS; at most %g dB into the limit; the length within the range; "
                "the energy median within the 62.5 Hz to 4 kHz bands (44 Hz to 5.7 kHz); playable.\n",
                audible_db, clipped_db);
}

bool read_count(const char* text, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 1000000) return false;
    out = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        int* count = arg == "--seeds" ? &o.seeds : arg == "--chains" ? &o.chains : arg == "--steps" ? &o.steps
                     : arg == "--jobs"  ? &o.jobs
                                        : nullptr;
        if (count && has_value && read_count(argv[i + 1], *count)) {
            ++i;
        } else if (arg == "--kind" && has_value && voice::sfxr::kind_of(argv[i + 1])) {
            o.kinds.push_back(*voice::sfxr::kind_of(argv[++i]));
        } else {
            std::fprintf(stderr,
                         "usage: sfxr-survey [--seeds N] [--chains C] [--steps S] [--kind NAME]... [--jobs J]\n"
                         "  NAME: pickup, laser, explosion, powerup, hit, jump, blip or random\n");
            return 2;
        }
    }
    const std::vector<Kind> kinds = o.kinds.empty() ? std::vector<Kind>(std::begin(all_kinds), std::end(all_kinds)) : o.kinds;
    // Pieces of 10 seeds (or chains) of a kind, as many threads as asked
    // taking the next piece, then added up per kind in order.
    struct Piece {
        std::size_t kind;
        bool chains;
        int from, to;
        Survey survey;
    };
    constexpr int piece = 10;
    std::vector<Piece> pieces;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        for (int from = 0; from < o.seeds; from += piece) pieces.push_back({k, false, from, std::min(o.seeds, from + piece), {}});
        for (int from = 0; from < o.chains; from += piece) pieces.push_back({k, true, from, std::min(o.chains, from + piece), {}});
    }
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < pieces.size();) {
            Piece& p = pieces[i];
            p.survey = p.chains ? survey_mutate(kinds[p.kind], p.from, p.to, o.steps)
                                : survey_generate(kinds[p.kind], p.from, p.to);
        }
    };
    std::vector<std::thread> threads;
    for (int j = 1; j < std::max(1, o.jobs); ++j) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
    std::vector<KindSurvey> surveys(kinds.size());
    for (const Piece& p : pieces) (p.chains ? surveys[p.kind].mutated : surveys[p.kind].generated).merge(p.survey);
    print(o, kinds, surveys);
    return 0;
}
