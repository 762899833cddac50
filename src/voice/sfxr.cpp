// Reading an sfxr sound, and the settings that play it.
//
// jsfxr renders a sound at 44100 frames a second, each frame the mean of 8
// sub-steps. Its pitch is a period in sub-steps, its slides multiply that
// period once a frame, its filters run once a sub-step. Each of its values
// is turned here into the physical unit of the matching setting, with the
// same curve: a slide that multiplies the period by m every frame is a sweep
// of -log2(m) * 44100 octaves a second, and so on.
#include "sfxr.h"

#include "voice.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace osc::voice::sfxr {
namespace {

constexpr double frame_rate = 44100.0;
constexpr double sub_steps = 8.0;
constexpr double sub_step_rate = frame_rate * sub_steps;
// The most a value may be, either way: sfxr's own ranges are 0 to 1 and -1
// to 1, and its random and mutate go past them a little.
constexpr double farthest = 2.0;

// ------------------------------------------------------------ the values

constexpr std::string_view value_names[] = {
#define OSC_SFXR_NAME(name) #name,
    OSC_SFXR_VALUES(OSC_SFXR_NAME)
#undef OSC_SFXR_NAME
};
constexpr std::size_t value_count = std::size(value_names);
constexpr double Sound::* value_members[] = {
#define OSC_SFXR_POINTER(name) &Sound::name,
    OSC_SFXR_VALUES(OSC_SFXR_POINTER)
#undef OSC_SFXR_POINTER
};

// A number as text, for an error line: as short as it reads.
std::string number_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0.0 ? "inf" : "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

}  // namespace

std::string problem_of(const Sound& sound) {
    for (std::size_t i = 0; i < value_count; ++i) {
        const double value = sound.*value_members[i];
        if (!(std::fabs(value) <= farthest)) {
            return std::string(value_names[i]) + " is " + number_text(value) + ", not a number from -2 to 2";
        }
    }
    if (!(sound.sound_vol >= 0.0 && sound.sound_vol <= 1.0)) {
        return "sound_vol is " + number_text(sound.sound_vol) + ", not a number from 0 to 1";
    }
    if (sound.sample_rate != 44100 && sound.sample_rate != 22050 && sound.sample_rate != 11025) {
        return "sample_rate is " + std::to_string(sound.sample_rate) + ", not 44100, 22050 or 11025";
    }
    if (sound.sample_size != 8 && sound.sample_size != 16) {
        return "sample_size is " + std::to_string(sound.sample_size) + ", not 8 or 16";
    }
    return {};
}

namespace {

// ------------------------------------------------------------ JSON

// ------------------------------------------------------------ exact numbers

// An unsigned integer of any size, in 32-bit limbs (least first): enough
// to compare a decimal with a double exactly.
class Big {
public:
    explicit Big(std::uint32_t n) : limbs_{n} {}
    static Big of_digits(std::string_view digits) {
        Big b(0);
        for (const char c : digits) {
            b.times(10);
            b.plus(static_cast<std::uint32_t>(c - '0'));
        }
        return b;
    }
    void times(std::uint32_t m) {
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs_) {
            const std::uint64_t v = static_cast<std::uint64_t>(limb) * m + carry;
            limb = static_cast<std::uint32_t>(v);
            carry = v >> 32;
        }
        if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    }
    void plus(std::uint32_t n) {
        std::uint64_t carry = n;
        for (std::size_t i = 0; i < limbs_.size() && carry != 0; ++i) {
            const std::uint64_t v = static_cast<std::uint64_t>(limbs_[i]) + carry;
            limbs_[i] = static_cast<std::uint32_t>(v);
            carry = v >> 32;
        }
        if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    }
    void times_ten_to(int n) {
        for (; n >= 9; n -= 9) times(1000000000u);
        for (; n > 0; --n) times(10);
    }
    void times_two_to(int n) {
        for (; n >= 31; n -= 31) times(0x80000000u);
        if (n > 0) times(1u << n);
    }
    // -1, 0 or 1 as this is below, equal to or above `other`.
    int compare(const Big& other) const {
        std::size_t a = limbs_.size(), b = other.limbs_.size();
        while (a > 1 && limbs_[a - 1] == 0) --a;
        while (b > 1 && other.limbs_[b - 1] == 0) --b;
        if (a != b) return a < b ? -1 : 1;
        for (std::size_t i = a; i-- > 0;) {
            if (limbs_[i] != other.limbs_[i]) return limbs_[i] < other.limbs_[i] ? -1 : 1;
        }
        return 0;
    }

private:
    std::vector<std::uint32_t> limbs_;
};

