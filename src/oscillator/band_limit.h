// The band-limited cycle mode's correction (Osc::band_limited), private to
// src/oscillator: oscillator.cpp makes a part's naive frames with the chunk
// loops and hands them here.
#pragma once

#include <cstdint>
#include <span>

#include "oscillator.h"

namespace osc::band_limit {

// Makes `out`, which holds the naive unscaled frames of a tone from phase `start`, frame k followed by a step of
// increment + k * glide (CyclePart), into the band-limited frames played
// now: the naive ones `delay` frames before, plus the residuals of every
// edge and corner the phase passed, each scaled by its level. The memory
// moves on past them.
void correct(Osc& osc, Waveform shape, std::uint32_t start, std::uint32_t increment, std::uint32_t glide,
             std::span<StereoFrame> out, CycleBend bend, Level level);

// Whether the band-limited path plays this shape: every tone. The sine has
// no edge, but plays as late as the others, so that a change of shape
// between them keeps the wave's time.
inline bool corrects(Waveform shape) { return shape != Waveform::Noise; }

}  // namespace osc::band_limit
