// osc-render: renders the oscillator to a WAV file, without the engine.
//
// The file is RIFF/WAVE with IEEE float samples (format tag 3), two channels
// of 32-bit little-endian floats, left then right, exactly as fill_frames
// produced them. A regular file is written under a temporary name in the
// target's directory and renamed into place only once complete, so a failed
// run leaves the target as it was and no temporary behind; a symbolic link is
// followed to the file it names, which is replaced while the link stays. A
// FIFO, a device or any other file that is not a regular file is written in
// place, and "-" is standard output. Every failure is one line on stderr and
// exit status 2.
#include "live.h"
#include "noise_colors.h"
#include "oscillator.h"
#include "settings.h"
#include "sfxr.h"
#include "shapes.h"
#include "vector_path.h"
#include "voice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kProgram = "osc-render";

// ---------------------------------------------------------------------------
// WAV layout: "RIFF" size "WAVE", a WAVEFORMATEX "fmt " chunk of 18 bytes
// (cbSize 0), a "fact" chunk with the frame count, then "data".

constexpr std::uint16_t kFormatIeeeFloat = 3;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBitsPerSample = 32;
constexpr std::uint32_t kFrameBytes = kChannels * kBitsPerSample / 8;
constexpr std::uint32_t kFmtBytes = 18;
constexpr std::uint32_t kFactBytes = 4;
constexpr std::uint32_t kHeaderBytes = 12 + (8 + kFmtBytes) + (8 + kFactBytes) + 8;
constexpr std::uint64_t kMaxChunkSize = 0xFFFFFFFFu;

// The RIFF size field counts everything after itself: the header less its
// first 8 bytes, plus the data.
constexpr std::int64_t kMaxFrames = (kMaxChunkSize - (kHeaderBytes - 8)) / kFrameBytes;
// The sample-rate field is read as a signed 32-bit number by most readers.
constexpr std::int64_t kMaxRate = 2147483647;
constexpr std::int64_t kMaxBlock = 2147483647;

static_assert(kHeaderBytes == 58);
static_assert(kMaxFrames == 536870905);
static_assert(sizeof(osc::StereoFrame) == kFrameBytes);

// ---------------------------------------------------------------------------
// Failures

// One line for stderr, without the program name; the run ends with status 2.
struct Failure {
    std::string message;
};

[[noreturn]] void fail(std::string_view subject, std::string_view problem) {
    std::string message(subject);
    message += ": ";
    message += problem;
    throw Failure{std::move(message)};
}

// A user-supplied text with control characters escaped, so that a message
// stays on one line.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out += ch;
        }
    }
    return out;
}

std::string quoted(std::string_view text) { return "'" + escaped(text) + "'"; }

// ---------------------------------------------------------------------------
// The command line