// Whether a power of ten is too far out to compare with (the value is 0 or
// infinite then anyway).
bool down_exponent_overflow(int scale) { return scale < -400 || scale > 400; }

// `digits` times 10^scale, against `odd` times 2^two: -1, 0 or 1.
int compare_decimal(std::string_view digits, int scale, std::uint64_t odd, int two) {
    Big decimal = Big::of_digits(digits);
    Big binary(static_cast<std::uint32_t>(odd >> 32));
    binary.times_two_to(32);
    binary.plus(static_cast<std::uint32_t>(odd));
    if (scale >= 0) {
        decimal.times_ten_to(scale);
    } else {
        binary.times_ten_to(-scale);
    }
    if (two >= 0) {
        binary.times_two_to(two);
    } else {
        decimal.times_two_to(-two);
    }
    return decimal.compare(binary);
}

// The double nearest `digits` times 10^scale (ties to even), from `near`,
// a double within a step or two of it: each candidate's midpoints with its
// neighbours compared with the decimal exactly. Zero, infinities and
// numbers too small to be normal stay as they come.
double correctly_rounded(double near, std::string_view digits, int scale) {
    double value = near;
    for (int tries = 0; tries < 4; ++tries) {
        if (!(value >= 0x1p-1022) || std::isinf(value) || digits.empty()) return value;
        int exponent = 0;
        const double m = std::frexp(value, &exponent);  // within [0.5, 1)
        const auto whole = static_cast<std::uint64_t>(std::ldexp(m, 53));  // 53 bits
        const int two = exponent - 53;
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
        // The midpoints: (2 whole + 1) 2^(two - 1) above; below, half as far
        // at a power of 2.
        const int above = compare_decimal(digits, scale, 2 * whole + 1, two - 1);
        const bool power = whole == (std::uint64_t{1} << 52);
        const int below = power ? compare_decimal(digits, scale, 4 * whole - 1, two - 2)
                                : compare_decimal(digits, scale, 2 * whole - 1, two - 1);
        const bool odd = (whole & 1) != 0;
        if (above > 0 || (above == 0 && odd)) {
            value = std::bit_cast<double>(bits + 1);
        } else if (below < 0 || (below == 0 && odd)) {
            value = std::bit_cast<double>(bits - 1);
        } else {
            return value;
        }
    }
    return value;
}

// A reader of one JSON text: an object whose members are numbers, strings,
// booleans, null, or arrays and objects of them (skipped). The numbers are
// read in decimal with no library call: a value within 2 of 0 to a part in
// 10^15 or so, which is all a sound needs.
class Json {
public:
    explicit Json(std::string_view text) : text_(text) {}

