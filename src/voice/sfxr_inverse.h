// A note's settings as the sfxr sound nearest them: settings_of (sfxr.h)
// run backwards, value by value, for a share code of a stream; and what
// such a code cannot carry, row by row, in words a user reads.
#pragma once

#include <string>
#include <vector>

#include "settings.h"
#include "sfxr.h"

namespace osc::voice::sfxr {

// The sfxr sound whose settings_of is nearest `settings`. Where
// settings_of's formula inverts, its inverse; where it does not (a
// low-pass whose Q sfxr's damping cannot reach), a bisection over it.
//
// - The values stay within sfxr's own ranges wherever a value there plays
//   the settings; past them (as sfxr's random draws them) only where none
//   does, and never past what read() takes (-2 to 2): a pitch above
//   3532 Hz, a stage longer than 2.27 s, a repeat or jump later than 0.45 s.
// - Where settings_of rounds to whole frames or sub-steps (the envelope's
//   stages, the repeat and the jump's time, a pitch that nothing moves, the
//   jump of such a pitch), the value is the middle of the ones that round
//   alike, so that the share code's 32 bits, cut towards zero, play it too.
// - A value the settings do not hear (a duty of a sine, a vibrato speed
//   with no depth) is 0; jsfxr's default sample rate and size; sound_vol
//   from the gain.
// - The sawtooth is sfxr's sawtooth at duty 0 (our triangle with bend 0,
//   the same wave as our sawtooth upside down); a bend above 0.5 is its
//   mirror below (the same wave upside down), with the sweep turned.
// - An endless note is sfxr's longest sustain within its range: 2.27 s.
//
// For a sound s within sfxr's ranges, sound_of(settings_of(s)) plays as s
// does (settings_of gives the same settings, to a part in 10^7 or 10^-9 of
// the unit) and gives back each value settings_of hears to within 10^-6,
// or, where settings_of rounds it, within the span that rounds alike
// (tests/voice).
Sound sound_of(const NoteSettings& settings);

// What a share code of sound_of(settings) does not play as `settings` do:
// one line for each row whose value the code's settings differ from by
// more than a listener hears, naming the row, its value and what the code
// plays instead (and why, where sfxr's reason is not plain). Empty when the
// code plays the settings.
//
// "By more than a listener hears": 1 cent in a pitch or a cutoff (a sweep:
// 1 cent over the note), 0.1 dB in a level or a Q, 1 ms in a time, 0.01
// semitones in a jump or a vibrato's depth, 0.001 in a bend (over the note,
// for its sweep), 1 us in the flanger's delay (over the note, for its
// sweep), 1 % of a vibrato's cycle over the note. Two settings that play
// the same wave compare equal: a bend above 0.5 and its mirror, a plain
// sawtooth and our triangle at bend 0, a negative frequency and its
// magnitude, a high-pass below sfxr's least (0.56 Hz) and that least, a
// pitch's floor or lowest frequency its glide never reaches, a seed or a
// noise colour of a note that is no noise.
//
// The code carries no sound_vol: sfxr.me and from_sfxr play it at 0.5, and
// a note of another level says so in its gain's line.
std::vector<std::string> not_carried(const NoteSettings& settings);

}  // namespace osc::voice::sfxr
