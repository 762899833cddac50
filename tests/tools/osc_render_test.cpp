// Tests of osc-render, run as a separate process in a scratch directory: the
// WAV files it writes, compared bit for bit with fill_frames computed here;
// the same bytes on standard output, into a FIFO or a device, and through
// symbolic links, each of which must stay what it was; and its refusals,
// which must leave one line on stderr, exit status 2 and nothing in the
// directory.
#include "live.h"
#include "settings.h"
#include "sfxr.h"
#include "voice.h"
#include "oscillator.h"
#include "vector_path.h"
#include "bits.h"
#include "files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <span>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

// Runs the osc-render executable as a child process for each case and holds its exit status,
// output streams and directory contents against values worked out here. A test lays out a Scratch,
// calls run_render, then reads the RunResult, the listing of the work directory and the bytes
// written. Sample data is compared as 32-bit patterns: expected_samples and voice_samples compute
// them in this process, and parse_wav takes them out of the file. Outputs that are no regular file
// are compared with the bytes plain_render gets from a second run. The tool's captured streams lie
// beside the work directory, not in it, so that a listing shows only what the tool and the fixture
// put there.
extern char** environ;

namespace {

namespace fs = std::filesystem;

#ifndef OSC_RENDER_PATH
#error "OSC_RENDER_PATH must name the osc-render executable"
#endif
// The child changes to the work directory before it executes this path, so a relative path would
// be looked up there; the build has to pass an absolute one.
const char* const kRender = OSC_RENDER_PATH;

// A fresh directory, removed with everything in it at the end.
class ScratchDir {
public:
    // mkdtemp writes the chosen name over the six X's in place, which is why the pattern is a
    // modifiable string. On failure the constructor throws, so the destructor does not run and
    // remove_all is not given an unset path.
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "osc-render-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    // Each object removes its directory when it ends, so a copy would delete the files from under
    // the other one.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        // The overload with an error code reports a failed removal there instead of throwing; an
        // exception leaving a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

using osc::test_support::read_file;

// The defaults describe a child that never started: run_render returns them when the spawn fails,
// and a test that asserts `exited` stops there.
struct RunResult {
    bool exited = false;
    int status = -1;  // the exit status when exited, else the signal
    std::string out;
    std::string err;
};

// Runs osc-render with `args` in `workdir`, its stdout and stderr going to
// files in `capture`. With a file-size limit the child starts under that
// RLIMIT_FSIZE, so its writes fail part way. With `stdout_to` its stdout is
// that file instead, opened as it is, and `out` stays empty.
RunResult run_render(const std::vector<std::string>& args, const fs::path& workdir,
                     const fs::path& capture, std::optional<rlim_t> file_size_limit = {},
                     std::optional<fs::path> stdout_to = {}) {
    const std::string out_path = (capture / "stdout").string();
    const std::string err_path = (capture / "stderr").string();
    // posix_spawn wants an array of non-const char pointers that ends in a null pointer. The
    // pointers lead into the strings of `args`, which the caller keeps alive for the whole call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kRender));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With /dev/null as its standard input the child reads end of file at once, and can neither
    // wait for a terminal nor take input meant for the test program.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdout_to) {
        // There is no O_CREAT and no O_TRUNC here, so the path has to exist already and a device
        // node is opened just as it stands.
        posix_spawn_file_actions_addopen(&actions, 1, stdout_to->c_str(), O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // File actions run in the order they were added. The change of directory comes last, so the
    // paths above are still resolved from the test program's own directory, while the tool's
    // relative arguments are resolved from `workdir`.
    posix_spawn_file_actions_addchdir_np(&actions, workdir.c_str());

    rlimit saved{};
    // The limit is set on this process because a child inherits it at the spawn. Only the soft
    // limit is lowered: the hard one stays, so that the old value can be put back without
    // privileges. Until then any file this process writes is under the limit too, so nothing
    // should be written between here and the restoring call.
    if (file_size_limit) {
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        limited.rlim_cur = *file_size_limit;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    pid_t pid = -1;
    // posix_spawn returns the error number itself, which is why the failure message prints
    // `spawned` and not errno.
    const int spawned = posix_spawn(&pid, kRender, &actions, nullptr, argv.data(), environ);
    if (file_size_limit) {
        setrlimit(RLIMIT_FSIZE, &saved);
    }
    posix_spawn_file_actions_destroy(&actions);

    RunResult result;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << kRender << ": error " << spawned;
        return result;
    }
    int wait_status = 0;
    // A signal that arrives during the wait makes waitpid fail with EINTR although the child still
    // runs, so the call is simply made again; the loop needs no body.
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    result.exited = WIFEXITED(wait_status);
    result.status = result.exited ? WEXITSTATUS(wait_status) : WTERMSIG(wait_status);
    // The captured files are read only after the child has been waited for, so they hold all it
    // wrote. With `stdout_to` no capture file for stdout was opened in this run, and `out` is left
    // empty.
    if (!stdout_to) {
        result.out = read_file(out_path);
    }
    result.err = read_file(err_path);
    return result;
}

// Every path under `dir`, relative to it; symbolic links by their own names,
// not followed.
std::set<std::string> listing(const fs::path& dir) {
    // The iterator gives entries in no fixed order; the set sorts them, so a listing can be
    // compared with a literal one. The relative name is worked out from the text of the paths
    // alone, so a link is not resolved on the way: `deep/inner/out.wav` is listed under that name
    // wherever it leads.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        names.insert(entry.path().lexically_relative(dir).string());
    }
    return names;
}

// Each byte goes through unsigned char first, because a plain char may be signed and 0x80 would
// then spread ones over the high bits. The bytes 80 BB give 0xBB80, which is 48000. The caller has
// to make sure that `at + 1` lies inside the string.
std::uint16_t le16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// The low half comes first. The high half is widened to 32 unsigned bits before the shift, so that
// a set top bit is not shifted into the sign of an int. The bytes 80 BB 00 00 give 48000 again.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(le16(bytes, at)) |
           static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}

// The header fields and samples a test compares. `fact_frames` stays empty when the file has no
// fact chunk, which tells that apart from a chunk that states 0 frames.
struct WavFile {
    std::uint16_t format = 0, channels = 0, block_align = 0, bits_per_sample = 0;
    std::uint32_t sample_rate = 0, byte_rate = 0;
    std::optional<std::uint32_t> fact_frames;
    std::vector<std::uint32_t> data;  // the samples' bit patterns in file order
};

// Reads a RIFF/WAVE file chunk by chunk; a malformed file is a test failure
// and gives nothing.
std::optional<WavFile> parse_wav(const std::string& bytes) {
    // The length is checked first: `RIFF`, a 32-bit size and `WAVE` take 12 bytes, and compare
    // throws when its start lies past the end of a shorter string.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        ADD_FAILURE() << "no RIFF/WAVE header in " << bytes.size() << " bytes";
        return std::nullopt;
    }
    // The RIFF size counts what follows the first 8 bytes, that is, the id and the size field
    // themselves are left out. A wrong value is recorded as a failure, but parsing goes on so that
    // other faults in the file are reported in the same run.
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8) << "RIFF size field";
    WavFile wav;
    bool have_fmt = false, have_data = false;
    std::size_t at = 12;
    // A chunk starts with a 4-byte id and a 4-byte size, so fewer than 8 remaining bytes cannot be
    // one. Such a rest ends the loop and is reported by the check for bytes after the last chunk.
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = le32(bytes, at + 4);
        const std::size_t body = at + 8;
        // The loop condition guarantees that `body` is not past the end, so this subtraction
        // cannot wrap, and a huge size from the file is compared without being added to anything
        // first.
        if (size > bytes.size() - body) {
            ADD_FAILURE() << "chunk '" << id << "' of " << size << " bytes runs past the end";
            return std::nullopt;
        }
        if (id == "fmt ") {
            // Sixteen bytes hold the fields read below; the longer form adds a 2-byte count of
            // extension bytes, which must be 0. A shorter chunk ends the parse, as the reads below
            // would run into whatever follows it.
            EXPECT_TRUE(size == 16 || size == 18) << "fmt chunk of " << size << " bytes";
            if (size < 16) {
                return std::nullopt;
            }
            wav.format = le16(bytes, body);
            wav.channels = le16(bytes, body + 2);
            wav.sample_rate = le32(bytes, body + 4);
            wav.byte_rate = le32(bytes, body + 8);
            wav.block_align = le16(bytes, body + 12);
            wav.bits_per_sample = le16(bytes, body + 14);
            if (size >= 18) {
                EXPECT_EQ(le16(bytes, body + 16), 0) << "cbSize";
            }
            have_fmt = true;
        } else if (id == "fact") {
            EXPECT_EQ(size, 4u) << "fact chunk size";
            wav.fact_frames = le32(bytes, body);
        } else if (id == "data") {
            // Samples are 4 bytes each, left and right in turn, so 8 frames make 64 bytes and 16
            // words. The loop stops before an incomplete last word, which the size check has then
            // already reported.
            EXPECT_TRUE(have_fmt) << "data before fmt";
            EXPECT_EQ(size % 4, 0u) << "data chunk size";
            for (std::size_t i = 0; i + 4 <= size; i += 4) {
                wav.data.push_back(le32(bytes, body + i));
            }
            have_data = true;
        }
        // RIFF chunks are padded to an even length and the pad byte is not counted in the size:
        // after a chunk of 5 bytes the next one starts 6 bytes on. Chunks with other ids are
        // passed over here without being looked at.
        at = body + size + (size & 1);
    }
    // Equality catches both sides: leftover bytes leave `at` short of the end, and a missing pad
    // byte after an odd last chunk puts it one past.
    EXPECT_EQ(at, bytes.size()) << "bytes after the last chunk";
    // The flags are kept apart from the values because a render of no frames has a data chunk that
    // is present but empty; testing `wav.data` for emptiness would turn that file away.
    if (!have_fmt || !have_data) {
        ADD_FAILURE() << "missing " << (have_fmt ? "data" : "fmt ") << " chunk";
        return std::nullopt;
    }
    return wav;
}

