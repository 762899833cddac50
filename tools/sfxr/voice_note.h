// The note the voice plays of a sound's settings, as the sfxr tests and
// `sfxr-measure --osc` render it: a fresh voice at 44100 Hz, played in
// blocks of 512 frames until the note ends (10 s at most), mono.
#pragma once

#include <cstddef>
#include <vector>

#include "settings.h"
#include "voice.h"

namespace osc::measures {

constexpr float voice_rate = 44100.0f;
constexpr std::size_t voice_block = 512;
constexpr std::size_t voice_longest = 441000;  // 10 s

inline std::vector<float> note_of(const voice::NoteSettings& settings) {
    voice::Voice voice(voice_rate);
    voice.restart();
    std::vector<float> out;
    std::vector<StereoFrame> block(voice_block);
    while (!voice.ended() && out.size() < voice_longest) {
        const std::size_t played = voice.play(block, settings, 1.0);
        for (std::size_t i = 0; i < played; ++i) out.push_back(block[i].x);
        if (played == 0) break;
    }
    return out;
}

}  // namespace osc::measures
