// sfxr-measure FOLDER: the measures of the reference sounds that
// render_references.js wrote into FOLDER (NAME.txt, the text from_sfxr is
// given; NAME.f32, the frames jsfxr rendered), in name order, as the
// fixture the voice's sfxr tests read (tests/voice/sfxr_references.txt):
//
//   sound NAME
//   text TEXT
//   frames N
//   level ...   (dB every 10 ms)
//   pitch ...   (Hz every 20 ms, 0 for none)
//   bands ...   (dB of each octave band, 62.5 Hz to 16 kHz)
//
// sfxr-measure --osc FIXTURE: the same measures of Osc's note of each
// sound of FIXTURE (a file in the format above, of which only the names
// and texts are read), in its order and in the same format: its text read
// by sfxr::read, turned into settings by sfxr::settings_of and played by
// the voice as the sfxr tests play it (voice_note.h). A text that is no
// sound is an error: one line on stderr, exit status 1.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "sfxr.h"
#include "sound_measures.h"
#include "voice_note.h"

namespace {

int measure_osc(const char* fixture) {
    std::ifstream in(fixture);
    if (!in) {
        std::cerr << "sfxr-measure: cannot read " << fixture << '\n';
        return 1;
    }
    const std::vector<osc::measures::Sound> sounds = osc::measures::read(in);
    std::cout << "# The measures of Osc's notes of the sounds of " << std::filesystem::path(fixture).filename().string()
              << ": osc::voice::sfxr::read and settings_of,\n"
                 "# played by osc::voice::Voice at 44100 Hz in blocks of 512 frames. Written by sfxr-measure --osc.\n";
    for (const osc::measures::Sound& sound : sounds) {
        const osc::voice::sfxr::Read read = osc::voice::sfxr::read(sound.text);
        if (!read.sound) {
            std::cerr << "sfxr-measure: " << sound.name << ": " << read.error << '\n';
            return 1;
        }
        const std::vector<float> note = osc::measures::note_of(osc::voice::sfxr::settings_of(*read.sound));
        std::cout << "sound " << sound.name << "\ntext " << sound.text << '\n';
        osc::measures::write(std::cout, osc::measures::measure(note, osc::measures::voice_rate));
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--osc") return measure_osc(argv[2]);
    if (argc != 2) {
        std::cerr << "usage: sfxr-measure FOLDER\n       sfxr-measure --osc FIXTURE\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".txt") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    std::cout << "# The measures of jsfxr 1.4.1's renders of the sounds below: tools/sfxr/render_references.js,\n"
                 "# then tools/sfxr/measure.cpp. Written by sfxr-measure; not edited by hand.\n";
    for (const std::string& name : names) {
        std::ifstream text_file(folder / (name + ".txt"));
        std::string text;
        std::getline(text_file, text);
        std::ifstream frames_file(folder / (name + ".f32"), std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(frames_file)), std::istreambuf_iterator<char>());
        std::vector<float> frames(bytes.size() / sizeof(float));
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(frames.size() * sizeof(float)),
                  reinterpret_cast<char*>(frames.data()));
        // The WAV jsfxr writes clips to full scale (and a frame of a stage
        // of no frames is NaN: 0 there).
        for (float& x : frames) x = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
        std::cout << "sound " << name << "\ntext " << text << '\n';
        osc::measures::write(std::cout, osc::measures::measure(frames, 44100.0));
    }
    return 0;
}
