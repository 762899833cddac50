// Godot 3's engine interface layer: our declarations of its GDNative C
// interface, the process-wide EngineApi through which every engine call
// goes, and the two console operations the rest of the library shares.
//
// This layer may call the engine and the C++ standard library; it knows
// nothing of the oscillator or of the script class, and the build keeps it
// so: its targets see no other folder's headers but those of src/common.
// values.h wraps the engine values the library makes and reads.
#pragma once

#include <initializer_list>
#include <string_view>

#include "gdnative_api.gen.h"
#include "gdnative_types.h"
#include "source_position.h"

namespace osc::gdnative {

using osc::SourcePosition;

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

}  // namespace osc::gdnative