// FAIL returns from the function it stands in and so needs a void one. The caller is not stopped
// by it: expected_samples would go on with the oscillator's default shape, and the test is failed
// already.
void select_shape(osc::Osc& o, const std::string& shape) {
    if (shape == "sine") {
        o.sine();
    } else if (shape == "square") {
        o.square();
    } else if (shape == "triangle") {
        o.triangle();
    } else if (shape == "sawtooth") {
        o.sawtooth();
    } else if (shape == "noise") {
        o.noise();
    } else {
        FAIL() << "no shape " << shape;
    }
}

// What the file's data must hold: one block of all the frames, which equals
// any split into shorter blocks as long as the phase carries over.
std::vector<std::uint32_t> expected_samples(const std::string& shape, std::uint32_t rate,
                                            float frequency, float bend, std::size_t frames,
                                            osc::Mode mode = osc::Mode::Step) {
    osc::Osc o;
    select_shape(o, shape);
    o.set_mode(mode);
    // The rate is rounded to the nearest float: 2147483647, the largest rate in the cases, becomes
    // 2147483648. The comparison is bit for bit, so the same rounded rate has to be used here as
    // in the tool.
    o.set_sample_rate(static_cast<float>(rate));
    std::vector<osc::StereoFrame> block(frames);
    osc::fill_frames(o, frequency, block, bend);
    std::vector<std::uint32_t> words;
    for (const osc::StereoFrame& frame : block) {
        // Bit patterns compare exactly where floats would not: a NaN equals itself, and 0 and -0
        // differ. The order, x before y, is that of the words in the file.
        words.push_back(osc::test_support::bits(frame.x));
        words.push_back(osc::test_support::bits(frame.y));
    }
    return words;
}

// `{dir}` in an argument stands for the scratch work directory.
std::vector<std::string> expand(std::vector<std::string> args, const fs::path& dir) {
    // The arguments are taken by value, so the case table keeps its placeholder for other runs.
    // Only the first `{dir}` of an argument is replaced, and 5 is the length of that text:
    // `{dir}/abs.wav` becomes the work directory followed by `/abs.wav`.
    for (std::string& arg : args) {
        if (const auto at = arg.find("{dir}"); at != std::string::npos) {
            arg.replace(at, 5, dir.string());
        }
    }
    return args;
}

// A refusal as the tool reports every one: exit status 2, nothing on stdout,
// one line on stderr naming `subject` and then the problem.
void expect_refusal(const RunResult& run, const std::string& subject) {
    // The ASSERT lines leave only this helper, not the test that called it. A test whose later
    // steps make no sense after a fatal failure has to ask HasFatalFailure itself, as the Refusal
    // test does.
    ASSERT_TRUE(run.exited) << "killed by signal " << run.status;
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // back() below must not be called on an empty string, so this has to be a fatal check.
    ASSERT_FALSE(run.err.empty());
    // One newline in all, together with the next check that it is the last character, means
    // exactly one complete line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.back(), '\n') << run.err;
    const std::string prefix = "osc-render: " + subject + ": ";
    EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    // The prefix and the newline alone would be prefix.size() + 1 characters, so the message has
    // to be longer than that to say anything about the problem.
    EXPECT_GT(run.err.size(), prefix.size() + 1) << "no problem stated: " << run.err;
}

// Members are initialised in the order they are declared, so `root` has to stay first: the two
// paths are built from it. The constructor's body then makes both directories. `work` is what the
// tests list; `capture` holds the tool's streams and the FIFO's second name.
struct Scratch {
    ScratchDir root;
    fs::path work = root.path() / "work";
    fs::path capture = root.path() / "capture";
    Scratch() {
        fs::create_directory(work);
        fs::create_directory(capture);
    }
};

// ---------------------------------------------------------------------------
// Files written

struct RenderCase {
    // This also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must differ from the other cases of its suite.
    const char* name;
    std::vector<std::string> args;
    const char* file;  // where the WAV file must appear, relative to the work directory
    const char* shape;
    // The values from here on are what `args`, or the tool's defaults where an option is not
    // given, must lead to. They are written out, not derived from `args`, so a change of a default
    // has to be made here too.
    std::uint32_t rate;
    float frequency, bend;
    std::size_t frames;
    osc::Mode mode = osc::Mode::Step;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.name; }

class RenderedFile : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderedFile, HeaderAndDataMatchTheOscillator) {
    const RenderCase& c = GetParam();
    Scratch scratch;
    const RunResult run = run_render(expand(c.args, scratch.work), scratch.work, scratch.capture);
    ASSERT_TRUE(run.exited) << "killed by signal " << run.status;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    // The set has to match exactly, so a temporary file left beside the result fails the test as
    // surely as a missing result.
    EXPECT_EQ(listing(scratch.work), std::set<std::string>{c.file});