constexpr const char* kUsage =
    "usage: osc-render [option...]\n"
    "Renders the oscillator to a WAV file: IEEE float, 32 bits, 2 channels,\n"
    "left and right carrying the same sample.\n"
    "\n"
    "  --shape S    sine, square, triangle, sawtooth or noise (default sine);\n"
    "               noise is white noise that draws a new value twice a cycle\n"
    "               of --freq (every frame from half the rate up), the same\n"
    "               in both modes, with no bend\n"
    "  --mode M     how the phase moves: step, the oscillator's original bent\n"
    "               step (the default), or cycle, each shape centred on zero\n"
    "               at the pitch asked for\n"
    "  --rate HZ    sample rate, a whole number from 1 to 2147483647 (default\n"
    "               48000); it goes into the file's header, and into the\n"
    "               oscillator converted to a float. Above 536870911 the\n"
    "               header's 32-bit byte-rate field holds its largest value.\n"
    "  --freq HZ    frequency, any number strtof reads, negative, inf and nan\n"
    "               included (default 440)\n"
    "  --bend B     bend factor, a number as for --freq (default 0.5): in\n"
    "               the step mode the phase below which steps are doubled; in\n"
    "               the cycle mode the point of the cycle where the wave\n"
    "               turns (0.5 the plain shapes, the square's duty cycle,\n"
    "               the triangle's peak), clamped to 0..1, nan as 0.5\n"
    "  --frames N   frames to render, a whole number from 0 to 536870905, the\n"
    "               most a WAV file holds (default: the rate, one second)\n"
    "  --block K    frames per call to the oscillator, a whole number from 1\n"
    "               to 2147483647 (default 512); the phase carries from block\n"
    "               to block, the last block may be shorter\n"
    "  --out FILE   the file to write (default osc.wav), or - for standard\n"
    "               output (./- names a file called -). A regular file is\n"
    "               written beside FILE under a temporary name and renamed\n"
    "               when complete, replacing any file there; a symbolic link\n"
    "               is followed and the file it leads to replaced, the link\n"
    "               stays. A FIFO or a device is written in place.\n"
    "  --help       print this and exit\n"
    "  --version    print the version and the core's vector path (sse2 or\n"
    "               avx2 on x86-64, as the processor has it; neon on arm64)\n"
    "               and exit\n"
    "\n"
    "A note: the voice of an AudioStreamOsc, as Godot 4 plays it\n"
    "  --tres FILE  the settings of a stream's .tres file (an AudioStreamOsc\n"
    "               resource); the options after it change them\n"
    "  --sfxr TEXT  the settings AudioStreamOsc.from_sfxr makes of TEXT, a\n"
    "               jsfxr JSON object or an sfxr.me share code (with or\n"
    "               without its '#'), or of the file TEXT names (@FILE);\n"
    "               the options after it change them\n"
    "  --NAME V     any setting of the stream by its name, with _ or -: see\n"
    "               the list below. Any of them, or --tres, renders a note:\n"
    "               the settings a new stream has, changed by those given\n"
    "               (--freq, --bend, --shape and --mode set the note's\n"
    "               frequency, bend_factor, shape and mode; shape and mode\n"
    "               by name or number, a flag true or false). Its frames are\n"
    "               those a playback of the stream mixes at --rate (from the\n"
    "               engine's mix rate) with a rate scale of 1; --frames\n"
    "               defaults to the note's length (one second for an endless\n"
    "               stream).\n"
    "  --playback N which playback of the stream, a whole number from 0 (the\n"
    "               default, its first since it was made or loaded): with\n"
    "               --vary_seed true its noise starts from that playback's\n"
    "               own seed, as the engine plays it\n"
    "  --print-settings  print the note's settings, one 'name value' a line,\n"
    "               and exit\n"
    "\n"
    "A value follows its option as the next argument, or after '=' as in\n"
    "--rate=44100. Exit status 0 on success; 2 on any error (a full disk\n"
    "included), reported in one line on standard error; a file that would be\n"
    "replaced is left as it was, and no temporary remains.\n";

struct Settings {
    // A note of the voice, in place of the plain oscillator.
    bool note = false;
    bool print_settings = false;
    bool version = false;
    osc::voice::NoteSettings note_settings;
    osc::Waveform shape = osc::Waveform::Sine;
    osc::Mode mode = osc::Mode::Step;
    std::int64_t rate = 48000;
    float frequency = 440.0f;
    float bend = 0.5f;
    std::optional<std::int64_t> frames;  // default: one second at the rate
    // Which playback of the stream the note is (its noise's seed where the
    // stream varies it).
    std::int64_t playback = 0;
    std::int64_t block = 512;
    std::string out = "osc.wav";
};