    // The members read into `sound`; "" or what is wrong.
    std::string read_into(Sound& sound) {
        bool seen[value_count] = {};
        bool wave_seen = false;
        space();
        if (!take('{')) return "the text is neither JSON (an object in braces) nor an sfxr.me share code";
        space();
        bool first = true;
        while (!take('}')) {
            if (!first && !take(',')) return expected("',' or '}'");
            first = false;
            space();
            std::string key;
            if (!string(key)) return expected("a key in double quotes");
            space();
            if (!take(':')) return expected("':'");
            space();
            const std::size_t value_at = at_;
            Value value;
            if (!this->value(value, 0)) return error_.empty() ? expected("a value") : error_;
            space();
            const auto found = std::find(std::begin(value_names), std::end(value_names), key);
            const bool is_wave = key == "wave_type";
            const bool known = found != std::end(value_names) || is_wave || key == "sound_vol" ||
                               key == "sample_rate" || key == "sample_size";
            if (!known) continue;
            if (value.kind != Value::Number) {
                return key + " is " + std::string(text_.substr(value_at, std::min<std::size_t>(at_ - value_at, 24))) +
                       ", not a number";
            }
            const double n = value.number;
            if (is_wave) {
                if (!(n == 0.0 || n == 1.0 || n == 2.0 || n == 3.0)) {
                    return "wave_type is " + number_text(n) +
                           ", not 0 (square), 1 (sawtooth), 2 (sine) or 3 (noise)";
                }
                sound.wave_type = static_cast<Wave>(static_cast<int>(n));
                wave_seen = true;
            } else if (found != std::end(value_names)) {
                const auto i = static_cast<std::size_t>(found - std::begin(value_names));
                sound.*value_members[i] = n;
                seen[i] = true;
            } else if (key == "sound_vol") {
                sound.sound_vol = n;
            } else {
                // A whole number, or one no setting can be.
                const int whole = std::fabs(n) < 1e9 && n == std::floor(n) ? static_cast<int>(n) : -1;
                (key == "sample_rate" ? sound.sample_rate : sound.sample_size) = whole;
            }
            space();
        }
        space();
        if (at_ != text_.size()) return "the JSON object is followed by more text";
        if (!wave_seen) return "the JSON object lacks wave_type";
        for (std::size_t i = 0; i < value_count; ++i) {
            if (!seen[i]) return "the JSON object lacks " + std::string(value_names[i]);
        }
        return {};
    }

private:
    struct Value {
        enum Kind { Number, Other } kind = Other;
        double number = 0.0;
    };
    static constexpr int deepest = 32;

    std::string expected(const char* what) const {
        if (at_ >= text_.size()) return std::string("the JSON text ends where it needs ") + what;
        return std::string("the JSON text has '") + text_[at_] + "' at " + std::to_string(at_ + 1) + " where it needs " +
               what;
    }

    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void space() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }
    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }

    // A string in double quotes; its escapes kept as written but for \"
    // and \\ (no key sfxr writes has any).
    bool string(std::string& out) {
        if (!take('"')) return false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c == '\\') {
                if (at_ >= text_.size()) return false;
                const char e = text_[at_++];
                if (e == '"' || e == '\\' || e == '/') {
                    out += e;
                } else if (std::strchr("bfnrtu", e) != nullptr) {
                    out += '\\';
                    out += e;
                } else {
                    return false;
                }
            } else {
                out += c;
            }
        }
        return false;
    }

    bool value(Value& out, int depth) {
        if (depth > deepest) {
            error_ = "the JSON text nests deeper than " + std::to_string(deepest);
            return false;
        }
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '"') {
            std::string ignored;
            return string(ignored);
        }
        if (c == '{' || c == '[') return skip_container(depth);
        if (word("true") || word("false") || word("null")) return true;
        return number(out);
    }

    bool skip_container(int depth) {
        const char close = text_[at_] == '{' ? '}' : ']';
        const bool object = close == '}';
        ++at_;
        space();
        if (take(close)) return true;
        while (true) {
            if (object) {
                std::string ignored;
                if (!string(ignored)) return false;
                space();
                if (!take(':')) return false;
                space();
            }
            Value ignored;
            if (!value(ignored, depth + 1)) return false;
            space();
            if (take(close)) return true;
            if (!take(',')) return false;
            space();
        }
    }

    // A JSON number: -? digits (. digits)? ([eE] [+-]? digits)?
    bool number(Value& out) {
        const std::size_t start = at_;
        const bool negative = take('-');
        // The significant digits (up to 64 of them) and their power of ten.
        std::string digits;
        int scale = 0;
        bool any = false;
        const auto digit = [&](bool fraction) {
            const int d = text_[at_++] - '0';
            any = true;
            if (digits.size() < 64) {
                if (!digits.empty() || d != 0) digits += static_cast<char>('0' + d);
                if (fraction) --scale;
            } else if (!fraction) {
                ++scale;
            }
        };
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') digit(false);
        if (take('.')) {
            if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9') return fail_number(start);
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') digit(true);
        }
        if (!any) return fail_number(start);
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            const bool down = take('-');
            if (!down) take('+');
            if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9') return fail_number(start);
            int exponent = 0;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
                if (exponent < 10000) exponent = exponent * 10 + (text_[at_] - '0');
                ++at_;
            }
            scale += down ? -exponent : exponent;
        }
        // A first guess from the first 19 digits, a whole number a double
        // holds to a part in 10^16, times or over powers of ten (10^k is
        // exact in a double up to k = 22); then the double nearest the
        // decimal, found exactly from there.
        const std::size_t first = std::min<std::size_t>(digits.size(), 19);
        std::uint64_t leading = 0;
        for (std::size_t i = 0; i < first; ++i) leading = leading * 10 + static_cast<std::uint64_t>(digits[i] - '0');
        int guess_scale = scale + static_cast<int>(digits.size() - first);
        double value = static_cast<double>(leading);
        if (value != 0.0) {
            for (; guess_scale > 0 && std::isfinite(value); --guess_scale) value *= 10.0;
            while (guess_scale < 0 && value != 0.0) {
                const int step = std::min(-guess_scale, 22);
                double power = 1.0;
                for (int k = 0; k < step; ++k) power *= 10.0;
                value /= power;
                guess_scale += step;
            }
        }
        if (!down_exponent_overflow(scale)) value = correctly_rounded(value, digits, scale);
        out.kind = Value::Number;
        out.number = negative ? -value : value;
        return true;
    }
    bool fail_number(std::size_t start) {
        at_ = start;
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string error_;
};

