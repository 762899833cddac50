// The band-limited cycle mode's correction (Osc::band_limited), private to
// src/oscillator: oscillator.cpp makes a part's naive frames with the chunk
// loops and hands them here.
#pragma once

#include <cstdint>
#include <span>

#include "oscillator.h"

namespace osc::band_limit {

// The band-limited frames of one part of a tone from where the phase is,
// into `out`, and the phase and the memory moved past them: the naive
// frames `delay` frames before each (made by the chunk loops), plus the
// residuals of every edge and corner the phase passed, each frame scaled by
// its level. Starting afresh (BandLimitMemory::primed), the phase first
// moves `delay` steps on, so the first frame played is the naive one at the
// phase it starts from.
void play(Osc& osc, Waveform shape, const CyclePart& part, std::span<StereoFrame> out, CycleBend bend);

}  // namespace osc::band_limit