// A whole number in [min, max]: an optional sign and decimal digits, nothing
// else. Out-of-range values are reported with the text as given.
std::int64_t parse_whole(std::string_view option, std::string_view text, std::int64_t min,
                         std::int64_t max, std::string_view max_reason = {}) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at == text.size()) {
        fail(option, "expects a whole number, got " + quoted(text));
    }
    // Saturates far beyond any limit here, so that long digit strings
    // cannot overflow.
    constexpr std::int64_t kSaturated = std::int64_t{1} << 62;
    std::int64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        const char ch = text[at];
        if (ch < '0' || ch > '9') {
            fail(option, "expects a whole number, got " + quoted(text));
        }
        magnitude = magnitude >= kSaturated / 10 ? kSaturated : magnitude * 10 + (ch - '0');
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < min) {
        fail(option, "must be at least " + std::to_string(min) + ", got " + escaped(text));
    }
    if (value > max) {
        std::string problem = "must be at most " + std::to_string(max);
        if (!max_reason.empty()) {
            problem += " (";
            problem += max_reason;
            problem += ")";
        }
        fail(option, problem + ", got " + escaped(text));
    }
    return value;
}

// Any text strtof reads in full: decimal or hexadecimal, inf, nan, a sign.
// Magnitudes beyond the float range become infinities, as strtof gives them.
float parse_float(std::string_view option, const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const float value = std::strtof(begin, &end);
    if (text.empty() || end == begin || *end != '\0') {
        fail(option, "expects a number, got " + quoted(text));
    }
    return value;
}

// The names of the table of shapes (shapes.h), in its order.
osc::Waveform parse_shape(std::string_view option, std::string_view text) {
    std::string expected;
    for (std::size_t i = 0; i < osc::shape_count; ++i) {
        if (text == osc::shapes[i].name) {
            return osc::shapes[i].waveform;
        }
        if (i > 0) expected += i + 1 == osc::shape_count ? " or " : ", ";
        expected += osc::shapes[i].name;
    }
    fail(option, "unknown shape " + quoted(text) + ", expected " + expected);
}

osc::NoiseColor parse_noise_color(std::string_view option, std::string_view text) {
    std::string expected;
    for (std::size_t i = 0; i < osc::noise_color_count; ++i) {
        if (text == osc::noise_colors[i].name) return osc::noise_colors[i].color;
        if (i > 0) expected += i + 1 == osc::noise_color_count ? " or " : ", ";
        expected += osc::noise_colors[i].name;
    }
    fail(option, "unknown noise colour " + quoted(text) + ", expected " + expected);
}

osc::Mode parse_mode(std::string_view option, std::string_view text) {
    if (text == "step") return osc::Mode::Step;
    if (text == "cycle") return osc::Mode::Cycle;
    fail(option, "unknown mode " + quoted(text) + ", expected step or cycle");
}

// A number as a double, as strtod reads it in full (inf and nan too).
double parse_double(std::string_view option, const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (text.empty() || end == begin || *end != '\0') {
        fail(option, "expects a number, got " + quoted(text));
    }
    return value;
}

// A flag as .tres files write one: true or false.
bool parse_flag(std::string_view option, std::string_view text) {
    if (text == "true") return true;
    if (text == "false") return false;
    fail(option, "expects true or false, got " + quoted(text));
}

// A note's setting from its text: a number for a Number, a whole number
// for a Whole, true or false for a Flag, a name or number of the table for
// a shape, a mode or a noise colour.
template <std::size_t I>
void parse_note_setting(std::string_view option, const std::string& text, osc::voice::NoteSettings& note) {
    using Member = osc::voice::Member<I>;
    using osc::voice::SettingKind;
    auto& value = note.*Member::pointer;
    const bool numeric = !text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'));
    if constexpr (Member::kind == SettingKind::Number) {
        value = parse_double(option, text);
    } else if constexpr (Member::kind == SettingKind::Whole) {
        value = parse_whole(option, text, INT64_MIN / 2, INT64_MAX / 2);
    } else if constexpr (Member::kind == SettingKind::Flag) {
        value = parse_flag(option, text);
    } else if constexpr (Member::kind == SettingKind::Shape) {
        value = numeric ? osc::shapes[static_cast<std::size_t>(
                              parse_whole(option, text, 0, static_cast<std::int64_t>(osc::shape_count) - 1))]
                              .waveform
                        : parse_shape(option, text);
    } else if constexpr (Member::kind == SettingKind::Color) {
        value = numeric ? osc::noise_colors[static_cast<std::size_t>(parse_whole(
                              option, text, 0, static_cast<std::int64_t>(osc::noise_color_count) - 1))]
                              .color
                        : parse_noise_color(option, text);
    } else {
        value = numeric ? static_cast<osc::Mode>(parse_whole(option, text, 0, 1)) : parse_mode(option, text);
    }
}