// ------------------------------------------------------------ share codes

constexpr std::string_view base58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
// wave_type as a byte, then each value a little-endian float.
constexpr std::size_t code_bytes = 1 + 4 * value_count;

std::string read_code(std::string_view code, Sound& sound) {
    if (code.empty()) return "the share code is empty";
    // Base 58 to base 256, most significant first; each leading '1' is a
    // zero byte.
    std::uint8_t bytes[code_bytes + 1] = {};
    std::size_t length = 0;  // bytes of the number, least significant first in `number`
    std::uint8_t number[code_bytes + 1] = {};
    std::size_t zeros = 0;
    bool leading = true;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const std::size_t digit = base58.find(code[i]);
        if (digit == std::string_view::npos) {
            return std::string("the share code has '") + code[i] + "' at " + std::to_string(i + 1) +
                   ", which is no base58 digit";
        }
        if (leading && digit == 0) {
            ++zeros;
            continue;
        }
        leading = false;
        unsigned carry = static_cast<unsigned>(digit);
        for (std::size_t k = 0; k < length; ++k) {
            carry += static_cast<unsigned>(number[k]) * 58u;
            number[k] = static_cast<std::uint8_t>(carry & 0xffu);
            carry >>= 8;
        }
        while (carry != 0) {
            if (length + zeros >= code_bytes + 1) return "the share code is longer than a sound's " +
                                                          std::to_string(code_bytes) + " bytes";
            number[length++] = static_cast<std::uint8_t>(carry & 0xffu);
            carry >>= 8;
        }
    }
    const std::size_t total = zeros + length;
    if (total != code_bytes) {
        return "the share code holds " + std::to_string(total) + " bytes, not a sound's " + std::to_string(code_bytes);
    }
    for (std::size_t k = 0; k < length; ++k) bytes[zeros + k] = number[length - 1 - k];
    if (bytes[0] > 3) {
        return "the share code's wave_type is " + std::to_string(bytes[0]) +
               ", not 0 (square), 1 (sawtooth), 2 (sine) or 3 (noise)";
    }
    sound.wave_type = static_cast<Wave>(bytes[0]);
    for (std::size_t i = 0; i < value_count; ++i) {
        const std::uint8_t* b = bytes + 1 + 4 * i;
        const std::uint32_t word = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                   (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        float value;
        std::memcpy(&value, &word, sizeof value);
        sound.*value_members[i] = static_cast<double>(value);
    }
    return {};
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// ------------------------------------------------------------ the settings

double square(double x) { return x * x; }
double cube(double x) { return x * x * x; }

// The logarithms, e to a power and the arc tangent this mapping needs, in
// plain double steps (no C library call: the same settings on every
// platform, and no newer C library than the library's floor), each within
// a few parts in 10^16.
double natural_log(double x) { return octaves_of(x) * std::numbers::ln2; }
double exp_of(double x) { return pitch_ratio(x / std::numbers::ln2); }
// atan x for x >= 0: halved twice by atan x = 2 atan(x / (1 + sqrt(1 + x²)))
// after atan x = pi/2 - atan(1/x) above 1, then its series.
double arc_tangent(double x) {
    if (x > 1.0) return std::numbers::pi / 2.0 - arc_tangent(1.0 / x);
    double halved = x;
    for (int k = 0; k < 2; ++k) halved = halved / (1.0 + std::sqrt(1.0 + halved * halved));
    const double h2 = halved * halved;
    double sum = 0.0;
    for (int k = 25; k >= 1; k -= 2) sum = sum * -h2 + 1.0 / k;
    // The series alternates from its first term: sum = 1 - h2/3 + ...
    return 4.0 * halved * sum;
}

// A two-pole filter's cutoff (radians a sub-step) and Q from the poles of
// jsfxr's low-pass: its state (y, v) steps by a matrix of trace
// 2 - d - (1 - d) w and determinant 1 - d. Each pole z is exp(s T) of the
// analog filter's, whose product is the cutoff squared and whose sum is
// the cutoff over Q.
struct TwoPole {
    double cutoff;
    double q;
};
TwoPole low_pass_of(double w, double d) {
    const double trace = 2.0 - d - (1.0 - d) * w;
    const double det = 1.0 - d;
    const double half = trace / 2.0;
    const double discriminant = half * half - det;
    double product;  // ln z1 * ln z2, the cutoff squared
    if (discriminant < 0.0) {
        const double theta = arc_tangent(std::sqrt(-discriminant) / half);
        product = square(0.5 * natural_log(det)) + square(theta);
    } else {
        const double root = std::sqrt(discriminant);
        product = natural_log(half + root) * natural_log(half - root);
    }
    const double cutoff = std::sqrt(product);
    return {cutoff, cutoff / -natural_log(det)};
}

// The variance, against the noise's own, of the mean of a frame's 8
// sub-steps of jsfxr's noise, a value held `hold` sub-steps: what averaging
// takes from the noise's level once it changes within a frame.
double averaged_noise_variance(double hold) {
    double sum = sub_steps;
    for (int k = 1; k < static_cast<int>(sub_steps); ++k) {
        sum += 2.0 * (sub_steps - k) * std::max(0.0, 1.0 - k / hold);
    }
    return sum / (sub_steps * sub_steps);
}

}  // namespace

