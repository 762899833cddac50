// Writing an sfxr sound as a share code or as JSON, and reading .sfxr files.
#include "sfxr_write.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

namespace osc::voice::sfxr {
namespace {

constexpr const char* value_names[] = {
#define OSC_SFXR_NAME(name) #name,
    OSC_SFXR_VALUES(OSC_SFXR_NAME)
#undef OSC_SFXR_NAME
};
constexpr double Sound::* value_members[] = {
#define OSC_SFXR_POINTER(name) &Sound::name,
    OSC_SFXR_VALUES(OSC_SFXR_POINTER)
#undef OSC_SFXR_POINTER
};
constexpr std::size_t value_count = std::size(value_members);

// ------------------------------------------------------------ share codes

constexpr std::string_view base58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr std::size_t code_bytes = 1 + 4 * value_count;

// `value` as the bits of a 32-bit float, its 24 significant bits cut from
// the double's towards zero.
std::uint32_t float_bits(double value) {
    if (std::isnan(value)) return 0x7F801337u;  // jsfxr's NaN
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t sign = (bits >> 63) != 0 ? 0x80000000u : 0u;
    const int exponent = static_cast<int>((bits >> 52) & 0x7ffu) - 1023;
    // Zero (-0 too, as jsfxr writes it), and what only a subnormal could hold.
    if (value == 0.0 || exponent < -126) return 0u;
    if (exponent > 127) return sign | 0x7F800000u;  // too large: infinity
    const auto fraction = static_cast<std::uint32_t>((bits >> 29) & 0x7FFFFFu);
    return sign | (static_cast<std::uint32_t>(exponent + 127) << 23) | fraction;
}

// ------------------------------------------------------------ numbers

// A number printed by snprintf ("%.17g", "%.9g"), with the C locale's
// radix character (which may be a comma, or more than one byte) made '.'.
std::string printed(const char* format, double value) {
    char text[48];
    const int length = std::snprintf(text, sizeof text, format, value);
    std::string out;
    bool radix = false;
    for (int i = 0; i < length && i < static_cast<int>(sizeof text) - 1; ++i) {
        const char c = text[i];
        if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E') {
            out += c;
            radix = false;
        } else if (!radix) {
            out += '.';
            radix = true;
        }
    }
    return out;
}

// `value` as a JSON number that reads back as exactly `value`. Where it can,
// the text is an integer D over 10^k (D a double exactly, k at most 22, D
// of at most 19 digits): a reader that takes D and 10^k as doubles divides
// once, and so gets `value` as surely as one that reads the text exactly.
std::string json_number(double value) {
    constexpr double two_to_53 = 9007199254740992.0;
    if (!std::isfinite(value)) return "null";
    if (value == 0.0) return std::signbit(value) ? "-0" : "0";
    const double magnitude = std::fabs(value);
    double power = 1.0;
    for (int k = 0; k <= 22; ++k, power *= 10.0) {
        const double scaled = magnitude * power;
        if (scaled >= 1e19) break;
        // The integers a double holds next to `nearest`, nearest first.
        const double nearest = std::floor(scaled + 0.5);
        double candidates[7] = {nearest};
        double below = nearest;
        double above = nearest;
        for (int step = 1; step <= 3; ++step) {
            if (nearest < two_to_53) {
                below = nearest - step;
                above = nearest + step;
            } else {
                below = std::nextafter(below, 0.0);
                above = std::nextafter(above, 1e300);
            }
            candidates[2 * step - 1] = below;
            candidates[2 * step] = above;
        }
        for (const double d : candidates) {
            if (d < 1.0 || d >= 1e19 || d / power != magnitude) continue;
            auto digits = static_cast<std::uint64_t>(d);
            int point = k;  // digits after the point
            while (point > 0 && digits % 10 == 0) {
                digits /= 10;
                --point;
            }
            std::string text;
            for (; digits != 0; digits /= 10) text.insert(text.begin(), static_cast<char>('0' + digits % 10));
            if (point > 0) {
                if (static_cast<int>(text.size()) <= point) {
                    text.insert(0, static_cast<std::size_t>(point) - text.size() + 1, '0');
                }
                text.insert(text.size() - static_cast<std::size_t>(point), 1, '.');
            }
            return value < 0.0 ? "-" + text : text;
        }
    }
    // Tiny, or huge: 17 significant digits, correctly rounded.
    return printed("%.17g", value);
}

// ------------------------------------------------------------ .sfxr files

// One field of a .sfxr file, in the file's order.
struct Field {
    const char* name;
    enum Kind { Int32, Float32, Byte } kind;
    int since;                     // the first version that has it
    double Sound::* member;        // where it goes, or null: ignored
};
constexpr Field file_fields[] = {
    {"wave_type", Field::Int32, 100, nullptr},
    {"sound_vol", Field::Float32, 102, &Sound::sound_vol},
    {"p_base_freq", Field::Float32, 100, &Sound::p_base_freq},
    {"p_freq_limit", Field::Float32, 100, &Sound::p_freq_limit},
    {"p_freq_ramp", Field::Float32, 100, &Sound::p_freq_ramp},
    {"p_freq_dramp", Field::Float32, 101, &Sound::p_freq_dramp},
    {"p_duty", Field::Float32, 100, &Sound::p_duty},
    {"p_duty_ramp", Field::Float32, 100, &Sound::p_duty_ramp},
    {"p_vib_strength", Field::Float32, 100, &Sound::p_vib_strength},
    {"p_vib_speed", Field::Float32, 100, &Sound::p_vib_speed},
    {"p_vib_delay", Field::Float32, 100, nullptr},
    {"p_env_attack", Field::Float32, 100, &Sound::p_env_attack},
    {"p_env_sustain", Field::Float32, 100, &Sound::p_env_sustain},
    {"p_env_decay", Field::Float32, 100, &Sound::p_env_decay},
    {"p_env_punch", Field::Float32, 100, &Sound::p_env_punch},
    {"filter_on", Field::Byte, 100, nullptr},
    {"p_lpf_resonance", Field::Float32, 100, &Sound::p_lpf_resonance},
    {"p_lpf_freq", Field::Float32, 100, &Sound::p_lpf_freq},
    {"p_lpf_ramp", Field::Float32, 100, &Sound::p_lpf_ramp},
    {"p_hpf_freq", Field::Float32, 100, &Sound::p_hpf_freq},
    {"p_hpf_ramp", Field::Float32, 100, &Sound::p_hpf_ramp},
    {"p_pha_offset", Field::Float32, 100, &Sound::p_pha_offset},
    {"p_pha_ramp", Field::Float32, 100, &Sound::p_pha_ramp},
    {"p_repeat_speed", Field::Float32, 100, &Sound::p_repeat_speed},
    {"p_arp_speed", Field::Float32, 101, &Sound::p_arp_speed},
    {"p_arp_mod", Field::Float32, 101, &Sound::p_arp_mod},
};

std::size_t field_size(const Field& field) { return field.kind == Field::Byte ? 1 : 4; }

std::uint32_t word_at(const std::uint8_t* b) {
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::string file_error(const std::string& what) { return "the .sfxr file" + what; }

}  // namespace

std::string share_code(const Sound& sound) {
    std::uint8_t bytes[code_bytes];
    bytes[0] = static_cast<std::uint8_t>(sound.wave_type);
    for (std::size_t i = 0; i < value_count; ++i) {
        const std::uint32_t word = float_bits(sound.*value_members[i]);
        for (std::size_t b = 0; b < 4; ++b) bytes[1 + 4 * i + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
    // Base 256 to base 58, the number's digits least significant first.
    std::uint8_t digits[2 * code_bytes] = {};
    std::size_t length = 0;
    std::size_t zeros = 0;
    while (zeros < code_bytes && bytes[zeros] == 0) ++zeros;
    for (std::size_t i = zeros; i < code_bytes; ++i) {
        unsigned carry = bytes[i];
        for (std::size_t k = 0; k < length; ++k) {
            carry += static_cast<unsigned>(digits[k]) * 256u;
            digits[k] = static_cast<std::uint8_t>(carry % 58u);
            carry /= 58u;
        }
        for (; carry != 0; carry /= 58u) digits[length++] = static_cast<std::uint8_t>(carry % 58u);
    }
    std::string code(zeros, base58[0]);
    for (std::size_t k = length; k-- > 0;) code += base58[digits[k]];
    return code;
}

std::string json(const Sound& sound) {
    std::string out = R"({"oldParams":true,"wave_type":)" + std::to_string(static_cast<int>(sound.wave_type));
    for (std::size_t i = 0; i < value_count; ++i) {
        out += ",\"";
        out += value_names[i];
        out += "\":";
        out += json_number(sound.*value_members[i]);
    }
    out += ",\"sound_vol\":" + json_number(sound.sound_vol);
    out += ",\"sample_rate\":" + std::to_string(sound.sample_rate);
    out += ",\"sample_size\":" + std::to_string(sound.sample_size) + "}";
    return out;
}

Read read_sfxr_file(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) {
        return {std::nullopt, file_error(" is cut short: it ends in its version, after " + std::to_string(bytes.size()) +
                                         " bytes")};
    }
    const auto version = static_cast<std::int32_t>(word_at(bytes.data()));
    if (version != 100 && version != 101 && version != 102) {
        return {std::nullopt, file_error("'s version is " + std::to_string(version) + ", not 100, 101 or 102")};
    }
    std::size_t size = 4;
    for (const Field& field : file_fields) {
        if (version >= field.since) size += field_size(field);
    }
    const std::string of_version = " of a version " + std::to_string(version) + " file's " + std::to_string(size);
    if (bytes.size() > size) {
        return {std::nullopt, file_error(" has " + std::to_string(bytes.size() - size) + " bytes after its last field (" +
                                         std::to_string(bytes.size()) + " bytes, not the " + std::to_string(size) +
                                         " of a version " + std::to_string(version) + " file)")};
    }

    Sound sound;  // jsfxr's defaults for what this version lacks
    std::size_t at = 4;
    for (const Field& field : file_fields) {
        if (version < field.since) continue;
        if (at + field_size(field) > bytes.size()) {
            return {std::nullopt, file_error(" is cut short: it ends " +
                                             std::string(at == bytes.size() ? "before " : "inside ") + field.name +
                                             ", after " + std::to_string(bytes.size()) + of_version + " bytes")};
        }
        const std::uint8_t* b = bytes.data() + at;
        at += field_size(field);
        if (field.kind == Field::Byte) continue;  // filter_on: the filters' values say it
        const std::uint32_t word = word_at(b);
        if (field.kind == Field::Int32) {
            const auto wave = static_cast<std::int32_t>(word);
            if (wave < 0 || wave > 3) {
                return {std::nullopt, file_error("'s wave_type is " + std::to_string(wave) +
                                                 ", not 0 (square), 1 (sawtooth), 2 (sine) or 3 (noise)")};
            }
            sound.wave_type = static_cast<Wave>(wave);
            continue;
        }
        float value;
        std::memcpy(&value, &word, sizeof value);
        if (field.member == nullptr) continue;  // vib_delay: sfxr never used it
        sound.*field.member = static_cast<double>(value);
    }
    // The values checked as read() checks a sound's.
    if (const std::string problem = problem_of(sound); !problem.empty()) {
        return {std::nullopt, file_error("'s " + problem)};
    }
    return {sound, {}};
}

}  // namespace osc::voice::sfxr