// Sets the setting `name` of `note` from `text`; false for no such setting.
template <std::size_t... I>
bool set_note_setting(std::string_view name, std::string_view option, const std::string& text,
                      osc::voice::NoteSettings& note, std::index_sequence<I...>) {
    return ((name == osc::voice::setting_rows[I].name ? (parse_note_setting<I>(option, text, note), true) : false) ||
            ...);
}
bool set_note_setting(std::string_view name, std::string_view option, const std::string& text,
                      osc::voice::NoteSettings& note) {
    return set_note_setting(name, option, text, note, std::make_index_sequence<osc::voice::setting_count>{});
}

// The option --NAME (or --NA-ME) as the setting's name, NA_ME.
std::string setting_name_of(std::string_view option) {
    std::string name(option.substr(2));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// The settings from_sfxr makes of a sound's text, or of the file `@FILE`
// names.
osc::voice::NoteSettings read_sfxr(const std::string& value) {
    std::string text = value;
    if (!value.empty() && value[0] == '@') {
        std::ifstream in(value.substr(1), std::ios::binary);
        if (!in) fail("--sfxr", "cannot read " + quoted(value.substr(1)));
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const osc::voice::sfxr::Read read = osc::voice::sfxr::read(text);
    if (!read.sound) fail("--sfxr", read.error);
    return osc::voice::sfxr::settings_of(*read.sound);
}

// The settings of an AudioStreamOsc's .tres file: each `name = value` line
// of its [resource] section. The file must be a resource of that type;
// a line naming no setting of the stream is refused, except the resource's
// own name.
void read_tres(const std::string& path, osc::voice::NoteSettings& note) {
    std::ifstream in(path);
    if (!in) fail("--tres", "cannot read " + quoted(path));
    std::string line;
    bool typed = false;
    bool in_resource = false;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = quoted(path) + " line " + std::to_string(number);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.rfind("[gd_resource", 0) == 0) {
                typed = line.find("type=\"AudioStreamOsc\"") != std::string::npos;
                if (!typed) fail("--tres", where + ": not an AudioStreamOsc resource");
            }
            in_resource = line.rfind("[resource]", 0) == 0;
            if (line.rfind("[ext_resource", 0) == 0 || line.rfind("[sub_resource", 0) == 0) {
                fail("--tres", where + ": a resource of its own, which a stream's settings never need");
            }
            continue;
        }
        if (!in_resource) continue;
        const std::size_t equals = line.find(" = ");
        if (equals == std::string::npos) fail("--tres", where + ": expected 'name = value'");
        const std::string name = line.substr(0, equals);
        const std::string value = line.substr(equals + 3);
        if (name == "resource_name" || name == "resource_local_to_scene") continue;
        if (!set_note_setting(name, "--tres " + where + ": " + name, value, note)) {
            fail("--tres", where + ": " + quoted(name) + " is no setting of an AudioStreamOsc");
        }
    }
    if (!typed) fail("--tres", quoted(path) + " is not a .tres resource (no [gd_resource] header)");
}

// Each setting of the note, "name value", in the table's order.
template <std::size_t... I>
std::string described(const osc::voice::NoteSettings& note, std::index_sequence<I...>) {
    std::ostringstream out;
    out.precision(17);
    const auto line = [&](std::string_view name, auto value) {
        out << name << ' ';
        if constexpr (std::is_same_v<decltype(value), double>) {
            out << value;
        } else if constexpr (std::is_same_v<decltype(value), bool>) {
            out << (value ? "true" : "false");
        } else {
            out << static_cast<std::int64_t>(value);
        }
        out << '\n';
    };
    (line(osc::voice::setting_rows[I].name, note.*osc::voice::Member<I>::pointer), ...);
    return out.str();
}