Read read(std::string_view text) {
    text = trimmed(text);
    Sound sound;
    std::string error;
    if (!text.empty() && text.front() == '{') {
        error = Json(text).read_into(sound);
    } else {
        // A link's code follows its '#'; a bare code may keep it.
        const std::size_t hash = text.rfind('#');
        if (hash != std::string_view::npos) text.remove_prefix(hash + 1);
        error = read_code(text, sound);
    }
    if (error.empty()) error = problem_of(sound);
    if (!error.empty()) return Read{std::nullopt, error};
    return Read{sound, {}};
}

NoteSettings settings_of(const Sound& p) {
    NoteSettings s;
    s.mode = Mode::Cycle;

    // The pitch: a period of 100 / (base² + 0.001) sub-steps, read as whole
    // sub-steps (at least 8); where nothing moves it that is exactly the
    // pitch it plays.
    const double period = 100.0 / (square(p.p_base_freq) + 0.001);
    const double slide = 1.0 - cube(p.p_freq_ramp) * 0.01;  // the period's factor a frame
    const double slide_change = -cube(p.p_freq_dramp) * 1e-6;
    const double vibrato_amount = p.p_vib_strength * 0.5;
    const bool vibrato = vibrato_amount > 0.0 && p.p_vib_speed != 0.0;
    const bool held = slide == 1.0 && slide_change == 0.0 && !vibrato;
    const auto read_period = [&](double exact) { return held ? std::max(sub_steps, std::floor(exact)) : exact; };
    const double played = read_period(period);
    double frequency = sub_step_rate / played;

    // The change: one jump of the period, (1 - speed)² * 20000 + 32 frames
    // in (never at a speed of exactly 1).
    const double change = p.p_arp_mod >= 0.0 ? 1.0 - square(p.p_arp_mod) * 0.9 : 1.0 + square(p.p_arp_mod) * 10.0;
    if (p.p_arp_speed != 1.0 && change != 1.0) {
        const double jumped = read_period(period * std::max(change, 1e-3));
        s.jump = 12.0 * octaves_of(played / std::max(jumped, 1e-9));
        s.jump_time = std::floor(square(1.0 - p.p_arp_speed) * 20000.0 + 32.0) / frame_rate;
    }

    // The slide, the slide's change and the frequency limit.
    s.sweep = -octaves_of(slide) * frame_rate;
    s.sweep_change = -slide_change * frame_rate * frame_rate / (slide * std::numbers::ln2);
    // The period never grows past 100 / (limit² + 0.001): with a limit the
    // sound ends there, without one the glide holds there.
    const double floor = sub_step_rate * (square(p.p_freq_limit) + 0.001) / 100.0;
    if (p.p_freq_limit > 0.0) {
        s.lowest_frequency = floor;
    } else {
        s.sweep_floor = floor;
    }

    // The vibrato: the period times 1 + a sin(phase), which swings the
    // pitch down first, by log2(1 + a) octaves down and -log2(1 - a) up: a
    // negative depth, the mean of the two.
    if (vibrato) {
        const double a = std::min(vibrato_amount, 0.99);
        s.vibrato_rate = square(p.p_vib_speed) * 0.01 * frame_rate / (2.0 * std::numbers::pi);
        s.vibrato_depth = -6.0 * octaves_of((1.0 + a) / (1.0 - a));
    }

    // The repeat: every (1 - speed)² * 20000 + 32 frames.
    if (p.p_repeat_speed != 0.0) {
        s.repeat = std::floor(square(1.0 - p.p_repeat_speed) * 20000.0 + 32.0) / frame_rate;
    }

    // The envelope: an attack, a sustain that falls from 1 + 2 punch to 1,
    // a decay to 0, each (value)² * 100000 frames; the sound lasts one
    // frame more than each of the last two.
    const double attack = std::floor(square(p.p_env_attack) * 100000.0);
    const double sustain = std::floor(square(p.p_env_sustain) * 100000.0);
    const double decay = std::floor(square(p.p_env_decay) * 100000.0);
    s.length = (attack + sustain + decay + 2.0) / frame_rate;
    s.attack = attack / frame_rate;
    s.release = decay / frame_rate;
    // The period on the mean over the note (in octaves, the sweep's mean).
    const double seconds = s.length;
    const double mean_octaves = s.sweep * seconds / 2.0 + s.sweep_change * seconds * seconds / 6.0;
    const double mean_period = std::clamp(played * exp_of(-mean_octaves * std::numbers::ln2), sub_steps,
                                          100.0 / (square(p.p_freq_limit) + 0.001));

    // The wave, its duty (held within 0 to 0.5) and the duty's sweep. The
    // noise draws 32 values a period, ours two a cycle: 16 times the pitch.
    double amplitude = 1.0;
    const double duty = std::clamp(0.5 - p.p_duty * 0.5, 0.0, 0.5);
    const double duty_sweep = -p.p_duty_ramp * 5e-5 * frame_rate;
    switch (p.wave_type) {
    case Wave::Square:
        s.shape = Waveform::Square;
        s.bend_factor = duty;
        s.bend_sweep = duty_sweep;
        amplitude = 0.5;
        break;
    case Wave::Sawtooth:
        s.shape = Waveform::Triangle;
        s.bend_factor = duty;
        s.bend_sweep = duty_sweep;
        break;
    case Wave::Sine:
        s.shape = Waveform::Sine;
        break;
    case Wave::Noise:
        s.shape = Waveform::Noise;
        // Its level where the pitch is, on the mean, over the note.
        amplitude = std::sqrt(averaged_noise_variance(mean_period / 32.0));
        frequency *= 16.0;
        s.sweep_floor *= 16.0;
        s.lowest_frequency *= 16.0;
        break;
    }
    s.frequency = frequency;
    // jsfxr renders 8 sub-steps a frame and averages them, which aliases
    // far less than a naive wave: the band-limited one is nearer it.
    s.band_limited = true;

    const double punch = std::max(p.p_env_punch, 0.0);

    // The flanger: the voice plus itself delayed by offset² * 1020
    // sub-steps, moving pha_ramp² a frame. With neither, jsfxr adds the
    // voice to itself undelayed: twice the level.
    const double offset = square(p.p_pha_offset) * 1020.0 * (p.p_pha_offset < 0.0 ? -1.0 : 1.0);
    const double offset_slide = square(p.p_pha_ramp) * (p.p_pha_ramp < 0.0 ? -1.0 : 1.0);
    const bool flanges = offset != 0.0 || offset_slide != 0.0;
    if (flanges) {
        s.flanger_delay = offset / sub_step_rate;
        s.flanger_sweep = offset_slide * frame_rate / sub_step_rate;
    }

    // The level: e^sound_vol - 1, the wave's amplitude, the flanger's
    // doubling, and the punch's peak. Above full scale it clips, as the
    // WAV jsfxr writes does.
    const double level = (exp_of(p.sound_vol) - 1.0) * amplitude * (flanges ? 1.0 : 2.0);
    // A sustain of no frames has no punch.
    const bool punches = punch > 0.0 && sustain > 0.0;
    s.gain = punches ? level * (1.0 + 2.0 * punch) : level;
    if (punches && s.gain > 0.0) {
        s.decay = sustain / frame_rate;
        s.sustain = level / s.gain;
    }

    // The low-pass (on unless its cutoff is 1): w = cutoff³ * 0.1 a
    // sub-step, growing by 1 + ramp * 1e-4 a sub-step, within 0 to 0.1;
    // its cutoff moves as the root of w. At w = 0 it lets nothing through.
    if (p.p_lpf_freq != 1.0) {
        const double w = std::clamp(cube(p.p_lpf_freq) * 0.1, 0.0, 0.1);
        const double damping = std::min(0.8, 5.0 / (1.0 + square(p.p_lpf_resonance) * 20.0) * (0.01 + w));
        const double grows = 1.0 + p.p_lpf_ramp * 1e-4;
        if (w <= 0.0 && grows <= 1.0) {
            s.gain = 0.0;
        } else {
            const TwoPole filter = low_pass_of(std::max(w, 1e-9), damping);
            s.low_pass = filter.cutoff * sub_step_rate / (2.0 * std::numbers::pi);
            s.low_pass_resonance = filter.q;
            s.low_pass_sweep = 0.5 * octaves_of(grows) * sub_step_rate;
            // Its damping stays as the cutoff moves: a Q that moves with it.
            s.low_pass_resonance_tracking = 1.0;
            // A rising w stops at 0.1 (a falling one never reaches 0).
            if (grows > 1.0) s.low_pass_sweep_end = low_pass_of(0.1, damping).cutoff * sub_step_rate / (2.0 * std::numbers::pi);
        }
    }

    // The high-pass: a pole at 1 - h a sub-step, h = cutoff² * 0.1, growing
    // by 1 + ramp * 3e-4 a frame, within 1e-5 to 0.1. At its least (0.56
    // Hz) it takes a wave's offset away.
    const double grows = 1.0 + p.p_hpf_ramp * 3e-4;
    const double h = std::clamp(square(p.p_hpf_freq) * 0.1 * grows, 1e-5, 0.1);
    const auto cutoff_of = [](double pole_distance) {
        return -natural_log(1.0 - pole_distance) * sub_step_rate / (2.0 * std::numbers::pi);
    };
    s.high_pass = cutoff_of(h);
    s.high_pass_sweep = octaves_of(grows) * frame_rate;
    if (grows != 1.0) s.high_pass_sweep_end = cutoff_of(grows > 1.0 ? 0.1 : 1e-5);
    // At a sample rate of 22050 or 11025 jsfxr writes the mean of each two
    // or four frames, and nothing above half that rate: a low-pass just
    // under it, or the sound's own where it is lower (its sweep stopping
    // there).
    if (p.sample_rate < 44100) {
        const double top = 0.45 * p.sample_rate;
        if (!(s.low_pass > 0.0) && s.gain > 0.0) {
            s.low_pass = top;
        } else if (s.low_pass > 0.0) {
            s.low_pass = std::min(s.low_pass, top);
            if (s.low_pass_sweep > 0.0) {
                s.low_pass_sweep_end = s.low_pass_sweep_end > 0.0 ? std::min(s.low_pass_sweep_end, top) : top;
            }
        }
    }
    return s;
}

}  // namespace osc::voice::sfxr
