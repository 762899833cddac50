// The sound designer's settings, measured from the voice's frames: the
// decay to a sustain level, the sweep's change, the jumps, the lowest
// frequency, the repeat, the bend's sweep, the filters, the flanger and the
// limit to full scale; each one hostile (NaN, infinities, negative, huge,
// changed mid-note) on every shape in both modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "live.h"
#include "measure.h"

namespace osc::voice {
namespace {

// The rate every note here is played and measured at. The bare frame counts below are times at
// this rate: 44100 is a second, 4410 is 100 ms, 441 is 10 ms. They do not follow this constant, so
// a new rate means changing them too.
constexpr float mix_rate = 44100.0f;

// A fresh note of `settings`, played in blocks of `block` frames, `most`
// frames at most; where it ended (-1 for not).
struct Note {
    std::vector<StereoFrame> frames;
    // The voice's own frame count, read after the block in which ended() was first seen true; a
    // second ending would overwrite it.
    std::int64_t ended_after = -1;
    // Changes of ended() from false to true, seen only between blocks. More than one means a
    // finished note came back to life.
    int endings = 0;
};
// Plays on to `most` frames even after the note has ended, so `frames` always holds exactly `most`
// of them and a test can look at the tail. The last block is cut short: 44100 frames in blocks of
// 512 are 86 full ones and one of 68.
Note play(const NoteSettings& settings, std::int64_t most, std::int64_t block = 512) {
    Voice voice(mix_rate);
    voice.restart();
    Note note;
    bool was_ended = false;
    for (std::int64_t at = 0; at < most; at += block) {
        // The filler of 9 is far beyond full scale, so a frame the voice leaves unwritten fails
        // the checks against 1 instead of passing as silence.
        std::vector<StereoFrame> out(static_cast<std::size_t>(std::min(block, most - at)), StereoFrame{9.0f, 9.0f});
        voice.play(std::span(out), settings, 1.0);
        note.frames.insert(note.frames.end(), out.begin(), out.end());
        if (voice.ended() && !was_ended) {
            ++note.endings;
            // A test below expects exactly 4410 from blocks of 512, which is no block boundary, so
            // this count has to stand still at the frame of the ending and not run on to the
            // block's end.
            note.ended_after = voice.frames_played();
        }
        was_ended = voice.ended();
    }
    return note;
}

// The nearest frame to a time in seconds: 0.1 s is frame 4410. A time of 1.0 s is frame 44100, one
// past the end of a note of 44100 frames, so a test that looks there has to play longer.
std::size_t frame_at(double s) { return static_cast<std::size_t>(std::lround(s * mix_rate)); }

// Hands on to the four-argument function of measure.h with this file's rate. It gives 0 where it
// finds fewer than two wraps; cents() turns that into minus infinity, so an unmeasurable pitch
// fails its test.
double pitch_between(const std::vector<StereoFrame>& frames, std::size_t from, std::size_t to) {
    return voice::pitch_between(frames, from, to, mix_rate);
}

// Root mean square of the x channel over [from, to). Nothing is checked here: `to` must be greater
// than `from`, or the division is by zero, and at most the number of frames.
double rms_between(const std::vector<StereoFrame>& frames, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(frames[i].x) * frames[i].x;
    return std::sqrt(sum / static_cast<double>(to - from));
}

// 1200 cents are an octave, whatever the pitch, so one tolerance serves 110 Hz and 440 Hz alike.
// The 15 cents used below are about 0.9 percent, or 1 Hz at 110 Hz.
double cents(double got, double want) { return 1200.0 * std::log2(got / want); }

// The mode stays at the default of NoteSettings; pitch_between() reads its wraps from a cycle-mode
// sawtooth.
NoteSettings sawtooth(double frequency) {
    NoteSettings s;
    s.shape = Waveform::Sawtooth;
    s.frequency = frequency;
    return s;
}

// With the first rows' times the 1 s note rises until 0.1 s, decays until 0.3 s, holds until 0.8 s
// and is released until 1 s. Half way down the decay from 1 to 0.25 is 1 - 0.75 / 2 = 0.625; half
// way down the release is 0.25 / 2 = 0.125.
TEST(Designer, TheDecayFallsFromFullToTheSustainLevelAndTheReleaseFromThere) {
    // A square's size is its level, frame by frame.
    const struct {
        const char* what;
        // Sustain is a level, the other three are seconds.
        double attack, decay, sustain, release;
        double at, level;  // seconds into the 1 s note, and the level there
    } cases[] = {
        {"the attack's end is full level", 0.1, 0.2, 0.25, 0.2, 0.1, 1.0},
        {"half way down the decay", 0.1, 0.2, 0.25, 0.2, 0.2, 0.625},
        {"the sustain level holds", 0.1, 0.2, 0.25, 0.2, 0.6, 0.25},
        {"half way down the release, from the sustain level", 0.1, 0.2, 0.25, 0.2, 0.9, 0.125},
        {"no decay time: the sustain level from the attack's end", 0.0, 0.0, 0.5, 0.0, 0.3, 0.5},
        {"a sustain of 1 is no decay", 0.0, 0.3, 1.0, 0.0, 0.5, 1.0},
        {"a sustain above 1 is full level", 0.0, 0.3, 4.0, 0.0, 0.5, 1.0},
        {"a sustain below 0 is silence", 0.0, 0.1, -2.0, 0.0, 0.5, 0.0},
        {"a NaN sustain is full level", 0.0, 0.1, std::nan(""), 0.0, 0.5, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NoteSettings s;
        s.shape = Waveform::Square;
        s.frequency = 100.0;
        // The length takes in the release: a release of 0.2 s starts at 0.8 s, not at 1 s.
        s.length = 1.0;
        s.attack = c.attack;
        s.decay = c.decay;
        s.sustain = c.sustain;
        s.release = c.release;
        const Note note = play(s, 44100);
        // The square may be in either half at this frame, so only its size is compared. The
        // tolerance is about nine frames of the 0.1 s attack, which climbs 1 / 4410 a frame.
        EXPECT_NEAR(std::fabs(note.frames[frame_at(c.at)].x), c.level, 2e-3);
        // A NaN fails this too, since no comparison with it holds, which matters for the row with
        // the NaN sustain.
        for (const StereoFrame& f : note.frames) ASSERT_LE(std::fabs(f.x), 1.0f);
    }
}

// With a change, the sweep has moved sweep * t + change * t * t / 2 octaves after t seconds: 1 + 1
// = 2 for the first row, -2 + 2 = 0 for the second. Jumps are in semitones, so 12 and -5 leave 7,
// or about 164.8 Hz from 110.
TEST(Designer, ThePitchChangesAsAsked) {
    const struct {
        const char* what;
        // A plain function pointer is enough, as the lambdas capture nothing.
        void (*set)(NoteSettings&);
        double at;    // seconds
        double want;  // Hz
    } cases[] = {
        {"a sweep that changes: 1 + 2t octaves a second, 2 octaves up after a second",
         [](NoteSettings& s) { s.sweep = 1.0; s.sweep_change = 2.0; }, 1.0, 440.0},
        {"a falling sweep turned upward by its change, back at its start after a second",
         [](NoteSettings& s) { s.sweep = -2.0; s.sweep_change = 4.0; }, 1.0, 110.0},
        {"a falling glide holds at its floor",
         [](NoteSettings& s) { s.frequency = 880.0; s.sweep = -4.0; s.sweep_floor = 220.0; }, 1.0, 220.0},
        {"a jump up leaves the floor where it is",
         [](NoteSettings& s) { s.frequency = 880.0; s.sweep = -4.0; s.sweep_floor = 220.0; s.jump = 12.0;
                               // By 0.9 s the sweep without its floor would be at 880 / 2^3.6,
                               // about 73 Hz, and the jump doubles that to 145 Hz, still under
                               // 220. Were the jump applied to the held pitch or to the floor,
                               // more than 220 Hz would be heard at 1 s.
                               s.jump_time = 0.9; }, 1.0, 220.0},
        {"before the jump", [](NoteSettings& s) { s.jump = 12.0; s.jump_time = 0.25; }, 0.2, 110.0},
        {"after the jump an octave up", [](NoteSettings& s) { s.jump = 12.0; s.jump_time = 0.25; }, 0.3, 220.0},
        {"two jumps add up",
         [](NoteSettings& s) { s.jump = 12.0; s.jump_time = 0.1; s.second_jump = -5.0; s.second_jump_time = 0.2; },
         0.3, 110.0 * std::pow(2.0, 7.0 / 12.0)},
        {"the second jump alone comes at its time",
         [](NoteSettings& s) { s.second_jump = 7.0; s.second_jump_time = 0.2; }, 0.1, 110.0},
        {"a repeat starts the sweep over",
         [](NoteSettings& s) { s.sweep = 2.0; s.repeat = 0.5; }, 0.52, 110.0 * std::pow(2.0, 2.0 * 0.02)},
        {"a repeat after the jump starts over from the jumped pitch",
         [](NoteSettings& s) { s.jump = 12.0; s.jump_time = 0.1; s.repeat = 0.3; }, 0.35, 220.0},
        {"a jump keeps its time from the note's start: not yet in the second repeat's start",
         [](NoteSettings& s) { s.jump = 12.0; s.jump_time = 0.4; s.repeat = 0.3; }, 0.35, 110.0},
        {"but within it at its time", [](NoteSettings& s) { s.jump = 12.0; s.jump_time = 0.4; s.repeat = 0.3; },
         0.45, 220.0},
        {"and from the start of each repeat after it",
         [](NoteSettings& s) { s.jump = 12.0; s.jump_time = 0.4; s.repeat = 0.3; }, 0.65, 220.0},
        {"a jump of NaN is none", [](NoteSettings& s) { s.jump = std::nan(""); }, 0.3, 110.0},
        {"a jump at a NaN time is none", [](NoteSettings& s) { s.jump = 12.0; s.jump_time = std::nan(""); }, 0.3, 110.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The row's change comes after the common start, so a row may replace the 110 Hz as well.
        NoteSettings s = sawtooth(110.0);
        c.set(s);
        // The extra 100 ms give the window around 1 s its second half, which reaches frame 44541.
        const Note note = play(s, 44100 + 4410);
        const std::size_t at = frame_at(c.at);
        // The window is 20 ms, 10 either side. At 110 Hz a cycle is about 401 frames, so the 882
        // frames hold at least the two wraps a pitch needs; a window much shorter would measure 0
        // for the low rows. A row's time must also keep 10 ms from any jump or repeat, or both
        // pitches are mixed.
        EXPECT_NEAR(cents(pitch_between(note.frames, at - 441, at + 441), c.want), 0.0, 15.0);
    }
}

TEST(Designer, AJumpComesAtItsFrame) {
    // Before the jump's frame the sawtooth climbs a step of 110 Hz a frame,
    // from it on twice that.
    NoteSettings s = sawtooth(110.0);
    s.jump = 12.0;
    // Exactly frame 1000, written as seconds.
    s.jump_time = 1000.0 / 44100.0;
    // The jump falls inside the second block of 512, on the last frame of a block of 7, and on the
    // first frame of the second block of 1000.
    for (const std::int64_t block : {std::int64_t{512}, std::int64_t{7}, std::int64_t{1000}}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        const Note note = play(s, 2000, block);
        // Both differences leave out the step from frame 999 to 1000. Neither pair may straddle a
        // wrap of the sawtooth, whose fall would swamp the ratio.
        const float before = note.frames[999].x - note.frames[998].x;
        const float after = note.frames[1001].x - note.frames[1000].x;
        EXPECT_NEAR(after / before, 2.0f, 1e-3f);
    }
}

TEST(Designer, AGlideBelowTheLowestFrequencyEndsTheNoteOnce) {
    // 880 Hz falling two octaves a second reaches 220 Hz after a second.
    NoteSettings s = sawtooth(880.0);
    s.sweep = -2.0;
    s.lowest_frequency = 220.0;
    for (const std::int64_t block : {std::int64_t{512}, std::int64_t{100}}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        // Two seconds for a note that ends after one, so that the second half can show a wrong
        // second ending or sound after the end.
        const Note note = play(s, 2 * 44100, block);
        EXPECT_EQ(note.endings, 1);
        // Within 44 frames, about 1 ms, of the second.
        EXPECT_NEAR(static_cast<double>(note.ended_after), 44100.0, 44.0);
        // Had the note not ended, -1 would become the largest size_t and the loop would check
        // nothing; the expectations above catch that case.
        for (std::size_t i = static_cast<std::size_t>(note.ended_after); i < note.frames.size(); ++i) {
            ASSERT_EQ(note.frames[i].x, 0.0f);
        }
    }
    // A note that starts below it ends at once; the vibrato does not count,
    // nor does a lowest frequency that is NaN or negative; the jump does.
    const struct {
        const char* what;
        void (*set)(NoteSettings&);
        // Exact, unlike the glide's: 0 is an ending before the first frame, -1 a note that
        // outlasts the second played, and 4410 the frame of the jump at 0.1 s, where 440 Hz drops
        // to 220, under the 300 asked for.
        std::int64_t ended_after;
    } cases[] = {
        {"below from the start", [](NoteSettings& x) { x.lowest_frequency = 1000.0; }, 0},
        {"a vibrato below it", [](NoteSettings& x) { x.lowest_frequency = 430.0; x.vibrato_rate = 5.0; x.vibrato_depth = 2.0; }, -1},
        {"NaN", [](NoteSettings& x) { x.lowest_frequency = std::nan(""); }, -1},
        {"negative", [](NoteSettings& x) { x.lowest_frequency = -5.0; }, -1},
        {"a jump down below it", [](NoteSettings& x) { x.lowest_frequency = 300.0; x.jump = -12.0; x.jump_time = 0.1; }, 4410},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NoteSettings x = sawtooth(440.0);
        c.set(x);
        const Note note = play(x, 44100);
        EXPECT_EQ(note.ended_after, c.ended_after);
    }
}

// The duty moves by the sweep each second but stops at 0.5, or at the far end of its half. From
// 0.1 at 0.2 a second it is 0.3 after 1 s and would be 0.7 after 3 s, so 0.5 is expected there;
// from 0.4 at -0.5 it would be -0.35 after 1.5 s, so 0.
TEST(Designer, TheBendSweepsWithinItsHalf) {
    // A square's duty: its share of positive frames over 10 ms.
    const auto duty_at = [](const Note& note, double at) {
        const std::size_t from = frame_at(at);
        int high = 0;
        // At 1000 Hz the 441 frames are ten cycles, which evens out the rounding of one cycle of
        // 44.1 frames. The sweeps move the duty by 0.005 at most meanwhile, well within the
        // tolerance of 0.02.
        for (std::size_t i = from; i < from + 441; ++i) high += note.frames[i].x > 0.0f ? 1 : 0;
        return high / 441.0;
    };
    const struct {
        const char* what;
        double bend, sweep, at, duty;
    } cases[] = {
        {"up from 0.1", 0.1, 0.2, 1.0, 0.3},
        {"held at 0.5 from below", 0.1, 0.2, 3.0, 0.5},
        {"down from 0.9", 0.9, -0.2, 1.0, 0.7},
        {"held at 0.5 from above", 0.9, -0.2, 3.0, 0.5},
        {"down from 0.4, held at 0", 0.4, -0.5, 1.5, 0.0},
        {"0.5 moves the way it sweeps", 0.5, 0.1, 2.0, 0.7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NoteSettings s;
        s.shape = Waveform::Square;
        s.frequency = 1000.0;
        s.bend_factor = c.bend;
        s.bend_sweep = c.sweep;
        const Note note = play(s, 4 * 44100);
        EXPECT_NEAR(duty_at(note, c.at), c.duty, 0.02);
    }
}

// The swept rows are measured from 1 s to 1.1 s, while the cutoff still moves. Three octaves down
// from 8 kHz is 1 kHz at the window's start and about 812 Hz at its end, so a 2 kHz sine is an
// octave or a little more above it: about -12 dB and falling, hence the bounds of -14 and -10.
TEST(Designer, TheFiltersPassAndStopWhatTheirCutoffsSay) {
    // A sine's level through each filter, against the same sine plain,
    // measured after the filter has settled.
    const struct {
        const char* what;
        double frequency;
        void (*set)(NoteSettings&);
        double low_db, high_db;  // the level's bounds, in dB
    } cases[] = {
        {"a low-pass passes what is well below its cutoff", 100.0, [](NoteSettings& s) { s.low_pass = 2000.0; }, -0.5, 0.5},
        {"a two-pole low-pass, 12 dB an octave: 3 octaves above, -36 dB", 8000.0,
         [](NoteSettings& s) { s.low_pass = 1000.0; }, -40.0, -32.0},
        {"at its cutoff, a Q of 10 rings 20 dB up", 1000.0,
         [](NoteSettings& s) { s.low_pass = 1000.0; s.low_pass_resonance = 10.0; }, 18.5, 21.0},
        {"a Q of 0.7071 is 3 dB down at the cutoff", 1000.0, [](NoteSettings& s) { s.low_pass = 1000.0; }, -3.5, -2.5},
        {"a high-pass passes what is well above its cutoff", 5000.0, [](NoteSettings& s) { s.high_pass = 100.0; }, -0.5, 0.5},
        {"and stops what is below: 6 dB an octave, 4 octaves below", 100.0,
         [](NoteSettings& s) { s.high_pass = 1600.0; }, -26.0, -22.0},
        {"a low-pass swept down 3 octaves from 8 kHz in a second", 2000.0,
         [](NoteSettings& s) { s.low_pass = 8000.0; s.low_pass_sweep = -3.0; }, -14.0, -10.0},
        {"a sweep stops at its end: at 4 kHz, not 1 kHz, after a second", 2000.0,
         [](NoteSettings& s) { s.low_pass = 8000.0; s.low_pass_sweep = -3.0; s.low_pass_sweep_end = 4000.0; }, -1.0, 0.5},
        {"a high-pass's sweep too: at 400 Hz, not 3.2 kHz", 2000.0,
         [](NoteSettings& s) { s.high_pass = 100.0; s.high_pass_sweep = 5.0; s.high_pass_sweep_end = 400.0; }, -1.0,
         0.0},
        {"a high-pass passes the top, its cutoff high as it may be", 18000.0,
         [](NoteSettings& s) { s.high_pass = 5700.0; }, -0.7, 0.2},
        {"a Q that tracks a cutoff swept 3 octaves down falls with it, 10 to 1.25: a 1 kHz sine just past the "
         "cutoff rings about 0 dB, not 12 dB up", 1000.0,
         [](NoteSettings& s) {
             s.low_pass = 8000.0; s.low_pass_sweep = -3.0; s.low_pass_resonance = 10.0;
             s.low_pass_resonance_tracking = 1.0;
         }, -1.5, 1.5},
        {"a cutoff beyond half the mix rate passes everything audible", 1000.0,
         [](NoteSettings& s) { s.low_pass = 1e9; }, -0.5, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NoteSettings s;
        s.frequency = c.frequency;
        // Small enough that a Q of 10, which makes the sine ten times larger, stays near 0.5. At
        // full level the limit to 1 would flatten the peak and the 20 dB could not be measured.
        s.gain = 0.05;
        // Played before the row's change, so the two notes differ in the filter alone and the
        // ratio is the filter's own gain.
        const Note plain = play(s, 44100 + 4410);
        c.set(s);
        const Note filtered = play(s, 44100 + 4410);
        // The 100 ms measured hold whole cycles of every frequency in the table, so the sine's
        // phase does not tilt the ratio.
        const double db = 20.0 * std::log10(rms_between(filtered.frames, 44100, 44100 + 4410) /
                                            rms_between(plain.frames, 44100, 44100 + 4410));
        EXPECT_GE(db, c.low_db);
        EXPECT_LE(db, c.high_db);
    }
}

TEST(Designer, TheFlangerAddsTheVoiceOfItsDelayBefore) {
    // A delay of half a cycle cancels a sine, one of a whole cycle doubles it.
    const struct {
        double delay;
        // The flanged note's RMS level over the plain one's.
        double ratio;
    } cases[] = {{0.5 / 1000.0, 0.0}, {1.0 / 1000.0, 2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        NoteSettings s;
        s.frequency = 1000.0;
        // The doubled sine reaches 0.8, under the limit to 1; a gain above 0.5 would be clipped
        // and the ratio fall short of 2.
        s.gain = 0.4;
        const Note plain = play(s, 8820);
        s.flanger_delay = c.delay;
        const Note flanged = play(s, 8820);
        // Measured from 100 ms on, long after the delayed voice has joined in. The delays are
        // 22.05 and 44.1 frames, not whole ones, so the cancelling is allowed a small rest.
        EXPECT_NEAR(rms_between(flanged.frames, 4410, 8820) / rms_between(plain.frames, 4410, 8820), c.ratio, 0.05);
    }
}

TEST(Designer, EveryNewSettingHostileOnEveryShapeInBothModesStaysInFullScale) {
    const double hostile[] = {std::nan(""),  std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), -3.0, 1e300, 1e-300, 0.0};
    // Each of the new rows by name; the rest set up as a loud note with
    // everything on.
    const Setting settings[] = {Setting::bend_sweep,    Setting::decay,          Setting::sustain,
                                Setting::sweep_change,  Setting::sweep_floor,    Setting::lowest_frequency,
                                Setting::jump,
                                Setting::jump_time,     Setting::second_jump,    Setting::second_jump_time,
                                Setting::repeat,        Setting::low_pass,       Setting::low_pass_resonance,
                                Setting::low_pass_sweep, Setting::low_pass_resonance_tracking, Setting::low_pass_sweep_end, Setting::high_pass,
                                Setting::high_pass_sweep, Setting::high_pass_sweep_end,
                                Setting::flanger_delay, Setting::flanger_sweep,  Setting::gain};
    for (const Setting setting : settings) {
        const SettingRow& row = row_of(setting);
        for (const double value : hostile) {
            for (int shape = 0; shape < 5; ++shape) {
                for (const Mode mode : {Mode::Step, Mode::Cycle}) {
                    SCOPED_TRACE(std::string(row.name) + " " + std::to_string(value) + " shape " +
                                 std::to_string(shape) + " mode " + std::to_string(static_cast<int>(mode)));
                    NoteSettings s;
                    s.shape = static_cast<Waveform>(shape);
                    s.mode = mode;
                    // Above a quarter of the mix rate, where the step rule's frames overshoot and
                    // the limit has work to do.
                    s.frequency = 15000.0;
                    s.length = 0.3;
                    s.decay = 0.05;
                    s.sustain = 0.5;
                    s.sweep = -1.0;
                    s.sweep_change = 3.0;
                    s.jump = 5.0;
                    s.jump_time = 0.05;
                    s.repeat = 0.1;
                    s.bend_sweep = 1.0;
                    s.low_pass = 20000.0;
                    s.low_pass_resonance = 20.0;
                    s.low_pass_sweep = 4.0;
                    s.high_pass = 10.0;
                    s.flanger_delay = 0.001;
                    s.flanger_sweep = 0.01;
                    auto bits = encode_all(s);
                    // Goes through the encoded words because a setting's number is its index
                    // there, so one loop reaches each of them without naming its member. Every
                    // setting listed must be a number: the word written is that of a double.
                    bits[static_cast<std::size_t>(setting)] = encode(value);
                    const NoteSettings hostile_settings = decode_all(bits);
                    // Hostile from the start, and from mid-note on.
                    for (const bool live : {false, true}) {
                        Voice voice(mix_rate);
                        voice.restart();
                        int endings = 0;
                        bool was_ended = false;
                        for (int block = 0; block < 40; ++block) {
                            std::vector<StereoFrame> out(512);
                            // The live note plays its first five blocks, 2560 frames or 58 ms,
                            // with the plain settings. By then the jump at 50 ms has come and the
                            // filters and the flanger hold sound, so the hostile value meets a
                            // voice in full swing.
                            voice.play(std::span(out), live && block < 5 ? s : hostile_settings, 1.0);
                            for (const StereoFrame& f : out) {
                                ASSERT_FALSE(std::isnan(f.x));
                                ASSERT_LE(std::fabs(f.x), 1.0f);
                                // With both channels equal, the checks on x hold for y as well.
                                ASSERT_EQ(f.x, f.y);
                            }
                            if (voice.ended() && !was_ended) ++endings;
                            was_ended = voice.ended();
                        }
                        // 40 blocks are 20480 frames and the note's 0.3 s are 13230, so it must
                        // end within them. A hostile lowest frequency may end it sooner, but its
                        // length must not then end it again.
                        EXPECT_EQ(endings, 1) << "a note of 0.3 s ends once";
                    }
                }
            }
        }
    }
}

TEST(Designer, TheStepRulesEdgesAreLimitedToFullScale) {
    // At bend 0.5 above a quarter of the mix rate the step rule's frames
    // reach 2.9; a voice sends none beyond 1.
    NoteSettings s;
    s.mode = Mode::Step;
    s.shape = Waveform::Square;
    s.frequency = 12000.0;
    // Half an octave a second carries the square from 12 kHz to about 17 kHz, so many step sizes
    // are tried.
    s.sweep = 0.5;
    const Note note = play(s, 44100);
    float loudest = 0.0f;
    for (const StereoFrame& f : note.frames) loudest = std::max(loudest, std::fabs(f.x));
    // Equal, not just at most 1: the frames have to reach the limit, or the test would pass on a
    // note that never overshoots.
    EXPECT_EQ(loudest, 1.0f);
}

// Each setting that moves with time has to go by the note's frames and not by the calls to play().
// The jumps, at frames 1323 and 3087, and the repeat, every 4851 frames, fall at different places
// within a block for each size tried.
TEST(Designer, EveryNewSettingOnTheFramesAreTheSameWhateverTheBlocks) {
    NoteSettings s;
    s.shape = Waveform::Triangle;
    s.frequency = 300.0;
    s.length = 0.6;
    s.attack = 0.01;
    s.decay = 0.1;
    s.sustain = 0.6;
    s.release = 0.1;
    s.sweep = -1.0;
    s.sweep_change = 2.0;
    s.jump = 4.0;
    s.jump_time = 0.03;
    s.second_jump = 3.0;
    s.second_jump_time = 0.07;
    s.repeat = 0.11;
    s.lowest_frequency = 20.0;
    s.bend_factor = 0.2;
    s.bend_sweep = 0.7;
    s.vibrato_rate = 6.0;
    s.vibrato_depth = 0.3;
    s.low_pass = 3000.0;
    s.low_pass_resonance = 4.0;
    s.low_pass_sweep = -1.0;
    s.high_pass = 200.0;
    s.high_pass_sweep = 1.0;
    s.flanger_delay = 0.001;
    s.flanger_sweep = -0.002;
    s.gain = 0.7;
    for (const Waveform shape : {Waveform::Triangle, Waveform::Noise}) {
        for (const Mode mode : {Mode::Cycle, Mode::Step}) {
            s.shape = shape;
            s.mode = mode;
            // The reference is a single call. Its 30000 frames outlast the note's 0.6 s, 26460
            // frames, so the ending and the silence after it are compared too.
            const Note whole = play(s, 30000, 30000);
            for (const std::int64_t block : {std::int64_t{1}, std::int64_t{63}, std::int64_t{64}, std::int64_t{65},
                                             std::int64_t{512}, std::int64_t{4097}}) {
                SCOPED_TRACE("blocks of " + std::to_string(block));
                const Note split = play(s, 30000, block);
                // Stops here if the sizes differ, since memcmp would read past the shorter one.
                ASSERT_EQ(split.frames.size(), whole.frames.size());
                // Compares bytes, with no tolerance: even 0 against -0 is a difference, which ==
                // would let through.
                EXPECT_EQ(std::memcmp(split.frames.data(), whole.frames.data(), whole.frames.size() * sizeof(StereoFrame)),
                          0);
            }
        }
    }
}

}  // namespace
}  // namespace osc::voice