// The help's list of the note's settings, made from the table.
std::string settings_help() {
    std::string text = "The note's settings (group, name, default, unit: meaning):\n";
    const std::string defaults = described(osc::voice::NoteSettings{},
                                           std::make_index_sequence<osc::voice::setting_count>{});
    std::istringstream lines(defaults);
    for (const osc::voice::SettingRow& row : osc::voice::setting_rows) {
        std::string name, value;
        lines >> name >> value;
        text += "  ";
        text += row.group;
        text += "  --";
        text += row.name;
        text += " " + value;
        if (!row.unit.empty()) {
            text += " ";
            text += row.unit;
        }
        text += ": ";
        text += row.meaning;
        text += "\n";
    }
    return text;
}

std::string parse_out(std::string_view option, std::string_view text) {
    if (text.empty()) {
        fail(option, "expects a file name, got ''");
    }
    if (text.back() == '/') {
        fail(option, "expects a file name, got the directory " + quoted(text));
    }
    return std::string(text);
}

// Returns nothing when --help asks the program to stop.
std::optional<Settings> parse_command_line(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            return std::nullopt;
        }
        if (arg.size() < 3 || arg.substr(0, 2) != "--") {
            fail(escaped(arg), "unexpected argument; options begin with --");
        }
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        if (name == "--version") {
            if (equals != std::string_view::npos) fail(escaped(name), "takes no value");
            settings.version = true;
            continue;
        }
        if (name == "--print-settings") {
            if (equals != std::string_view::npos) fail(escaped(name), "takes no value");
            settings.print_settings = true;
            settings.note = true;
            continue;
        }
        const bool known = name == "--shape" || name == "--mode" || name == "--rate" ||
                           name == "--freq" || name == "--bend" || name == "--frames" ||
                           name == "--block" || name == "--out" || name == "--tres" || name == "--sfxr" ||
                           name == "--playback";
        const bool of_note = !known && osc::voice::find_setting(setting_name_of(name)) != nullptr;
        if (!known && !of_note) {
            fail(escaped(name), name == "--help" ? "takes no value" : "unknown option");
        }
        std::string value;
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            fail(name, "missing value");
        }

        if (of_note) {
            set_note_setting(setting_name_of(name), name, value, settings.note_settings);
            settings.note = true;
        } else if (name == "--tres") {
            read_tres(value, settings.note_settings);
            settings.note = true;
        } else if (name == "--sfxr") {
            settings.note_settings = read_sfxr(value);
            settings.note = true;
        } else if (name == "--shape") {
            settings.shape = parse_shape(name, value);
            set_note_setting("shape", name, value, settings.note_settings);
        } else if (name == "--mode") {
            settings.mode = parse_mode(name, value);
            set_note_setting("mode", name, value, settings.note_settings);
        } else if (name == "--rate") {
            settings.rate = parse_whole(name, value, 1, kMaxRate,
                                        "the WAV sample-rate field holds a signed 32-bit number");
        } else if (name == "--freq") {
            settings.frequency = parse_float(name, value);
            settings.note_settings.frequency = parse_double(name, value);
        } else if (name == "--bend") {
            settings.bend = parse_float(name, value);
            settings.note_settings.bend_factor = parse_double(name, value);
        } else if (name == "--frames") {
            settings.frames =
                parse_whole(name, value, 0, kMaxFrames, "the most frames a WAV file holds");
        } else if (name == "--block") {
            settings.block = parse_whole(name, value, 1, kMaxBlock);
        } else if (name == "--playback") {
            settings.playback = parse_whole(name, value, 0, INT64_MAX);
            settings.note = true;
        } else {
            settings.out = parse_out(name, value);
        }
    }
    if (!settings.frames && settings.note) {
        // The note's length, or one second for an endless one.
        const osc::voice::NoteSettings& n = settings.note_settings;
        const std::int64_t length =
            osc::voice::Envelope::of(n.length, n.attack, n.release, static_cast<float>(settings.rate)).length;
        if (length > kMaxFrames) {
            fail("--frames", "the note's " + std::to_string(length) + " frames are more than the " +
                                 std::to_string(kMaxFrames) + " frames a WAV file holds; give --frames");
        }
        if (length > 0) settings.frames = length;
    }
    if (!settings.frames) {
        if (settings.rate > kMaxFrames) {
            fail("--frames", "the default, one second at --rate " + std::to_string(settings.rate) +
                                 ", is more than the " + std::to_string(kMaxFrames) +
                                 " frames a WAV file holds; give --frames");
        }
        settings.frames = settings.rate;
    }
    return settings;
}

