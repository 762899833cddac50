// Tests of `sfxr-measure --osc FIXTURE`, run as a separate process on a
// fixture written here: one block of measures a sound, in the fixture's
// order, of the note the voice plays of its text (the measures in the
// fixture itself are not read); and its refusals.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "files.h"
#include "sfxr.h"
#include "sound_measures.h"
#include "voice_note.h"

namespace {

namespace fs = std::filesystem;

#ifndef SFXR_MEASURE_PATH
#error "SFXR_MEASURE_PATH must name the sfxr-measure executable"
#endif

// A plain square tone: attack 0.1, sustain 0.2 and decay 0.1, so jsfxr's
// stages of 1000, 4000 and 1000 frames and its two frames more.
const char* const kTone =
    R"({"wave_type":0,"p_env_attack":0.1,"p_env_sustain":0.2,"p_env_punch":0,"p_env_decay":0.1,)"
    R"("p_base_freq":0.3,"p_freq_limit":0,"p_freq_ramp":0,"p_freq_dramp":0,"p_vib_strength":0,)"
    R"("p_vib_speed":0,"p_arp_mod":0,"p_arp_speed":0,"p_duty":0,"p_duty_ramp":0,"p_repeat_speed":0,)"
    R"("p_pha_offset":0,"p_pha_ramp":0,"p_lpf_freq":1,"p_lpf_ramp":0,"p_lpf_resonance":0,"p_hpf_freq":0,)"
    R"("p_hpf_ramp":0})";
constexpr std::size_t kToneFrames = 6002;
// A pick-up coin as an sfxr.me share code (docs/sfxr.md's).
const char* const kCoin =
    "34T6PkyDSCfwBcogAPKazdDb7BpxGnFDFUwt9X8ZFTeE7AFFxSEF1JKH9TrMLBCdRPoGVQijrCE1xxqiPBLSTcDnh4E74HWGyTERjDX3AL46Sk6"
    "UPJ8sXY1SX";

class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "sfxr-measure-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct Measured {
    int status = -1;
    std::string out, err;
};

Measured measure_osc(const fs::path& fixture, const fs::path& scratch) {
    const fs::path out = scratch / "stdout", err = scratch / "stderr";
    const std::string command = std::string("'") + SFXR_MEASURE_PATH + "' --osc '" + fixture.string() + "' >'" +
                                out.string() + "' 2>'" + err.string() + "' </dev/null";
    const int status = std::system(command.c_str());
    Measured run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = osc::test_support::read_file(out);
    run.err = osc::test_support::read_file(err);
    return run;
}

// The lines `sfxr-measure` writes of a note's measures.
std::string written(const std::vector<float>& note) {
    std::ostringstream out;
    osc::measures::write(out, osc::measures::measure(note, osc::measures::voice_rate));
    return out.str();
}

TEST(SfxrMeasureOsc, OneBlockEachSoundOfItsNoteInTheFixturesOrder) {
    Scratch scratch;
    const fs::path fixture = scratch.path() / "fixture.txt";
    // Stale measures under each sound, which the tool must not take.
    std::ofstream(fixture) << "# two sounds\nsound tone\ntext " << kTone << "\nframes 1\nlevel 0.0\npitch 0.0\n"
                           << "bands 0.0\nsound coin\ntext " << kCoin << "\nframes 1\n";
    const Measured run = measure_osc(fixture, scratch.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::istringstream in(run.out);
    const std::vector<osc::measures::Sound> sounds = osc::measures::read(in);
    ASSERT_EQ(sounds.size(), 2u) << run.out;
    EXPECT_EQ(sounds[0].name, "tone");
    EXPECT_EQ(sounds[0].text, kTone);
    EXPECT_EQ(sounds[1].name, "coin");
    EXPECT_EQ(sounds[1].text, kCoin);
    EXPECT_EQ(sounds[0].measures.frames, kToneFrames);
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        SCOPED_TRACE(sounds[i].name);
        const osc::voice::sfxr::Read read = osc::voice::sfxr::read(sounds[i].text);
        ASSERT_TRUE(read.sound) << read.error;
        const std::vector<float> note = osc::measures::note_of(osc::voice::sfxr::settings_of(*read.sound));
        EXPECT_EQ(sounds[i].measures.frames, note.size());
        // Every line of the block as the measures of that note write it.
        const std::string block = "sound " + sounds[i].name + "\ntext " + sounds[i].text + "\n" + written(note);
        EXPECT_NE(run.out.find(block), std::string::npos) << run.out;
    }
}

TEST(SfxrMeasureOsc, RefusesWhatItCannotMeasure) {
    struct Case {
        const char* what;
        const char* fixture;  // nullptr: no file
        const char* error;
    };
    const Case cases[] = {
        {"no fixture", nullptr, "sfxr-measure: cannot read "},
        {"a text that is no sound", "sound tone\ntext {\"wave_type\":0}\n", "sfxr-measure: tone: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const fs::path fixture = scratch.path() / "fixture.txt";
        if (c.fixture != nullptr) std::ofstream(fixture) << c.fixture;
        const Measured run = measure_osc(fixture, scratch.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    }
}

}  // namespace
