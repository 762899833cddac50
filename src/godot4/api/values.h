// The engine values the library makes or reads, each wrapped so that what
// the library makes is destroyed exactly once, on every path: strings,
// string names, the Vector2 array of a block, a variant; and the
// conversions of script arguments the engine's own methods make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interface.h"

namespace osc::gdextension {

// Room for one engine value, sized as the engine lays it out.
template <std::size_t Size>
struct alignas(8) Opaque {
    std::uint8_t bytes[Size];
};

// An engine String made from UTF-8 text.
class String {
public:
    explicit String(const char* utf8) { api().string_new_with_utf8_chars(&value_, utf8); }
    ~String() { builtins().string_destroy(&value_); }
    String(const String&) = delete;
    String& operator=(const String&) = delete;
    GDExtensionConstStringPtr get() const { return &value_; }
    GDExtensionStringPtr get() { return &value_; }

private:
    Opaque<string_size> value_;
};

// An engine StringName made from UTF-8 text (through a String, which every
// engine from 4.1 on can convert).
class StringName {
public:
    explicit StringName(const char* utf8);
    ~StringName() { builtins().string_name_destroy(&value_); }
    StringName(const StringName&) = delete;
    StringName& operator=(const StringName&) = delete;
    GDExtensionConstStringNamePtr get() const { return &value_; }
    // Registration records take names as non-const pointers; the engine
    // only reads them.
    GDExtensionStringNamePtr get() { return &value_; }

private:
    Opaque<string_name_size> value_;
};

// One stereo frame as the engine stores it in a PackedVector2Array.
struct Vector2 {
    float x;
    float y;
};
static_assert(sizeof(Vector2) == vector2_size);

// The library's own handle on an engine PackedVector2Array.
class PackedVector2Array {
public:
    PackedVector2Array() { builtins().packed_vector2_array_new(&value_, nullptr); }
    ~PackedVector2Array() { builtins().packed_vector2_array_destroy(&value_); }
    PackedVector2Array(const PackedVector2Array&) = delete;
    PackedVector2Array& operator=(const PackedVector2Array&) = delete;
    // A second handle on the same array, as a function returns one (the
    // engine's copy shares the frames); the other stays valid until its own
    // end.
    PackedVector2Array(PackedVector2Array&& other) noexcept;

    // Sizes the array; false when the engine could not give it that many
    // frames.
    bool resize(std::int64_t frames);
    std::int64_t size() const;
    // The frames, written in place: only when size() > 0.
    Vector2* frames();

    // Hands the array (shared, not copied) to a variant the engine gave for
    // a result, which holds a value already.
    void give_to_variant(GDExtensionVariantPtr result) const;
    // Hands the array to a PackedVector2Array the engine gave for a
    // result, which holds an array already.
    void give_to_array(GDExtensionTypePtr result) const;

private:
    Opaque<packed_vector2_array_size> value_;
};

// The library's own handle on an engine PackedByteArray (only where
// builtins().has_packed_byte_array()).
class PackedByteArray {
public:
    PackedByteArray() { builtins().packed_byte_array_new(&value_, nullptr); }
    ~PackedByteArray() { builtins().packed_byte_array_destroy(&value_); }
    PackedByteArray(const PackedByteArray&) = delete;
    PackedByteArray& operator=(const PackedByteArray&) = delete;

    // Sizes the array; false when the engine could not give it that many
    // bytes.
    bool resize(std::int64_t bytes);
    std::int64_t size() const;
    // The bytes, written in place: only when size() > 0.
    std::uint8_t* bytes();
    // As a typed call's argument.
    GDExtensionConstTypePtr get() const { return &value_; }

private:
    Opaque<packed_byte_array_size> value_;
};

// The library's own handle on an engine PackedStringArray, which it fills
// with lines of text.
class PackedStringArray {
public:
    PackedStringArray() { builtins().packed_string_array_new(&value_, nullptr); }
    ~PackedStringArray() { builtins().packed_string_array_destroy(&value_); }
    PackedStringArray(const PackedStringArray&) = delete;
    PackedStringArray& operator=(const PackedStringArray&) = delete;

    // Appends a String of the UTF-8 text.
    void push_back(const std::string& text);
    // Hands the array (shared, not copied) to a variant or to a
    // PackedStringArray the engine gave for a result, which holds a value
    // already.
    void give_to_variant(GDExtensionVariantPtr result) const;
    void give_to_array(GDExtensionTypePtr result) const;
    // The same to a variant not made yet.
    void to_new_variant(GDExtensionUninitializedVariantPtr result) const;

private:
    Opaque<packed_string_array_size> value_;
};

// The texts of an engine PackedStringArray (a typed call's argument), each
// as UTF-8.
std::vector<std::string> texts_of(GDExtensionConstTypePtr packed_string_array);
// The bytes of an engine PackedByteArray (a typed call's argument; only
// where builtins().reads_packed_byte_arrays()).
std::vector<std::uint8_t> bytes_of(GDExtensionConstTypePtr packed_byte_array);

// Puts a String of the UTF-8 text in a variant or a String the engine gave
// for a result, which holds a value already.
void give_text_to_variant(const std::string& text, GDExtensionVariantPtr result);
void give_text_to_string(const std::string& text, GDExtensionTypePtr result);

// A variant holding a String, for the engine's print.
class StringVariant {
public:
    explicit StringVariant(const char* utf8);
    ~StringVariant() { api().variant_destroy(&value_); }
    StringVariant(const StringVariant&) = delete;
    StringVariant& operator=(const StringVariant&) = delete;
    GDExtensionConstVariantPtr get() const { return &value_; }

private:
    Opaque<variant_size> value_;
};

// Puts a number in a variant the engine gave for a result, which holds a
// value already: an int, or a float (the engine's float is a double).
void give_int_to_variant(std::int64_t value, GDExtensionVariantPtr result);
void give_float_to_variant(double value, GDExtensionVariantPtr result);

// Puts an object in a variant the engine gave for a result, which holds a
// value already: a new RefCounted's first reference is the variant's, as
// the engine's Ref takes it over (null: a null Object).
void give_object_to_variant(GDExtensionObjectPtr object, GDExtensionVariantPtr result);

// The text of an engine String, as UTF-8.
std::string text_of(GDExtensionConstStringPtr string);

// A script argument converted as the engine converts the arguments of its
// own methods: a value of any type the engine converts to the parameter's
// type strictly (a bool, an int or a float, for either) is converted by the
// engine; nothing comes back for any other.
std::optional<double> argument_as_float(GDExtensionConstVariantPtr value);
// The same for an int parameter; a float argument is cut toward zero, as
// the engine does, and where the engine's own cast is undefined this one is
// not: NaN gives 0 and a float beyond the int's range its nearest end.
std::optional<std::int64_t> argument_as_int(GDExtensionConstVariantPtr value);
// The same for a String parameter (a String, a StringName or a NodePath,
// for the engine): its text, as UTF-8.
std::optional<std::string> argument_as_text(GDExtensionConstVariantPtr value);
// The same for a PackedStringArray parameter (a PackedStringArray or an
// Array, for the engine): the texts.
std::optional<std::vector<std::string>> argument_as_texts(GDExtensionConstVariantPtr value);
// The same for a PackedByteArray parameter (a PackedByteArray or an Array):
// the bytes. Only where builtins().reads_packed_byte_arrays().
std::optional<std::vector<std::uint8_t>> argument_as_bytes(GDExtensionConstVariantPtr value);

}  // namespace osc::gdextension