// ---------------------------------------------------------------------------
// Where the file goes

// A failed system call's reason; a full disk is said so in plain words.
std::string system_error(int error) {
    if (error == ENOSPC) {
        return "the disk is full (" + std::string(std::strerror(error)) + ")";
    }
    return std::strerror(error);
}

// The temporary path, for the signal handler; set while the file exists
// under that name.
char g_temp_path[4096];
volatile std::sig_atomic_t g_temp_exists = 0;

extern "C" void remove_temp_and_reraise(int signal_number) {
    if (g_temp_exists != 0) {
        unlink(g_temp_path);
    }
    // SA_RESETHAND restored the default action; it takes effect once this
    // handler returns.
    raise(signal_number);
}

void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = remove_temp_and_reraise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaction(signal_number, &action, nullptr);
    }
    // Past a file-size limit a write should fail with EFBIG and be reported,
    // not kill the process with the temporary file in place; likewise a
    // pipe or FIFO whose reader has gone fails with EPIPE.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

// The contents of the symbolic link at `path`.
std::string read_link(const std::string& shown, const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            const int error = errno;
            fail("--out", "cannot read the symbolic link " + quoted(path) + " on the way to " +
                              quoted(shown) + ": " + system_error(error));
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// The name a chain of symbolic links starting at `path` ends at; a relative
// link is read from the directory that holds it. Links among the directories
// on the way are left to the system. The name found need not exist.
std::string follow_links(const std::string& path) {
    constexpr int kMaxLinks = 40;  // as the system's own lookup
    std::string at = path;
    for (int links = 0;; ++links) {
        struct stat info {};
        if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return at;
        }
        if (links == kMaxLinks) {
            fail("--out", quoted(path) + ": " + system_error(ELOOP));
        }
        const std::string target = read_link(path, at);
        if (!target.empty() && target.front() == '/') {
            at = target;
        } else {
            const std::size_t slash = at.rfind('/');
            at = slash == std::string::npos ? target : at.substr(0, slash + 1) + target;
        }
    }
}

// The open file the WAV is written to, one of three kinds:
// - standard output, for "-";
// - a file that is not a regular file (a FIFO, a device), written in place;
// - otherwise a temporary created beside the file FILE names, links
//   followed, and renamed onto that file by commit(); until then the
//   temporary is removed on every way out.
class Output {
public:
    explicit Output(const std::string& out) : shown_(out) {
        if (out == "-") {
            standard_output_ = true;
            fd_ = STDOUT_FILENO;
            return;
        }
        struct stat existing {};
        const bool exists = stat(out.c_str(), &existing) == 0;
        if (exists && S_ISDIR(existing.st_mode)) {
            fail("--out", quoted(out) + " is a directory");
        }
        if (exists && S_ISSOCK(existing.st_mode)) {
            fail("--out", quoted(out) + " is a socket, which is not opened as a file");
        }
        if (exists && !S_ISREG(existing.st_mode) && open_in_place()) {
            return;
        }
        const std::string file = follow_links(out);
        if (exists && file != out) {
            // A link the system follows to a file other than the one its
            // text names, as under /proc: there is no name to replace.
            struct stat found {};
            if (stat(file.c_str(), &found) != 0 || found.st_dev != existing.st_dev ||
                found.st_ino != existing.st_ino) {
                fail("--out", "the links from " + quoted(out) +
                                  " do not name the file they lead to; give its own name, or "
                                  "'-' for standard output");
            }
        }
        create_temp(file);
    }

    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    ~Output() {
        if (fd_ >= 0) {
            close(fd_);
        }
        if (!temp_.empty() && !committed_) {
            unlink(temp_.c_str());
            g_temp_exists = 0;
        }
    }

