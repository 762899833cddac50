// An sfxr sound written back out (as an sfxr.me share code, or as the JSON
// sfxr.me downloads), and the original generator's binary .sfxr files read.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sfxr.h"

namespace osc::voice::sfxr {

// The sound's sfxr.me share code: base58 of wave_type as a byte and the 22
// values as little-endian 32-bit floats, each cut to 32 bits towards zero
// as jsfxr's toB58 cuts it. The same text jsfxr writes for the same values,
// with two departures where jsfxr's own reader would not get the value
// back: a value below the smallest normal float (about 1.2e-38) is written
// as 0, not as infinity, and the 32-bit exponent is always the right one
// (jsfxr, taking it from a logarithm, is off by one for a few powers of two
// below 2^-28 and for values within a double's step under a power of two).
// sound_vol, sample_rate and sample_size are not in a share code.
// read(share_code(s)) gives s back, to 32 bits.
std::string share_code(const Sound& sound);

// The sound as the JSON object sfxr.me downloads (jsfxr's Params as
// JSON.stringify writes them): "oldParams":true, wave_type, the 22 values,
// sound_vol, sample_rate and sample_size, on one line. Each number is
// written in plain decimals when a few of them read back exactly (for any
// value of magnitude above about 1e-6, in as few digits as that takes),
// else in 17 significant digits with an exponent; a value that is not a
// number is written null. Independent of the C locale.
std::string json(const Sound& sound);

// Reads the original generator's .sfxr file: little-endian, an int32
// version (100, 101 or 102), an int32 wave_type, then 32-bit floats in the
// file's own order (sound_vol in version 102 only, freq_dramp, arp_speed and
// arp_mod in 101 and 102; a field a version lacks keeps jsfxr's default),
// with the filter_on byte and vib_delay read and ignored. A file of another
// version, cut short, with bytes after its last field, or whose wave_type
// or values are out of range gives no sound and the one line that says so.
Read read_sfxr_file(std::span<const std::uint8_t> bytes);

}  // namespace osc::voice::sfxr
