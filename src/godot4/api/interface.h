// Godot 4's engine interface layer: our declarations of its extension
// interface (GDExtension, gdextension_interface.gen.h), the process-wide
// Interface through which every engine call goes, and the console
// operations. values.h wraps the engine values the library makes and reads.
//
// This layer may call the engine and the C++ standard library; it knows
// nothing of the oscillator or of the class Osc, and the build keeps it so:
// its targets see no other folder's headers but those of src/common.
#pragma once

#include <initializer_list>
#include <string_view>

#include "gdextension_interface.gen.h"
#include "source_position.h"

namespace osc::gdextension {

using osc::SourcePosition;

// The engine's own functions for the built-in types the library uses,
// looked up by type, name and hash once the engine's core is up.
struct Builtins {
    GDExtensionVariantFromTypeConstructorFunc variant_from_string = nullptr;
    GDExtensionVariantFromTypeConstructorFunc variant_from_packed_vector2_array = nullptr;
    GDExtensionVariantFromTypeConstructorFunc variant_from_int = nullptr;
    GDExtensionVariantFromTypeConstructorFunc variant_from_float = nullptr;
    GDExtensionVariantFromTypeConstructorFunc variant_from_object = nullptr;
    GDExtensionTypeFromVariantConstructorFunc int_from_variant = nullptr;
    GDExtensionTypeFromVariantConstructorFunc float_from_variant = nullptr;
    GDExtensionTypeFromVariantConstructorFunc string_from_variant = nullptr;
    GDExtensionPtrConstructor string_name_from_string = nullptr;
    GDExtensionPtrConstructor packed_vector2_array_new = nullptr;
    GDExtensionPtrConstructor packed_vector2_array_copy = nullptr;
    GDExtensionPtrDestructor string_destroy = nullptr;
    GDExtensionPtrDestructor string_name_destroy = nullptr;
    GDExtensionPtrDestructor packed_vector2_array_destroy = nullptr;
    GDExtensionPtrBuiltInMethod packed_vector2_array_resize = nullptr;
    GDExtensionPtrBuiltInMethod packed_vector2_array_size = nullptr;
    GDExtensionPtrUtilityFunction print = nullptr;
    // A PackedStringArray: the names an argument holds, the lines a result
    // does.
    GDExtensionVariantFromTypeConstructorFunc variant_from_packed_string_array = nullptr;
    GDExtensionTypeFromVariantConstructorFunc packed_string_array_from_variant = nullptr;
    GDExtensionPtrConstructor packed_string_array_new = nullptr;
    GDExtensionPtrConstructor packed_string_array_copy = nullptr;
    GDExtensionPtrDestructor packed_string_array_destroy = nullptr;
    GDExtensionPtrBuiltInMethod packed_string_array_size = nullptr;
    GDExtensionPtrBuiltInMethod packed_string_array_push_back = nullptr;
    // A baked AudioStreamWAV's bytes: the library loads without them, and
    // AudioStreamOsc.bake is registered only where the engine has them all.
    GDExtensionPtrConstructor packed_byte_array_new = nullptr;
    GDExtensionPtrDestructor packed_byte_array_destroy = nullptr;
    GDExtensionPtrBuiltInMethod packed_byte_array_resize = nullptr;
    GDExtensionPtrBuiltInMethod packed_byte_array_size = nullptr;

    // Whether the engine has every function of a PackedByteArray the
    // library uses (the built-ins above and the interface's index).
    bool has_packed_byte_array() const;
    // The bytes of a PackedByteArray argument (a .sfxr file's): its size,
    // the interface's const index, the conversion of a variant call's
    // argument and its destructor. AudioStreamOsc.from_sfxr_data is
    // registered only where the engine has them all.
    GDExtensionTypeFromVariantConstructorFunc packed_byte_array_from_variant = nullptr;
    bool reads_packed_byte_arrays() const;
};

// The process-wide binding to the engine. Written only while the engine
// loads, initializes or deinitializes the library, which it never does
// beside other calls into it, and read without a lock.
class Interface {
public:
    // Looks up every function of interface_functions.txt. A required one
    // missing leaves the library unbound; the line that says so goes to the
    // engine's console when print_error itself was found.
    static bool load(GDExtensionInterfaceGetProcAddress get_proc_address,
                     GDExtensionClassLibraryPtr library) noexcept;
    // Looks up the built-in types' functions; false, after a line naming
    // the first one missing, when the engine lacks one.
    static bool bind_builtins() noexcept;
    static void clear() noexcept { loaded_ = false; builtins_bound_ = false; }

    static bool is_loaded() { return loaded_; }
    static bool has_builtins() { return builtins_bound_; }
    static const InterfaceFunctions& functions() { return functions_; }
    static const Builtins& builtins() { return builtins_; }
    static GDExtensionClassLibraryPtr library() { return library_; }

private:
    static inline bool loaded_ = false;
    static inline bool builtins_bound_ = false;
    static inline InterfaceFunctions functions_{};
    static inline Builtins builtins_{};
    static inline GDExtensionClassLibraryPtr library_ = nullptr;
};

// Shorthand for the looked-up functions.
inline const InterfaceFunctions& api() { return Interface::functions(); }
inline const Builtins& builtins() { return Interface::builtins(); }

// Sends one error line through print_error: the pieces of the description
// joined, the function text, the position. Makes no heap allocation for
// descriptions of ordinary length and never throws.
void report_error(std::initializer_list<std::string_view> description, const char* function,
                  SourcePosition position) noexcept;

// Prints one ordinary console line (stdout) through the engine's print.
void print_line(std::string_view text);

}  // namespace osc::gdextension