    int fd() const { return fd_; }

    [[noreturn]] void fail_write(int error) const {
        fail("--out", "cannot write " + shown() + ": " + system_error(error));
    }

    // Closes the file; a temporary first gets the permissions a newly
    // created file would have and is then renamed onto its target.
    void commit() {
        if (!temp_.empty()) {
            const mode_t mask = umask(0);
            umask(mask);
            if (fchmod(fd_, 0666 & ~mask) != 0) {
                fail_write(errno);
            }
        }
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) {
            fail_write(errno);
        }
        if (temp_.empty()) {
            return;
        }
        if (rename(temp_.c_str(), target_.c_str()) != 0) {
            const int error = errno;
            fail("--out", "cannot rename the finished file to " + quoted(target_) + ": " +
                              system_error(error));
        }
        committed_ = true;
        g_temp_exists = 0;
    }

private:
    std::string shown() const { return standard_output_ ? "standard output" : quoted(shown_); }

    // Opens FILE itself for writing, without creating or truncating it. A
    // FIFO waits here for its reader. Returns false if what got opened is a
    // regular file after all (it was swapped in meanwhile).
    bool open_in_place() {
        const int fd = open(shown_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            fail("--out", "cannot open " + quoted(shown_) + ": " + system_error(error));
        }
        struct stat opened {};
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
            close(fd);
            return false;
        }
        fd_ = fd;
        return true;
    }

    void create_temp(const std::string& file) {
        target_ = file;
        const std::size_t slash = file.rfind('/');
        const std::string directory =
            slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
        struct stat existing {};
        if (stat(file.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
            fail("--out", quoted(shown_) + " leads to the directory " + quoted(file));
        }
        const std::string path = directory + (directory == "/" ? "" : "/") + ".osc-render-XXXXXX";
        if (path.size() >= sizeof g_temp_path) {
            fail("--out", "the directory name " + quoted(directory) + " is too long");
        }
        std::memcpy(g_temp_path, path.c_str(), path.size() + 1);
        fd_ = mkstemp(g_temp_path);
        if (fd_ < 0) {
            const int error = errno;
            fail("--out", "cannot create a file in " + quoted(directory) + ": " + system_error(error));
        }
        g_temp_exists = 1;
        temp_ = g_temp_path;
    }

    std::string shown_;   // FILE as given, for messages
    std::string target_;  // the file a temporary replaces
    std::string temp_;    // the temporary's name, if there is one
    int fd_ = -1;
    bool standard_output_ = false;
    bool committed_ = false;
};

// Little-endian bytes into a buffer, written out whenever it fills.
class Writer {
public:
    explicit Writer(Output& file) : file_(file) { buffer_.reserve(kCapacity); }

    void u16(std::uint16_t v) {
        byte(static_cast<unsigned char>(v));
        byte(static_cast<unsigned char>(v >> 8));
    }
    void u32(std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) {
            byte(static_cast<unsigned char>(v >> shift));
        }
    }
    void tag(const char (&four)[5]) {
        for (int i = 0; i < 4; ++i) {
            byte(static_cast<unsigned char>(four[i]));
        }
    }
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }

    void flush() {
        const unsigned char* at = buffer_.data();
        std::size_t left = buffer_.size();
        while (left > 0) {
            const ssize_t written = write(file_.fd(), at, left);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                file_.fail_write(errno);
            }
            at += written;
            left -= static_cast<std::size_t>(written);
        }
        buffer_.clear();
    }

