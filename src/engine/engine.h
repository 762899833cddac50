// The engine interface layer: our declarations of Godot 3's GDNative C
// interface, the process-wide EngineApi through which every engine call
// goes, and the two console operations the rest of the library shares.
//
// This layer may call the engine and the C++ standard library; it knows
// nothing of the oscillator or of the script class.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "gdnative_api.gen.h"
#include "gdnative_types.h"

namespace osc::engine {

// Where a report comes from: a file relative to the repository (the build
// maps __FILE__ so) and a line.
struct SourcePosition {
    const char* file;
    int line;
};
#define OSC_HERE (::osc::engine::SourcePosition{__FILE__, __LINE__})

// The outcome of a failed binding: a version mismatch or a loading failure.
struct BindFailure {
    enum class Kind { VersionMismatch, LoadingFailure };
    Kind kind = Kind::LoadingFailure;
    std::uint32_t type = 0;
    godot_gdnative_api_version want{};
    godot_gdnative_api_version have{};
    char message[160] = {};
};

// The process-wide binding to the engine's function tables. It is written
// only by bind (at load) and clear (at unload), which the engine never runs
// beside other calls into the library, and read without a lock.
class EngineApi {
public:
    static bool is_bound() { return bound_; }
    // Only while bound.
    static const EngineFunctions& functions() { return functions_; }
    // Object.is_class, looked up at the first successful binding of the
    // process and kept for its life (null if the engine had none).
    static godot_method_bind* is_class_bind() { return is_class_bind_; }

    // Checks and binds the engine's tables; reports a failure through the
    // options' report functions and then leaves everything as it was.
    static bool bind(const godot_gdnative_init_options& options) noexcept;
    static void clear() noexcept { bound_ = false; }

    // The check of bind without its effects, for tests of the rules.
    static bool locate(const godot_gdnative_init_options& options, EngineFunctions& out,
                       BindFailure& failure) noexcept;

private:
    static inline bool bound_ = false;
    static inline EngineFunctions functions_{};
    static inline godot_method_bind* is_class_bind_ = nullptr;
};

// Shorthand for the bound functions.
inline const EngineFunctions& api() { return EngineApi::functions(); }

// Sends one error line through godot_print_error: the pieces of the
// description joined, the function text "<native>", the position. Makes no
// heap allocation for descriptions of ordinary length and never throws.
void report_engine_error(std::initializer_list<std::string_view> description,
                         SourcePosition position) noexcept;

// Prints one ordinary console line of UTF-8 text through godot_print.
void print_engine_line(std::string_view text);

// An engine string the library made; destroyed exactly once, on every path.
class EngineString {
public:
    explicit EngineString(std::string_view utf8)
        : value_(api().godot_string_chars_to_utf8_with_len(utf8.data(),
                                                            static_cast<godot_int>(utf8.size()))) {}
    explicit EngineString(const godot_string& source) { api().godot_string_new_copy(&value_, &source); }
    ~EngineString() { api().godot_string_destroy(&value_); }
    EngineString(const EngineString&) = delete;
    EngineString& operator=(const EngineString&) = delete;

    const godot_string* get() const { return &value_; }

private:
    godot_string value_;
};

}  // namespace osc::engine