    const fs::path file = scratch.work / c.file;
    const auto wav = parse_wav(read_file(file));
    ASSERT_TRUE(wav);
    // Format 3 is IEEE float in the WAV standard. Two channels of 4 bytes make the block of 8
    // checked below.
    EXPECT_EQ(wav->format, 3);
    EXPECT_EQ(wav->channels, 2);
    EXPECT_EQ(wav->sample_rate, c.rate);
    // The field has 32 bits, so the expected rate is computed in 64 and then capped. At 536870911
    // frames a second it is 4294967288 and still fits; at 2147483647 the product is 17179869176
    // and the field must hold 4294967295.
    EXPECT_EQ(wav->byte_rate, std::min<std::uint64_t>(std::uint64_t{c.rate} * 8u, 0xFFFFFFFFu));
    EXPECT_EQ(wav->block_align, 8);
    EXPECT_EQ(wav->bits_per_sample, 32);
    // The chunk is optional here: a file without it passes, but one that has it must state the
    // right number of frames.
    if (wav->fact_frames) {
        EXPECT_EQ(*wav->fact_frames, c.frames);
    }
    const auto expected = expected_samples(c.shape, c.rate, c.frequency, c.bend, c.frames, c.mode);
    // The sizes have to be equal before the next step, since std::mismatch with three iterators
    // reads as many words from the file's data as there are expected ones.
    ASSERT_EQ(wav->data.size(), expected.size());
    const auto mismatch = std::mismatch(expected.begin(), expected.end(), wav->data.begin());
    if (mismatch.first != expected.end()) {
        // The words alternate left and right, so half the index is the frame and its parity the
        // channel: index 7 is the right sample of frame 3.
        const auto index = mismatch.first - expected.begin();
        ADD_FAILURE() << "frame " << index / 2 << (index % 2 == 0 ? " left" : " right")
                      << ": file has 0x" << std::hex << *mismatch.second << ", fill_frames gives 0x"
                      << *mismatch.first;
    }
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderedFile,
    testing::Values(
        // One second at 48000 in blocks of 512: 93 full blocks and one of 384.
        RenderCase{"defaults", {"--out", "render.wav"}, "render.wav", "sine", 48000, 440.0f,
                   0.5f, 48000},
        RenderCase{"default_out_file", {"--frames", "16"}, "osc.wav", "sine", 48000, 440.0f, 0.5f,
                   16},
        RenderCase{"square_block_of_one",
                   {"--shape", "square", "--rate", "44100", "--freq", "1000", "--bend", "0.25",
                    "--frames", "300", "--block", "1", "--out", "a.wav"},
                   "a.wav", "square", 44100, 1000.0f, 0.25f, 300},
        RenderCase{"triangle_block_longer_than_frames",
                   {"--shape", "triangle", "--rate", "8", "--freq", "3", "--bend", "1",
                    "--frames", "10", "--block", "64", "--out", "a.wav"},
                   "a.wav", "triangle", 8, 3.0f, 1.0f, 10},
        RenderCase{"sawtooth_negative_frequency",
                   {"--shape", "sawtooth", "--rate", "22050", "--freq", "-300.5", "--bend", "0",
                    "--frames", "777", "--block", "100", "--out", "a.wav"},
                   "a.wav", "sawtooth", 22050, -300.5f, 0.0f, 777},
        RenderCase{"hex_frequency_nan_bend",
                   {"--rate", "96000", "--freq", "0x1.8p+8", "--bend", "nan", "--frames", "1000",
                    "--block", "333", "--out", "a.wav"},
                   "a.wav", "sine", 96000, 384.0f, kNaN, 1000},
        RenderCase{"infinite_frequency",
                   {"--shape", "square", "--freq", "inf", "--frames", "20", "--block", "7",
                    "--out", "a.wav"},
                   "a.wav", "square", 48000, kInf, 0.5f, 20},
        RenderCase{"no_frames", {"--frames", "0", "--out", "a.wav"}, "a.wav", "sine", 48000,
                   440.0f, 0.5f, 0},
        RenderCase{"largest_full_byte_rate",
                   {"--rate", "536870911", "--freq", "1e8", "--frames", "5", "--out", "a.wav"},
                   "a.wav", "sine", 536870911, 1e8f, 0.5f, 5},
        RenderCase{"largest_rate",
                   {"--shape", "triangle", "--rate", "2147483647", "--freq", "1e9", "--frames", "5", "--out", "a.wav"},
                   "a.wav", "triangle", 2147483647, 1e9f, 0.5f, 5},
        RenderCase{"equals_form_rate_one",
                   {"--rate=1", "--freq=-0.25", "--shape=triangle", "--frames=9", "--block=4",
                    "--bend=-1", "--out=a.wav"},
                   "a.wav", "triangle", 1, -0.25f, -1.0f, 9},
        RenderCase{"default_frames_follow_the_rate",
                   {"--rate", "1000", "--block", "999", "--shape", "sawtooth", "--out", "a.wav"},
                   "a.wav", "sawtooth", 1000, 440.0f, 0.5f, 1000},
        RenderCase{"last_option_wins",
                   {"--shape", "square", "--shape", "sawtooth", "--frames", "3", "--frames", "50",
                    "--out", "b.wav", "--out", "a.wav"},
                   "a.wav", "sawtooth", 48000, 440.0f, 0.5f, 50},
        RenderCase{"file_named_dash", {"--out", "./-", "--frames", "8"}, "-", "sine", 48000,
                   440.0f, 0.5f, 8},
        RenderCase{"absolute_out_path",
                   {"--out", "{dir}/abs.wav", "--frames", "64", "--freq", "-1e4"},
                   "abs.wav", "sine", 48000, -1e4f, 0.5f, 64},
        RenderCase{"step_mode_named", {"--mode", "step", "--frames", "300", "--out", "a.wav"},
                   "a.wav", "sine", 48000, 440.0f, 0.5f, 300},
        RenderCase{"cycle_mode_sine",
                   {"--mode", "cycle", "--frames", "4800", "--block", "333", "--out", "a.wav"},
                   "a.wav", "sine", 48000, 440.0f, 0.5f, 4800, osc::Mode::Cycle},
        RenderCase{"cycle_mode_square_narrow_pulse",
                   {"--mode=cycle", "--shape=square", "--rate=44100", "--freq=1000",
                    "--bend=0.1", "--frames=1001", "--block=7", "--out=a.wav"},
                   "a.wav", "square", 44100, 1000.0f, 0.1f, 1001, osc::Mode::Cycle},
        RenderCase{"cycle_mode_triangle_backwards_bend_clamped",
                   {"--shape", "triangle", "--mode", "cycle", "--freq", "-330", "--bend", "7",
                    "--frames", "500", "--out", "a.wav"},
                   "a.wav", "triangle", 48000, -330.0f, 7.0f, 500, osc::Mode::Cycle},
        RenderCase{"cycle_mode_nan_frequency_is_silence",
                   {"--shape", "sawtooth", "--mode", "cycle", "--freq", "nan", "--frames", "20",
                    "--out", "a.wav"},
                   "a.wav", "sawtooth", 48000, kNaN, 0.5f, 20, osc::Mode::Cycle},
        RenderCase{"noise_rumble_in_odd_blocks",
                   {"--shape", "noise", "--freq", "150", "--frames", "4801", "--block", "333",
                    "--out", "a.wav"},
                   "a.wav", "noise", 48000, 150.0f, 0.5f, 4801},
        RenderCase{"noise_in_the_cycle_mode_above_half_the_rate",
                   {"--shape=noise", "--mode=cycle", "--rate=22050", "--freq=-30000", "--bend=7",
                    "--frames=1000", "--block=7", "--out=a.wav"},
                   "a.wav", "noise", 22050, -30000.0f, 7.0f, 1000, osc::Mode::Cycle},
        RenderCase{"last_mode_wins",
                   {"--mode", "cycle", "--mode", "step", "--frames", "50", "--out", "a.wav"},
                   "a.wav", "sine", 48000, 440.0f, 0.5f, 50}),
    [](const testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

TEST(RenderTool, ReplacesAnExistingFileWithAnOrdinaryMode) {
    Scratch scratch;
    const fs::path target = scratch.work / "a.wav";
    // The stream is a temporary that ends with this statement, so the text is flushed and the file
    // closed before the tool runs.
    std::ofstream(target) << "not a wav file";
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    // The mask is per process and inherited by the child, so it is fixed for the run and put back
    // straight after. The old file is set to 0600 and the result must have 0666 without the bits
    // of 022, which is 0644: neither the old file's mode nor a private temporary's may carry over.
    const mode_t mask = umask(022);
    const RunResult run =
        run_render({"--frames", "8", "--out", "a.wav"}, scratch.work, scratch.capture);
    umask(mask);
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(listing(scratch.work), std::set<std::string>{"a.wav"});
    const auto wav = parse_wav(read_file(target));
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->data, expected_samples("sine", 48000, 440.0f, 0.5f, 8));
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// The refusal of an unknown shape names every shape the tool takes.
TEST(RenderTool, AnUnknownShapeIsRefusedWithTheShapesItTakes) {
    Scratch scratch;
    const RunResult run = run_render({"--shape", "pink", "--out", "a.wav"}, scratch.work, scratch.capture);
    expect_refusal(run, "--shape");
    // The text searched for includes the newline, so the list of shapes has to be the end of the
    // message.
    EXPECT_NE(run.err.find("unknown shape 'pink', expected sine, square, triangle, sawtooth or noise\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(listing(scratch.work).empty());
}

TEST(RenderTool, HelpPrintsUsageAndWritesNothing) {
    // In the second set --help comes before an unknown option. The run must still succeed, so the
    // help request has to win over the error that would otherwise follow.
    for (const auto& args : {std::vector<std::string>{"--help"},
                             std::vector<std::string>{"--frames", "10", "--help", "--bogus"}}) {
        Scratch scratch;
        const RunResult run = run_render(args, scratch.work, scratch.capture);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind("usage: osc-render", 0), 0u) << run.out;
        for (const char* option :
             {"--shape", "--mode", "--rate", "--freq", "--bend", "--frames", "--block", "--out",
              "--help"}) {
            EXPECT_NE(run.out.find(option), std::string::npos) << option;
        }
        EXPECT_NE(run.out.find("sine, square, triangle, sawtooth or noise"), std::string::npos);
        EXPECT_TRUE(listing(scratch.work).empty());
    }
}

// --version names the version and the path the core plays with, which is
// the one this test's own core takes on the same processor.
TEST(RenderTool, VersionNamesTheCoresVectorPathAndWritesNothing) {
    Scratch scratch;
    const RunResult run = run_render({"--version"}, scratch.work, scratch.capture);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The whole output is compared, so any extra line or word fails. The path is asked of the core
    // linked into this test, which has to have made the same choice as the tool's.
    EXPECT_EQ(run.out, std::string("osc-render ") + OSC_VERSION + ", vector path " +
                           osc::vector_path_name(osc::vector_path()) + "\n");
    EXPECT_TRUE(listing(scratch.work).empty());
    // The option takes no value. The refusal has to name it as `--version`, without the part from
    // the equals sign on.
    const RunResult valued = run_render({"--version=yes"}, scratch.work, scratch.capture);
    expect_refusal(valued, "--version");
}

// ---------------------------------------------------------------------------
// Outputs that are not a regular file by that name: standard output, FIFOs,
// devices, symbolic links

// The bytes a render with `settings` writes to a regular file, made in a
// scratch directory of its own: what every other kind of output must get.
std::string plain_render(const std::vector<std::string>& settings) {
    // The --out is added after the settings, and the last one given counts. A failure is recorded
    // with EXPECT because the ASSERT macros cannot be used in a function that returns a value;
    // callers therefore check that the bytes they get are not empty.
    Scratch scratch;
    std::vector<std::string> args = settings;
    args.insert(args.end(), {"--out", "plain.wav"});
    const RunResult run = run_render(args, scratch.work, scratch.capture);
    EXPECT_TRUE(run.exited && run.status == 0) << "plain render failed: " << run.err;
    return read_file(scratch.work / "plain.wav");
}

struct StdoutCase {
    const char* name;
    std::vector<std::string> settings;
    std::vector<std::string> out;  // how "-" is asked for
};

void PrintTo(const StdoutCase& c, std::ostream* out) { *out << c.name; }

class StandardOutput : public testing::TestWithParam<StdoutCase> {
protected:
    Scratch scratch;
};

TEST_P(StandardOutput, GetsExactlyTheFileBytesAndNoFileIsMade) {
    const StdoutCase& c = GetParam();
    std::vector<std::string> args = c.settings;
    args.insert(args.end(), c.out.begin(), c.out.end());
    const RunResult run = run_render(args, scratch.work, scratch.capture);
    ASSERT_TRUE(run.exited) << "killed by signal " << run.status;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string expected = plain_render(c.settings);
    ASSERT_FALSE(expected.empty());
    // The strings are compared inside EXPECT_TRUE so that a failure prints two lengths, not the
    // contents: one second at the default rate is 384000 bytes of samples.
    EXPECT_TRUE(run.out == expected) << "stdout has " << run.out.size() << " bytes, the file "
                                     << expected.size();
    EXPECT_TRUE(listing(scratch.work).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandardOutput,
    testing::Values(
        StdoutCase{"one_second", {}, {"--out", "-"}},
        StdoutCase{"equals_form", {"--shape", "square", "--frames", "5"}, {"--out=-"}},
        StdoutCase{"no_frames", {"--frames", "0"}, {"--out", "-"}},
        StdoutCase{"after_a_file_name", {"--frames", "700", "--block", "3"},
                   {"--out", "a.wav", "--out", "-"}}),
    [](const testing::TestParamInfo<StdoutCase>& info) { return std::string(info.param.name); });

// Reads a FIFO on a thread of its own, as a program listening on it would:
// its open waits for the writer. With a limit it closes the FIFO after that
// many bytes. `path` should be a name of the FIFO that the tool does not
// touch, so that a tool that replaces its --out cannot leave the reader
// waiting on a FIFO nobody can open any more.
class FifoReader {
public:
    // The thread starts in the constructor and uses `this`, so the object must not move while it
    // runs. Its open then blocks on the FIFO until a writer comes.
    FifoReader(fs::path path, std::optional<std::size_t> limit)
        : path_(std::move(path)), limit_(limit), thread_([this] { read_all(); }) {}
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    // A std::thread that is still joinable when it is destroyed ends the program, so a test that
    // leaves early through an ASSERT depends on this join.
    ~FifoReader() { finish(); }

    // Once the writer has gone: what was read. If the writer never opened
    // the FIFO, an empty writer stands in so that the reader's open returns.
    const std::string& finish() {
        // After the first call the thread is no longer joinable, so a second call, such as the
        // destructor's, only returns the bytes. They are handed out after the join, which is why
        // `bytes_` needs no lock.
        if (thread_.joinable()) {
            if (!opened_) {
                // The reader is inside its open or still holds the FIFO, so
                // this open does not wait for long.
                const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
                // Opening for writing lets the reader's open return, and closing at once without
                // writing gives it end of file, so the join below can finish.
                if (fd >= 0) {
                    close(fd);
                }
            }
            thread_.join();
        }
        return bytes_;
    }

private:
    void read_all() {
        const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        // This is set only once the open has returned, that is, when a writer has come; finish()
        // reads it to tell whether it has to act as the writer.
        opened_ = true;
        char buffer[4096];
        for (;;) {
            std::size_t want = sizeof buffer;
            if (limit_) {
                // With a limit no read asks for more than is still missing, so `bytes_` cannot
                // grow past it and the subtraction cannot wrap. For a limit of 5000 the first read
                // asks for 4096 bytes; if it gets them all the next asks for 904, and then `want`
                // is 0 and the loop ends.
                want = std::min(want, *limit_ - bytes_.size());
                if (want == 0) {
                    break;
                }
            }
            const ssize_t got = read(fd, buffer, want);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // Zero means that the last writer has closed the FIFO, a negative value an error;
            // either way what has been read so far is kept.
            if (got <= 0) {
                break;
            }
            bytes_.append(buffer, static_cast<std::size_t>(got));
        }
        // When the limit ended the loop this closes the only reading end, and the tool's next
        // write to the FIFO fails with a broken pipe.
        close(fd);
    }

    fs::path path_;
    std::optional<std::size_t> limit_;
    std::string bytes_;
    // It is written by the reading thread while finish() may be looking at it from the test's
    // thread, hence atomic.
    std::atomic<bool> opened_{false};
    std::thread thread_;  // last: it starts once the rest is ready
};

struct FifoCase {
    const char* name;
    std::vector<std::string> settings;
    const char* out;                       // "fifo", or "link", a symbolic link to it
    std::optional<std::size_t> read_limit = {};  // the reader leaves after this many bytes
};

void PrintTo(const FifoCase& c, std::ostream* out) { *out << c.name; }

class Fifo : public testing::TestWithParam<FifoCase> {
protected:
    void SetUp() override {
        // An ASSERT that fails in SetUp keeps the test body from running, so a reader is not
        // started on a FIFO that was never made.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
        // A hard link gives the same FIFO a second name, so the reader reaches it even if the tool
        // replaces the first name. Both names have to be on one file system, which they are under
        // one scratch root.
        ASSERT_EQ(link(fifo.c_str(), reader_side.c_str()), 0) << std::strerror(errno);
        fs::create_symlink("fifo", scratch.work / "link");
    }
    Scratch scratch;
    fs::path fifo = scratch.work / "fifo";
    fs::path reader_side = scratch.capture / "fifo";  // the same FIFO, out of the tool's way
};

TEST_P(Fifo, IsWrittenInPlaceAndStaysAFifo) {
    const FifoCase& c = GetParam();
    std::vector<std::string> args = c.settings;
    args.insert(args.end(), {"--out", c.out});
    // The reader has to be started before the run: run_render waits for the tool to end, and the
    // tool's open of the FIFO for writing would itself wait for a reader.
    FifoReader reader(reader_side, c.read_limit);
    const RunResult run = run_render(args, scratch.work, scratch.capture);
    const std::string& got = reader.finish();
    const std::string expected = plain_render(c.settings);
    ASSERT_FALSE(expected.empty());
    if (!c.read_limit) {
        ASSERT_TRUE(run.exited) << "killed by signal " << run.status;
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(got == expected) << "read " << got.size() << " bytes, the file has "
                                     << expected.size();
    } else {
        // A reader that leaves early is a write failure like any other, not
        // a death by SIGPIPE.
        expect_refusal(run, "--out");
        // The case only means something if the reader leaves before the end. Two million frames
        // are 16000000 bytes of samples against the 5000 that are read.
        ASSERT_LT(*c.read_limit, expected.size());
        EXPECT_EQ(got.size(), *c.read_limit);
        EXPECT_TRUE(got == expected.substr(0, got.size())) << "the bytes read differ from the file's";
    }
    struct stat info {};
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "mode 0" << std::oct << info.st_mode;
    struct stat kept {};
    ASSERT_EQ(stat(reader_side.c_str(), &kept), 0);
    // A FIFO that was removed and made anew under the same name would pass the check of its type;
    // the device and inode numbers show that it is still the one the reader's name leads to.
    EXPECT_TRUE(info.st_dev == kept.st_dev && info.st_ino == kept.st_ino)
        << "the FIFO was replaced by another";
    EXPECT_EQ(fs::read_symlink(scratch.work / "link"), "fifo");
    EXPECT_EQ(listing(scratch.work), (std::set<std::string>{"fifo", "link"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Fifo,
    testing::Values(
        // Far more than a pipe holds, so the writer waits for the reader.
        FifoCase{"one_second", {}, "fifo"},
        FifoCase{"header_only", {"--frames", "0"}, "fifo"},
        FifoCase{"through_a_link", {"--shape", "sawtooth", "--frames", "30000"}, "link"},
        FifoCase{"reader_leaves_early", {"--frames", "2000000"}, "fifo", std::size_t{5000}}),
    [](const testing::TestParamInfo<FifoCase>& info) { return std::string(info.param.name); });

struct DeviceCase {
    const char* name;
    unsigned major, minor;  // Linux numbers: 1:3 is null, 1:7 is full
    std::vector<std::string> args;  // ending in "--out -" when the device is stdout
    // True when the node is opened as the child's standard output; otherwise the test adds `--out
    // node` and the tool opens it by name.
    bool is_stdout;
    const char* says;  // what the one line on stderr must hold; none on success
};

void PrintTo(const DeviceCase& c, std::ostream* out) { *out << c.name; }

class Device : public testing::TestWithParam<DeviceCase> {
protected:
    Scratch scratch;
    fs::path node = scratch.work / "node";
};

TEST_P(Device, IsWrittenInPlaceAndStaysThatDevice) {
    const DeviceCase& c = GetParam();
    const dev_t number = makedev(c.major, c.minor);
    // Making a device node takes privileges the test run may lack, so a refusal here skips the
    // case and does not fail it.
    if (mknod(node.c_str(), S_IFCHR | 0666, number) != 0) {
        GTEST_SKIP() << "mknod of a character device is not permitted here: "
                     << std::strerror(errno);
    }
    // A file system mounted without devices lets the node be made but not opened. Trying it here
    // keeps that from being taken for a failure of the tool.
    if (const int fd = open(node.c_str(), O_WRONLY | O_CLOEXEC); fd >= 0) {
        close(fd);
    } else {
        GTEST_SKIP() << "a device node made here does not open (a nodev mount?): "
                     << std::strerror(errno);
    }
    std::vector<std::string> args = c.args;
    if (!c.is_stdout) {
        args.insert(args.end(), {"--out", "node"});
    }
    // The empty braces leave the file-size limit out. When the node is stdout, `run.out` stays
    // empty, so the check in expect_refusal that nothing was printed says nothing in that case.
    const RunResult run = run_render(args, scratch.work, scratch.capture, {},
                                     c.is_stdout ? std::optional(node) : std::nullopt);
    if (c.says == nullptr) {
        ASSERT_TRUE(run.exited) << "killed by signal " << run.status;
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
    } else {
        expect_refusal(run, "--out");
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // lstat looks at the name itself, so a regular file or a link put in the node's place is
    // noticed; the numbers checked below then show that it is still the same device.
    struct stat info {};
    ASSERT_EQ(lstat(node.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "mode 0" << std::oct << info.st_mode;
    EXPECT_EQ(major(info.st_rdev), c.major);
    EXPECT_EQ(minor(info.st_rdev), c.minor);
    EXPECT_EQ(listing(scratch.work), std::set<std::string>{"node"});
}

// On Linux a write to the null device always succeeds and one to the full device fails with no
// space left, so the two give a success and a write failure without filling a disk. Each is tried
// by name and as standard output.
INSTANTIATE_TEST_SUITE_P(
    Cases, Device,
    testing::Values(
        DeviceCase{"null", 1, 3, {"--frames", "100000"}, false, nullptr},
        DeviceCase{"full", 1, 7, {"--frames", "4"}, false, "disk is full"},
        DeviceCase{"null_as_stdout", 1, 3, {"--out", "-"}, true, nullptr},
        DeviceCase{"full_as_stdout", 1, 7, {"--frames", "4", "--out", "-"}, true,
                   "disk is full"}),
    [](const testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

struct LinkCase {
    const char* name;
    std::vector<std::string> dirs;
    std::vector<std::string> files;  // holding "old" before the run
    std::vector<std::pair<std::string, std::string>> links;  // name, link text; `{dir}` expands
    const char* out;
    const char* wav;  // the file that must hold the WAV afterwards
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class Symlink : public testing::TestWithParam<LinkCase> {
protected:
    Scratch scratch;
};

TEST_P(Symlink, IsFollowedToTheFileItNamesAndStaysALink) {
    const LinkCase& c = GetParam();
    // The set starts with the file that must hold the WAV, which may not exist yet. Where it is
    // also among the case's files, inserting it again changes nothing.
    std::set<std::string> expected_listing = {c.wav};
    // create_directory makes one level only, so a case has to list a parent before its child, as
    // `deep` before `deep/inner`.
    for (const std::string& dir : c.dirs) {
        fs::create_directory(scratch.work / dir);
        expected_listing.insert(dir);
    }
    for (const std::string& file : c.files) {
        std::ofstream(scratch.work / file) << "old";
        expected_listing.insert(file);
    }
    std::vector<std::pair<std::string, std::string>> links;
    for (const auto& [name, text] : c.links) {
        // The expanded text is kept, not the one in the table, because read_symlink is compared
        // with it after the run.
        links.emplace_back(name, expand({text}, scratch.work).front());
        fs::create_symlink(links.back().second, scratch.work / name);
        expected_listing.insert(name);
    }
    const std::vector<std::string> settings = {"--shape", "triangle", "--frames", "1000"};
    std::vector<std::string> args = settings;
    args.insert(args.end(), {"--out", c.out});

    const RunResult run = run_render(args, scratch.work, scratch.capture);
    ASSERT_TRUE(run.exited) << "killed by signal " << run.status;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(listing(scratch.work), expected_listing);
    const fs::path wav = scratch.work / c.wav;
    // symlink_status does not follow links, so the target must be a regular file itself and not
    // another link that leads to one.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(wav))) << c.wav;
    EXPECT_TRUE(read_file(wav) == plain_render(settings)) << c.wav << " is not the WAV";
    for (const auto& [name, text] : links) {
        EXPECT_TRUE(fs::is_symlink(scratch.work / name)) << name;
        EXPECT_EQ(fs::read_symlink(scratch.work / name), text) << name;
    }
    // The other files of the case are decoys: a tool that resolved a link from the wrong directory
    // would have written over one of them.
    for (const std::string& file : c.files) {
        if (file != c.wav) {
            EXPECT_EQ(read_file(scratch.work / file), "old") << file;
        }
    }
}

// In the chain, `out.wav` leads to `a/hop`, whose text `../b/real.wav` is read from `a` and so
// names `b/real.wav`. In the last case `via/out.wav` is `deep/inner/out.wav`, and its text
// `../real.wav` leads to `deep/real.wav`.
INSTANTIATE_TEST_SUITE_P(
    Cases, Symlink,
    testing::Values(
        LinkCase{"to_a_file", {}, {"real.wav"}, {{"out.wav", "real.wav"}}, "out.wav", "real.wav"},
        LinkCase{"to_a_missing_file", {}, {}, {{"out.wav", "new.wav"}}, "out.wav", "new.wav"},
        LinkCase{"absolute", {"b"}, {"b/real.wav"}, {{"out.wav", "{dir}/b/real.wav"}}, "out.wav",
                 "b/real.wav"},
        // Each relative link text is read from the link's own directory, not
        // from the working directory (where a decoy of the same name sits).
        LinkCase{"relative_in_another_directory", {"a"}, {"real.wav", "a/real.wav"},
                 {{"a/out.wav", "real.wav"}}, "a/out.wav", "a/real.wav"},
        LinkCase{"chain_of_relative_links", {"a", "b"}, {"b/real.wav"},
                 {{"out.wav", "a/hop"}, {"a/hop", "../b/real.wav"}}, "out.wav", "b/real.wav"},
        // `via/..` is the parent of what `via` leads to, deep/, not the work
        // directory: the names are not shortened by their text.
        LinkCase{"dot_dot_under_a_linked_directory", {"deep", "deep/inner"},
                 {"real.wav", "deep/real.wav"},
                 {{"via", "deep/inner"}, {"deep/inner/out.wav", "../real.wav"}}, "via/out.wav",
                 "deep/real.wav"}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Refusals

struct BadCase {
    const char* name;
    std::vector<std::string> args;  // after a leading "--out x.wav"
    const char* subject;            // what the message names before its colon
    // The members from here on have defaults, so that a row can stop after its subject when it
    // needs no fixture and no limit.
    std::vector<std::string> fixture_dirs = {};
    std::vector<std::string> fixture_files = {};
    std::optional<rlim_t> file_size_limit = {};
    std::vector<std::pair<std::string, std::string>> fixture_links = {};  // name, link text
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class Refusal : public testing::TestWithParam<BadCase> {};

TEST_P(Refusal, OneLineExitTwoAndNoFile) {
    const BadCase& c = GetParam();
    Scratch scratch;
    std::set<std::string> fixtures;
    for (const std::string& dir : c.fixture_dirs) {
        fs::create_directory(scratch.work / dir);
        fixtures.insert(dir);
    }
    for (const std::string& file : c.fixture_files) {
        std::ofstream(scratch.work / file) << "fixture";
        fixtures.insert(file);
    }
    for (const auto& [name, text] : c.fixture_links) {
        // The link text is stored without being checked, so a link may be made before its target,
        // lead nowhere, or lead back to itself as the loop cases need.
        fs::create_symlink(text, scratch.work / name);
        fixtures.insert(name);
    }
    // The leading --out gives every case an output that could be left behind by mistake. A case
    // with an --out of its own overrides it, since the last one counts.
    std::vector<std::string> args = {"--out", "x.wav"};
    args.insert(args.end(), c.args.begin(), c.args.end());

    // By default a write past the file-size limit kills the process with SIGXFSZ. The refusal
    // expected here is an ordinary exit, so the tool must not die of that signal.
    const RunResult run = run_render(args, scratch.work, scratch.capture, c.file_size_limit);
    expect_refusal(run, c.subject);
    // If the tool was killed or said nothing, the state of the directory would only add noise to
    // the report.
    if (HasFatalFailure()) {
        return;
    }

    // Nothing new anywhere under the work directory: no output, no temporary.
    EXPECT_EQ(listing(scratch.work), fixtures);
    if (!fixtures.contains("x.wav")) {
        EXPECT_FALSE(fs::exists(scratch.work / "x.wav"));
    }
    for (const auto& [name, text] : c.fixture_links) {
        EXPECT_TRUE(fs::is_symlink(scratch.work / name)) << name;
        EXPECT_EQ(fs::read_symlink(scratch.work / name), text) << name;
    }
    // A file that was there before has to keep its contents even when the failure comes in the
    // middle of writing its replacement.
    for (const std::string& file : c.fixture_files) {
        EXPECT_EQ(read_file(scratch.work / file), "fixture");
    }
}

// A socket has a name in the file system but cannot be opened: it is
// refused, and stays a socket.
TEST(RenderTool, RefusesASocketAndLeavesIt) {
    Scratch scratch;
    const fs::path socket_path = scratch.work / "x.wav";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0) << std::strerror(errno);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path has to fit with its terminating zero, hence strictly less; strcpy below does no
    // check of its own, and a long temporary directory could exceed the small fixed array.
    ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    // bind is what creates the socket's name in the file system.
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    const RunResult run =
        run_render({"--frames", "8", "--out", "x.wav"}, scratch.work, scratch.capture);
    // Closing the descriptor does not remove that name, so the checks below still find the socket
    // unless the tool has replaced it.
    close(listener);
    expect_refusal(run, "--out");
    struct stat info {};
    ASSERT_EQ(lstat(socket_path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode)) << "mode 0" << std::oct << info.st_mode;
    EXPECT_EQ(listing(scratch.work), std::set<std::string>{"x.wav"});
}

// At 8 bytes a frame, 536870906 frames come to 4294967248 bytes, which leaves 47 for all else that
// the 32-bit RIFF size counts; the tool is expected to refuse that. The same number given as a
// rate is refused under --frames, because the default length is one second of it. A rate of
// 2147483648 is one more than the largest that the RenderedFile cases accept.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    testing::Values(
        BadCase{"unknown_option", {"--bogus", "1"}, "--bogus"},
        BadCase{"unknown_option_with_equals", {"--volume=3"}, "--volume"},
        BadCase{"single_dash", {"-h"}, "-h"},
        BadCase{"stray_argument", {"extra"}, "extra"},
        BadCase{"help_with_a_value", {"--help=yes"}, "--help"},
        BadCase{"missing_value", {"--freq"}, "--freq"},
        BadCase{"freq_not_a_number", {"--freq", "abc"}, "--freq"},
        BadCase{"freq_with_a_unit", {"--freq", "440Hz"}, "--freq"},
        BadCase{"freq_empty", {"--freq", ""}, "--freq"},
        BadCase{"bend_not_a_number", {"--bend", "half"}, "--bend"},
        BadCase{"bend_empty_after_equals", {"--bend="}, "--bend"},
        BadCase{"shape_unknown", {"--shape", "pink"}, "--shape"},
        BadCase{"shape_capitalised", {"--shape", "Sine"}, "--shape"},
        BadCase{"shape_with_a_newline", {"--shape", "sine\nsquare"}, "--shape"},
        BadCase{"shape_missing", {"--shape"}, "--shape"},
        BadCase{"mode_unknown", {"--mode", "loop"}, "--mode"},
        BadCase{"mode_capitalised", {"--mode", "Cycle"}, "--mode"},
        BadCase{"mode_empty_after_equals", {"--mode="}, "--mode"},
        BadCase{"mode_missing", {"--mode"}, "--mode"},
        BadCase{"rate_zero", {"--rate", "0"}, "--rate"},
        BadCase{"rate_negative", {"--rate", "-48000"}, "--rate"},
        BadCase{"rate_fraction", {"--rate", "44100.5"}, "--rate"},
        BadCase{"rate_exponent", {"--rate", "48e3"}, "--rate"},
        BadCase{"rate_text", {"--rate", "fast"}, "--rate"},
        BadCase{"rate_past_int32", {"--rate", "2147483648"}, "--rate"},
        BadCase{"rate_huge", {"--rate", "99999999999999999999999"}, "--rate"},
        BadCase{"default_frames_past_the_wav_limit", {"--rate", "536870906"}, "--frames"},
        BadCase{"frames_negative", {"--frames", "-1"}, "--frames"},
        BadCase{"frames_fraction", {"--frames", "1.5"}, "--frames"},
        BadCase{"frames_exponent", {"--frames", "1e3"}, "--frames"},
        BadCase{"frames_past_the_wav_limit", {"--frames", "536870906"}, "--frames"},
        BadCase{"frames_empty", {"--frames", ""}, "--frames"},
        BadCase{"frames_sign_only", {"--frames", "+"}, "--frames"},
        BadCase{"block_zero", {"--block", "0"}, "--block"},
        BadCase{"block_negative", {"--block", "-3"}, "--block"},
        BadCase{"block_text", {"--block", "big"}, "--block"},
        BadCase{"block_past_int32", {"--block", "2147483648"}, "--block"},
        BadCase{"out_empty", {"--out", ""}, "--out"},
        BadCase{"out_in_a_missing_directory", {"--out", "missing/x.wav"}, "--out"},
        BadCase{"out_under_a_plain_file", {"--out", "plain/x.wav"}, "--out", {}, {"plain"}},
        BadCase{"out_is_a_directory", {"--out", "taken"}, "--out", {"taken"}},
        BadCase{"out_ends_in_a_slash", {"--out", "taken/"}, "--out", {"taken"}},
        // The header fits under the limit, the data does not: a write fails
        // part way, and the partial file must go.
        BadCase{"write_fails_past_a_file_size_limit", {"--frames", "48000"}, "--out", {}, {},
                rlim_t{4096}},
        BadCase{"bad_input_keeps_an_existing_file", {"--block", "0"}, "--block", {}, {"x.wav"}},
        BadCase{"failed_write_keeps_an_existing_file", {"--frames", "48000"}, "--out", {},
                {"x.wav"}, rlim_t{4096}},
        // The file a link leads to is replaced the same way: on failure it
        // keeps its contents, and the link stays.
        BadCase{"failed_write_keeps_the_file_a_link_leads_to", {"--frames", "48000"}, "--out", {},
                {"real.wav"}, rlim_t{4096}, {{"x.wav", "real.wav"}}},
        BadCase{"link_loop", {}, "--out", {}, {}, {}, {{"x.wav", "y"}, {"y", "x.wav"}}},
        BadCase{"link_to_itself", {}, "--out", {}, {}, {}, {{"x.wav", "x.wav"}}},
        BadCase{"link_to_a_directory", {}, "--out", {"taken"}, {}, {}, {{"x.wav", "taken"}}},
        BadCase{"link_into_a_missing_directory", {}, "--out", {}, {}, {},
                {{"x.wav", "missing/y.wav"}}},
        BadCase{"link_under_a_plain_file", {}, "--out", {}, {"plain"}, {},
                {{"x.wav", "plain/y.wav"}}}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace

// ---------------------------------------------------------------------------
// Notes

namespace notes {

// A note as the voice plays it: a fresh Voice at the rate, in blocks of
// `block`, the settings given; its samples' bits, left and right.
std::vector<std::uint32_t> voice_samples(const osc::voice::NoteSettings& settings, float rate, std::size_t frames,
                                         std::size_t block) {
    osc::voice::Voice voice(rate);
    voice.restart();
    std::vector<osc::StereoFrame> all(frames);
    // The last block is cut to what is left: 11025 frames in blocks of 512 are 21 full ones and
    // one of 273. `block` must not be 0, or the loop would not advance. The one Voice is kept
    // through all blocks, so each continues where the last ended.
    for (std::size_t at = 0; at < frames; at += block) {
        voice.play(std::span(all).subspan(at, std::min(block, frames - at)), settings, 1.0);
    }
    std::vector<std::uint32_t> samples;
    for (const osc::StereoFrame& f : all) {
        samples.push_back(osc::test_support::bits(f.x));
        samples.push_back(osc::test_support::bits(f.y));
    }
    return samples;
}

// A stream's .tres and the same settings as options render the voice's
// note, as long as the note (ramps shared in proportion when they exceed
// it), in any blocks.
// A coin from sfxr.me: 999 frames of punch, 8999 of decay, 10000 in all.
const std::string coin_code =
    "34T6PkyDSCfwBcogAPKazdDb7BpxGnFDFUwt9X8ZFTeE7AFFxSEF1JKH9TrMLBCdRPoGVQijrCE1xxqiPBLSTcDnh4E74HWGyTERjDX3AL46Sk6U"
    "PJ8sXY1SX";

TEST(RenderNote, ATresAndItsOptionsRenderTheVoicesNote) {
    Scratch scratch;
    // The file ends in a newline that is not part of the code, and the tool has to read the sound
    // in spite of it.
    std::ofstream(scratch.work / "coin.txt") << coin_code << "\n";
    {
        std::ofstream tres(scratch.work / "laser.tres");
        // These lines and the `laser` settings below state the same note and have to be changed
        // together; shape 3 stands for the sawtooth. `resource_name` has no counterpart there and
        // must be accepted without changing the sound.
        tres << "[gd_resource type=\"AudioStreamOsc\" format=3]\n\n[resource]\nshape = 3\nfrequency = 1760.0\n"
                "length = 0.25\nattack = 0.002\nrelease = 0.08\nsweep = -8.0\nvibrato_rate = 7.5\n"
                "vibrato_depth = 0.25\nresource_name = \"laser\"\n";
    }
    std::ofstream(scratch.work / "hiss.tres")
        << "[gd_resource type=\"AudioStreamOsc\" format=3]\n\n[resource]\nshape = 4\nseed = 7\nvary_seed = true\n";
    // Noise of seed 7; with vary_seed, of the seed of playback `playback`.
    const auto hiss = [](bool vary, std::uint64_t playback) {
        osc::voice::NoteSettings s;
        s.shape = osc::Waveform::Noise;
        // The seed is varied by the core's own function, so the test checks that the tool passes
        // on the right seed and playback number, not how the two are mixed.
        s.seed = vary ? osc::voice::varied_seed(7, playback) : 7;
        return s;
    };
    osc::voice::NoteSettings laser;
    laser.shape = osc::Waveform::Sawtooth;
    laser.frequency = 1760.0;
    laser.length = 0.25;
    laser.attack = 0.002;
    laser.release = 0.08;
    laser.sweep = -8.0;
    laser.vibrato_rate = 7.5;
    laser.vibrato_depth = 0.25;
    const struct {
        const char* name;
        // The rows spell some options with a hyphen and some with an underscore, as in
        // --vibrato-rate and --vibrato_depth; the tool has to take both.
        std::vector<std::string> args;
        osc::voice::NoteSettings settings;
        // The length the file must have: 0.25 seconds are 11025 frames at 44100 and 12000 at
        // 48000.
        std::size_t frames;
        // Rows that give --block state the same number here, so that voice_samples is played in
        // blocks of the size the tool was given.
        std::size_t block = 512;
    } cases[] = {
        {"the .tres", {"--tres", "laser.tres", "--rate", "44100"}, laser, 11025},
        {"the .tres in blocks of 7", {"--tres", "laser.tres", "--rate", "44100", "--block", "7"}, laser, 11025, 7},
        {"the same as options",
         {"--shape", "sawtooth", "--freq", "1760", "--length", "0.25", "--attack", "0.002", "--release", "0.08",
          "--sweep", "-8", "--vibrato-rate", "7.5", "--vibrato_depth", "0.25", "--rate", "44100"},
         laser,
         11025},
        {"an option after the .tres changes it",
         {"--tres", "laser.tres", "--gain", "0.5", "--mode", "step", "--rate", "48000"},
         [&] {
             // A copy of the .tres settings with only the two options changed, so the row also
             // shows that the other settings from the file are kept.
             osc::voice::NoteSettings s = laser;
             s.gain = 0.5;
             s.mode = osc::Mode::Step;
             return s;
         }(),
         12000},
        {"an sfxr sound by its share code, as from_sfxr makes it", {"--sfxr", "#" + coin_code, "--rate", "44100"},
         osc::voice::sfxr::settings_of(*osc::voice::sfxr::read(coin_code).sound), 10000},
        {"and from a file", {"--sfxr", "@coin.txt", "--rate", "44100"},
         osc::voice::sfxr::settings_of(*osc::voice::sfxr::read(coin_code).sound), 10000},
        {"an endless note renders one second", {"--seed", "7", "--shape", "noise", "--rate", "8000"},
         [] {
             osc::voice::NoteSettings s;
             s.seed = 7;
             s.shape = osc::Waveform::Noise;
             return s;
         }(),
         8000},
        {"a stream that varies its seed renders its first playback",
         {"--seed", "7", "--shape", "noise", "--vary_seed", "true", "--rate", "8000"}, hiss(true, 0), 8000},
        {"and the playback asked for", {"--tres", "hiss.tres", "--playback", "3", "--rate", "8000"}, hiss(true, 3),
         8000},
        {"which is the seed's own when it does not vary",
         {"--tres", "hiss.tres", "--vary-seed", "false", "--playback", "3", "--rate", "8000"}, hiss(false, 3), 8000},
    };
    // All cases share one scratch directory, and `note.wav` is replaced each time. A failed ASSERT
    // ends the whole test, leaving later rows unrun; the trace tells which row it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--out", "note.wav"});
        const RunResult run = run_render(args, scratch.work, scratch.capture);
        ASSERT_TRUE(run.exited);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto wav = parse_wav(read_file(scratch.work / "note.wav"));
        ASSERT_TRUE(wav);
        // The voice is played at the rate the file's header states. The vectors are compared
        // whole, so a note that is too long or too short fails as well as one with a differing
        // sample.
        EXPECT_EQ(wav->data, voice_samples(c.settings, static_cast<float>(wav->sample_rate), c.frames, c.block));
    }
}

TEST(RenderNote, PrintsTheSettingsOfEveryRow) {
    Scratch scratch;
    const RunResult run = run_render({"--length", "0.5", "--shape", "square", "--vary_seed", "true", "--print-settings"},
                                     scratch.work, scratch.capture);
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string name, value;
    // The output has to follow the order of the table, one name and one value for each row.
    // Reading with >> splits at any white space, so a value with a space in it would put all later
    // pairs out of step.
    for (const osc::voice::SettingRow& row : osc::voice::setting_rows) {
        ASSERT_TRUE(lines >> name >> value);
        EXPECT_EQ(name, row.name);
        if (row.name == "length") {
            EXPECT_EQ(value, "0.5");
        }
        if (row.name == "shape") {
            // The shape was given by name but is printed as the number a .tres holds, here 1 for
            // the square.
            EXPECT_EQ(value, "1");
        }
        // A flag as a .tres writes it.
        if (row.name == "vary_seed") {
            EXPECT_EQ(value, "true");
        }
    }
    // Another word after the last row would be read successfully here, so this checks that nothing
    // follows the table.
    EXPECT_FALSE(lines >> name);
    EXPECT_TRUE(listing(scratch.work).empty());
}

TEST(RenderNote, AFileOrValueThatIsNoStreamsIsRefused) {
    const struct {
        const char* tres;  // null: none
        std::vector<std::string> args;
        const char* subject;
        const char* problem;
    } cases[] = {
        {"[gd_resource type=\"AudioStreamWAV\" format=3]\n", {"--tres", "x.tres"}, "--tres",
         "not an AudioStreamOsc resource"},
        {"[gd_resource type=\"AudioStreamOsc\" format=3]\n[resource]\nfrequncy = 2.0\n", {"--tres", "x.tres"},
         "--tres", "'frequncy' is no setting of an AudioStreamOsc"},
        {"[gd_resource type=\"AudioStreamOsc\" format=3]\n[resource]\nshape = 9\n", {"--tres", "x.tres"},
         "--tres 'x.tres' line 3: shape", "must be at most 4"},
        {"[resource]\nshape = 1\n", {"--tres", "x.tres"}, "--tres", "no [gd_resource] header"},
        {nullptr, {"--tres", "missing.tres"}, "--tres", "cannot read 'missing.tres'"},
        {nullptr, {"--attack", "soon"}, "--attack", "expects a number, got 'soon'"},
        {nullptr, {"--seed", "1.5"}, "--seed", "expects a whole number"},
        {nullptr, {"--vary_seed", "1"}, "--vary_seed", "expects true or false, got '1'"},
        {"[gd_resource type=\"AudioStreamOsc\" format=3]\n[resource]\nvary_seed = yes\n", {"--tres", "x.tres"},
         "--tres 'x.tres' line 3: vary_seed", "expects true or false, got 'yes'"},
        {nullptr, {"--playback", "-1"}, "--playback", "must be at least 0, got -1"},
        {nullptr, {"--sfxr", "{\"wave_type\":1}"}, "--sfxr", "the JSON object lacks p_env_attack"},
        {nullptr, {"--sfxr", "@missing.json"}, "--sfxr", "cannot read 'missing.json'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        // Each case has its own directory, so an `x.tres` from one row cannot be found by the
        // next.
        Scratch scratch;
        if (c.tres != nullptr) std::ofstream(scratch.work / "x.tres") << c.tres;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--out", "a.wav"});
        const RunResult run = run_render(args, scratch.work, scratch.capture);
        expect_refusal(run, c.subject);
        EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
        // Only the output's name is looked for, because the directory may rightly hold the
        // `x.tres` the case has put there.
        EXPECT_EQ(listing(scratch.work).count("a.wav"), 0u);
    }
}

}  // namespace notes