private:
    static constexpr std::size_t kCapacity = 1 << 16;

    void byte(unsigned char b) {
        if (buffer_.size() == kCapacity) {
            flush();
        }
        buffer_.push_back(b);
    }

    Output& file_;
    std::vector<unsigned char> buffer_;
};

void write_header(Writer& out, std::uint32_t rate, std::uint32_t frames) {
    const std::uint32_t data_bytes = frames * kFrameBytes;
    out.tag("RIFF");
    out.u32(kHeaderBytes - 8 + data_bytes);
    out.tag("WAVE");

    out.tag("fmt ");
    out.u32(kFmtBytes);
    out.u16(kFormatIeeeFloat);
    out.u16(kChannels);
    out.u32(rate);
    // Bytes per second; a rate above 536870911 leaves the field at its
    // largest value (readers take the rate from the rate field).
    const std::uint64_t byte_rate = std::uint64_t{rate} * kFrameBytes;
    out.u32(static_cast<std::uint32_t>(byte_rate < kMaxChunkSize ? byte_rate : kMaxChunkSize));
    out.u16(kFrameBytes);         // block align
    out.u16(kBitsPerSample);
    out.u16(0);  // cbSize: no extension

    out.tag("fact");
    out.u32(kFactBytes);
    out.u32(frames);  // sample frames per channel

    out.tag("data");
    out.u32(data_bytes);
}

void select_shape(osc::Osc& oscillator, osc::Waveform shape) {
    switch (shape) {
    case osc::Waveform::Sine: oscillator.sine(); break;
    case osc::Waveform::Square: oscillator.square(); break;
    case osc::Waveform::Triangle: oscillator.triangle(); break;
    case osc::Waveform::Sawtooth: oscillator.sawtooth(); break;
    case osc::Waveform::Noise: oscillator.noise(); break;
    }
}

int run(int argc, char** argv) {
    const std::optional<Settings> parsed = parse_command_line(argc, argv);
    if (!parsed) {
        std::fputs(kUsage, stdout);
        std::fputs(("\n" + settings_help()).c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    const Settings& settings = *parsed;
    if (settings.version) {
        const std::string line = std::string(kProgram) + " " + OSC_VERSION + ", vector path " +
                                 osc::vector_path_name(osc::vector_path()) + "\n";
        std::fputs(line.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (settings.print_settings) {
        std::fputs(described(settings.note_settings, std::make_index_sequence<osc::voice::setting_count>{}).c_str(),
                   stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    const auto frame_count = static_cast<std::uint64_t>(*settings.frames);
    const auto block_size =
        static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(settings.block),
                                                         frame_count));
    std::vector<osc::StereoFrame> block;
    try {
        block.resize(block_size);
    } catch (const std::bad_alloc&) {
        fail("--block", "cannot hold " + std::to_string(block_size) + " frames in memory");
    }

    install_signal_handlers();
    Output file(settings.out);
    Writer out(file);
    write_header(out, static_cast<std::uint32_t>(settings.rate),
                 static_cast<std::uint32_t>(frame_count));

    osc::Osc oscillator;
    select_shape(oscillator, settings.shape);
    oscillator.set_mode(settings.mode);
    oscillator.set_sample_rate(static_cast<float>(settings.rate));
    osc::voice::NoteSettings note = settings.note_settings;
    if (note.vary_seed) note.seed = osc::voice::varied_seed(note.seed, static_cast<std::uint64_t>(settings.playback));
    osc::voice::Voice voice(static_cast<float>(settings.rate));
    voice.restart();
    for (std::uint64_t done = 0; done < frame_count;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(block_size, frame_count - done));
        const std::span<osc::StereoFrame> part(block.data(), n);
        if (settings.note) {
            voice.play(part, note, 1.0);
        } else {
            osc::fill_gliding_frames(oscillator, settings.frequency, part, settings.bend);
        }
        for (const osc::StereoFrame& frame : part) {
            out.f32(frame.x);
            out.f32(frame.y);
        }
        done += n;
    }
    out.flush();
    file.commit();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s: %s\n", kProgram, failure.message.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    }
    return 2;
}
