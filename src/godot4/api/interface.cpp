/*
 * Binds the library to the engine in two steps and sends console text through the functions found.
 * Interface::load fills the interface table from the engine's lookup function;
 * Interface::bind_builtins then uses that table to find the functions of the built-in types, so it
 * must follow a load that returned true. Both gather their finds in a local table and store it
 * when it is complete, but bind_builtins also stores a partial one midway, because StringName
 * works through builtins(). report_error needs only the first step, print_line needs both.
 */
#include "interface.h"

#include <cstdio>
#include <cstring>

#include "joined_text.h"
#include "values.h"

namespace osc::gdextension {
namespace {

// Only report_missing puts this before its text. report_error sends the pieces it is given as they
// are, so its callers pass any prefix themselves.
constexpr const char* tag = "osc_gdextension: ";
constexpr const char* load_function = "osc_library_init";

// Where the lines about the engine's interface come from.
constexpr SourcePosition interface_position = OSC_HERE;

// A line about the engine's interface itself, sent while the library is
// not (or not yet) bound, so straight through print_error when it exists.
void report_missing(GDExtensionInterfacePrintError print_error, const char* what,
                    const char* name) noexcept {
    // When print_error is itself the function not found, no line can be sent and the caller's
    // false is the only sign of the failure.
    if (print_error == nullptr) return;
    // snprintf cuts a longer line at 255 characters and still terminates it, so a long name costs
    // only the tail of the text.
    char text[256];
    std::snprintf(text, sizeof text,
                  "%sthis engine has no %s %s, which the library needs; it needs Godot %u.%u or "
                  "later",
                  tag, what, name, compatibility_minimum.major, compatibility_minimum.minor);
    print_error(text, load_function, interface_position.file, interface_position.line, 0);
}

}  // namespace

// Gathers the functions in a local table and touches the static members only once the whole list
// is done, so a failed load leaves them as they were. A missing function that is not required is
// stored as null, and its users must test for it, as has_packed_byte_array does.
bool Interface::load(GDExtensionInterfaceGetProcAddress get_proc_address,
                     GDExtensionClassLibraryPtr library) noexcept {
    if (get_proc_address == nullptr) return false;
    // print_error heads the list, so it is there to say what else is missing.
    InterfaceFunctions found{};
    // Each list entry carries the byte offset of its member in InterfaceFunctions, which lets one
    // loop fill members of many different function pointer types.
    auto* slots = reinterpret_cast<unsigned char*>(&found);
    for (const InterfaceFunctionInfo& function : interface_function_list) {
        GDExtensionInterfaceFunctionPtr entry = get_proc_address(function.name);
        if (entry == nullptr && function.required) {
            report_missing(found.print_error, "interface function", function.name);
            return false;
        }
        // The member has its own function pointer type, so the generic pointer is copied as bytes.
        // This relies on the member being as large as entry: with 8-byte pointers, an offset of 16
        // fills bytes 16 to 23.
        std::memcpy(slots + function.offset, &entry, sizeof entry);
    }
    functions_ = found;
    library_ = library;
    loaded_ = true;
    return true;
}

// Works in two rounds: constructors, conversions and destructors are found by type alone or by
// type and index, then methods and print by StringName and hash. The second round needs results of
// the first, so the order cannot be turned round.
bool Interface::bind_builtins() noexcept {
    const InterfaceFunctions& f = functions_;
    Builtins found{};
    // A variant_from_ function builds a variant out of a typed value; a _from_variant function
    // builds the typed value out of a variant.
    found.variant_from_string = f.get_variant_from_type_constructor(GDEXTENSION_VARIANT_TYPE_STRING);
    found.variant_from_packed_vector2_array =
        f.get_variant_from_type_constructor(GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY);
    found.variant_from_int = f.get_variant_from_type_constructor(GDEXTENSION_VARIANT_TYPE_INT);
    found.variant_from_float = f.get_variant_from_type_constructor(GDEXTENSION_VARIANT_TYPE_FLOAT);
    found.variant_from_object = f.get_variant_from_type_constructor(GDEXTENSION_VARIANT_TYPE_OBJECT);
    found.int_from_variant = f.get_variant_to_type_constructor(GDEXTENSION_VARIANT_TYPE_INT);
    found.float_from_variant = f.get_variant_to_type_constructor(GDEXTENSION_VARIANT_TYPE_FLOAT);
    found.string_from_variant = f.get_variant_to_type_constructor(GDEXTENSION_VARIANT_TYPE_STRING);
    // The last argument picks one of the type's constructors by its index. The index has to match
    // the arguments passed later: a wrong one would make the engine read them as another type.
    found.string_name_from_string =
        f.variant_get_ptr_constructor(GDEXTENSION_VARIANT_TYPE_STRING_NAME, string_name_from_string);
    found.packed_vector2_array_new = f.variant_get_ptr_constructor(
        GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY, packed_vector2_array_new);
    found.packed_vector2_array_copy = f.variant_get_ptr_constructor(
        GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY, packed_vector2_array_copy);
    found.string_destroy = f.variant_get_ptr_destructor(GDEXTENSION_VARIANT_TYPE_STRING);
    found.string_name_destroy = f.variant_get_ptr_destructor(GDEXTENSION_VARIANT_TYPE_STRING_NAME);
    found.packed_vector2_array_destroy =
        f.variant_get_ptr_destructor(GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY);
    // The PackedByteArray functions may stay null without failing the call: the wanted list below
    // leaves them out, and the two Builtins queries tell whether they were found.
    found.packed_byte_array_new =
        f.variant_get_ptr_constructor(GDEXTENSION_VARIANT_TYPE_PACKED_BYTE_ARRAY, packed_byte_array_new);
    found.packed_byte_array_destroy = f.variant_get_ptr_destructor(GDEXTENSION_VARIANT_TYPE_PACKED_BYTE_ARRAY);
    found.packed_byte_array_from_variant = f.get_variant_to_type_constructor(GDEXTENSION_VARIANT_TYPE_PACKED_BYTE_ARRAY);
    found.variant_from_packed_string_array =
        f.get_variant_from_type_constructor(GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY);
    found.packed_string_array_from_variant = f.get_variant_to_type_constructor(GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY);
    found.packed_string_array_new = f.variant_get_ptr_constructor(GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY,
                                                                  packed_string_array_new);
    found.packed_string_array_copy = f.variant_get_ptr_constructor(GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY,
                                                                   packed_string_array_copy);
    found.packed_string_array_destroy = f.variant_get_ptr_destructor(GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY);

    // Looking a method up by name takes a StringName, which takes the
    // constructors above.
    if (found.string_name_from_string == nullptr || found.string_name_destroy == nullptr ||
        found.string_destroy == nullptr) {
        // These three are checked here and not in the wanted list, since the names below already
        // use them. builtins_ is still untouched, so there is nothing to take back.
        report_missing(f.print_error, "constructor or destructor of", "String or StringName");
        return false;
    }
    // Stored early, with the method pointers still null, because StringName's constructor calls
    // through builtins() and not through found.
    builtins_ = found;
    {
        // The names live only in this block. They are gone before the check below can empty
        // builtins_, which holds the functions they are made and destroyed with.
        const StringName resize("resize");
        const StringName size("size");
        const StringName print("print");
        // The hash stands for the method's signature. An engine with no resize matching it gives
        // null, instead of a function that would take its arguments differently.
        found.packed_vector2_array_resize = f.variant_get_ptr_builtin_method(
            GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY, resize.get(),
            packed_vector2_array_resize_hash);
        found.packed_vector2_array_size = f.variant_get_ptr_builtin_method(
            GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY, size.get(), packed_vector2_array_size_hash);
        found.print = f.variant_get_ptr_utility_function(print.get(), print_hash);
        found.packed_byte_array_resize = f.variant_get_ptr_builtin_method(
            GDEXTENSION_VARIANT_TYPE_PACKED_BYTE_ARRAY, resize.get(), packed_byte_array_resize_hash);
        found.packed_byte_array_size = f.variant_get_ptr_builtin_method(
            GDEXTENSION_VARIANT_TYPE_PACKED_BYTE_ARRAY, size.get(), packed_byte_array_size_hash);
        const StringName push_back("push_back");
        found.packed_string_array_size = f.variant_get_ptr_builtin_method(
            GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY, size.get(), packed_string_array_size_hash);
        found.packed_string_array_push_back = f.variant_get_ptr_builtin_method(
            GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY, push_back.get(), packed_string_array_push_back_hash);
    }

    // The casts let pointers of different function types share one table; they are only compared
    // with null, never called through. The order decides what gets reported: with the int and
    // float variant constructors both missing, only the int one is named.
    const struct {
        const void* function;
        const char* name;
    } wanted[] = {
        {reinterpret_cast<const void*>(found.variant_from_string), "variant constructor from String"},
        {reinterpret_cast<const void*>(found.variant_from_packed_vector2_array),
         "variant constructor from PackedVector2Array"},
        {reinterpret_cast<const void*>(found.variant_from_int), "variant constructor from int"},
        {reinterpret_cast<const void*>(found.variant_from_float), "variant constructor from float"},
        {reinterpret_cast<const void*>(found.variant_from_object), "variant constructor from Object"},
        {reinterpret_cast<const void*>(found.int_from_variant), "int constructor from a variant"},
        {reinterpret_cast<const void*>(found.float_from_variant), "float constructor from a variant"},
        {reinterpret_cast<const void*>(found.string_from_variant), "String constructor from a variant"},
        {reinterpret_cast<const void*>(found.packed_vector2_array_new), "PackedVector2Array()"},
        {reinterpret_cast<const void*>(found.packed_vector2_array_copy),
         "PackedVector2Array(PackedVector2Array)"},
        {reinterpret_cast<const void*>(found.packed_vector2_array_destroy),
         "PackedVector2Array destructor"},
        {reinterpret_cast<const void*>(found.packed_vector2_array_resize), "PackedVector2Array.resize"},
        {reinterpret_cast<const void*>(found.packed_vector2_array_size), "PackedVector2Array.size"},
        {reinterpret_cast<const void*>(found.print), "utility function print"},
        {reinterpret_cast<const void*>(found.variant_from_packed_string_array),
         "variant constructor from PackedStringArray"},
        {reinterpret_cast<const void*>(found.packed_string_array_from_variant),
         "PackedStringArray constructor from a variant"},
        {reinterpret_cast<const void*>(found.packed_string_array_new), "PackedStringArray()"},
        {reinterpret_cast<const void*>(found.packed_string_array_copy), "PackedStringArray(PackedStringArray)"},
        {reinterpret_cast<const void*>(found.packed_string_array_destroy), "PackedStringArray destructor"},
        {reinterpret_cast<const void*>(found.packed_string_array_size), "PackedStringArray.size"},
        {reinterpret_cast<const void*>(found.packed_string_array_push_back), "PackedStringArray.push_back"},
    };
    for (const auto& w : wanted) {
        if (w.function == nullptr) {
            // Takes back the partial table stored above, so that a failed call leaves no
            // half-filled set behind.
            builtins_ = Builtins{};
            report_missing(f.print_error, "built-in", w.name);
            return false;
        }
    }
    // Replaces the partial table with the one that also holds the methods and print.
    builtins_ = found;
    builtins_bound_ = true;
    return true;
}

// Building a byte array takes creating, sizing, writing through the non-const index and
// destroying, so one missing function rules out the whole job.
bool Builtins::has_packed_byte_array() const {
    return packed_byte_array_new != nullptr && packed_byte_array_destroy != nullptr &&
           packed_byte_array_resize != nullptr && packed_byte_array_size != nullptr &&
           Interface::functions().packed_byte_array_operator_index != nullptr;
}

// Reading takes another set: the conversion from a variant and the const index, but neither the
// constructor nor resize. An engine may therefore pass this test and fail the one above.
bool Builtins::reads_packed_byte_arrays() const {
    return packed_byte_array_destroy != nullptr && packed_byte_array_size != nullptr &&
           packed_byte_array_from_variant != nullptr &&
           Interface::functions().packed_byte_array_operator_index_const != nullptr;
}

void report_error(std::initializer_list<std::string_view> description, const char* function,
                  SourcePosition position) noexcept {
    // print_error comes from the table that load stores, so nothing can be sent before that. The
    // built-ins are not needed, which lets errors be reported between load and bind_builtins.
    if (!Interface::is_loaded()) return;
    // Ordinary descriptions fit; a longer one is cut rather than risk an
    // allocation on a path that must not throw.
    const JoinedText<2048> text(description);
    // The closing 0 is the interface's editor-notify flag, left off.
    api().print_error(text.c_str(), function, position.file, position.line, 0);
}

// Call it only after bind_builtins has succeeded: both the variant made here and print itself come
// from builtins().
void print_line(std::string_view text) {
    // The engine's strings are made from zero-terminated text.
    const JoinedText<256> line({text});
    const StringVariant argument(line.c_str());
    // print takes variants, not typed values, so the text is wrapped in one. It returns nothing,
    // hence the null result below.
    const GDExtensionConstTypePtr arguments[] = {argument.get()};
    builtins().print(nullptr, arguments, 1);
}

}  // namespace osc::gdextension
