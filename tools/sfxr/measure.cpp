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
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "sound_measures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: sfxr-measure FOLDER\n";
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
