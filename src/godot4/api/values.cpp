/*
 * Carries values between C++ and the engine through the functions behind api() and builtins(),
 * which must both be bound first. An argument is checked with converts_to, turned into a temporary
 * engine value where needed and copied into C++ memory, so the result outlives the engine's value.
 * In the other direction, the give_ functions expect a slot that already holds a live value and
 * release it, while to_new_variant expects bare room. The array wrappers keep their own value
 * after giving it: the slot receives a copy with a life of its own.
 */
#include "values.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace osc::gdextension {
namespace {

// The engine's to-type constructors read a variant they do not change, but
// take it by a non-const pointer.
GDExtensionVariantPtr readable(GDExtensionConstVariantPtr value) {
    return const_cast<GDExtensionVariantPtr>(value);
}

// The engine's int is 64 bits wide, and the constructor writes all of them through the pointer.
// Callers check the type with converts_to first.
std::int64_t read_int(GDExtensionConstVariantPtr value) {
    std::int64_t i = 0;
    builtins().int_from_variant(&i, readable(value));
    return i;
}

// The engine passes a float as a double here, even in builds whose vectors hold single precision.
double read_float(GDExtensionConstVariantPtr value) {
    double d = 0.0;
    builtins().float_from_variant(&d, readable(value));
    return d;
}

// The String the engine makes of a variant, destroyed at the end.
class StringFromVariant {
public:
    // value_ is only room until the engine constructs a String in it. That String must be
    // destroyed exactly once, which is why copying is deleted.
    explicit StringFromVariant(GDExtensionConstVariantPtr value) {
        builtins().string_from_variant(&value_, readable(value));
    }
    ~StringFromVariant() { builtins().string_destroy(&value_); }
    StringFromVariant(const StringFromVariant&) = delete;
    StringFromVariant& operator=(const StringFromVariant&) = delete;
    GDExtensionConstStringPtr get() const { return &value_; }

private:
    Opaque<string_size> value_;
};

// A packed array the engine makes of a variant, destroyed at the end.
template <std::size_t Size>
class ArrayFromVariant {
public:
    // make, destroy and Size must all belong to the same packed type. The compiler cannot check
    // this, as the function types are the same for every packed array.
    ArrayFromVariant(GDExtensionTypeFromVariantConstructorFunc make, GDExtensionPtrDestructor destroy,
                     GDExtensionConstVariantPtr value)
        : destroy_(destroy) {
        make(&value_, readable(value));
    }
    ~ArrayFromVariant() { destroy_(&value_); }
    ArrayFromVariant(const ArrayFromVariant&) = delete;
    ArrayFromVariant& operator=(const ArrayFromVariant&) = delete;
    GDExtensionConstTypePtr get() const { return &value_; }

private:
    GDExtensionPtrDestructor destroy_;
    Opaque<Size> value_;
};

// Puts `made` in the engine's result slot, which holds a value already.
// The engine's values move as their bytes (none points into itself): the
// slot's value is destroyed only once the new one exists, so an engine
// failure making it leaves the slot as the engine gave it.
template <std::size_t Size, class Destroy>
void replace(void* result, const Opaque<Size>& made, Destroy destroy) {
    destroy(result);
    // The slot now owns what made referred to, so callers must not destroy made afterwards: that
    // would release the same data twice.
    std::memcpy(result, &made, Size);
}

// Serves arrays that have no wrapper here, such as one the engine passes in. The cast is only for
// the signature; asking for the size changes nothing.
std::int64_t size_of(GDExtensionPtrBuiltInMethod size, GDExtensionConstTypePtr array) {
    std::int64_t n = 0;
    size(const_cast<GDExtensionTypePtr>(array), nullptr, &n, 0);
    return n;
}

}  // namespace

// The constructor looked up for this takes a String, not characters, so a temporary one is made
// first and dropped at the end.
StringName::StringName(const char* utf8) {
    const String text(utf8);
    const GDExtensionConstTypePtr arguments[] = {text.get()};
    builtins().string_name_from_string(&value_, arguments);
}

bool PackedVector2Array::resize(std::int64_t frames) {
    const GDExtensionConstTypePtr arguments[] = {&frames};
    std::int64_t error = 0;
    builtins().packed_vector2_array_resize(&value_, arguments, &error, 1);
    // The error code alone is not relied on: true means the array also reports the size asked for.
    // If 512 frames were asked for and size() gave 0, the answer would be false even with error 0.
    return error == 0 && size() == frames;
}

std::int64_t PackedVector2Array::size() const {
    std::int64_t n = 0;
    builtins().packed_vector2_array_size(const_cast<Opaque<packed_vector2_array_size>*>(&value_),
                                         nullptr, &n, 0);
    return n;
}

// Points at the first of the frames, which lie one after another. Index 0 must exist, so resize to
// more than 0 first, and ask again after any later resize, which may move them.
Vector2* PackedVector2Array::frames() {
    return static_cast<Vector2*>(api().packed_vector2_array_operator_index(&value_, 0));
}

// The byte array functions are optional in the engine, so has_packed_byte_array() must hold before
// this class is used.
bool PackedByteArray::resize(std::int64_t bytes) {
    const GDExtensionConstTypePtr arguments[] = {&bytes};
    std::int64_t error = 0;
    builtins().packed_byte_array_resize(&value_, arguments, &error, 1);
    return error == 0 && size() == bytes;
}

std::int64_t PackedByteArray::size() const {
    std::int64_t n = 0;
    builtins().packed_byte_array_size(const_cast<Opaque<packed_byte_array_size>*>(&value_), nullptr, &n, 0);
    return n;
}

std::uint8_t* PackedByteArray::bytes() { return api().packed_byte_array_operator_index(&value_, 0); }

// The move is a copy: other keeps a valid array, which its own destructor still has to release.
// The engine's packed arrays share their storage until one is written to, so the frames themselves
// are not duplicated.
PackedVector2Array::PackedVector2Array(PackedVector2Array&& other) noexcept {
    const GDExtensionConstTypePtr arguments[] = {&other.value_};
    builtins().packed_vector2_array_copy(&value_, arguments);
}

void PackedVector2Array::give_to_variant(GDExtensionVariantPtr result) const {
    // The constructor below treats the slot as bare room, so the variant in it has to be released
    // first or its data would leak.
    api().variant_destroy(result);
    builtins().variant_from_packed_vector2_array(
        result, const_cast<Opaque<packed_vector2_array_size>*>(&value_));
}

// For a typed call, whose slot holds a bare PackedVector2Array and not a variant; hence the
// array's own destructor and copy constructor.
void PackedVector2Array::give_to_array(GDExtensionTypePtr result) const {
    builtins().packed_vector2_array_destroy(result);
    const GDExtensionConstTypePtr arguments[] = {&value_};
    builtins().packed_vector2_array_copy(result, arguments);
}

void PackedStringArray::push_back(const std::string& text) {
    // c_str() is read up to the first zero byte, so a text with a zero inside is appended only up
    // to there.
    const String line(text.c_str());
    const GDExtensionConstTypePtr arguments[] = {line.get()};
    // The engine's answer, a bool, in room for any.
    std::int64_t appended = 0;
    builtins().packed_string_array_push_back(&value_, arguments, &appended, 1);
}

void PackedStringArray::give_to_variant(GDExtensionVariantPtr result) const {
    Opaque<variant_size> made;
    to_new_variant(&made);
    replace(result, made, api().variant_destroy);
}

// Destroys nothing first. On a slot that already holds a variant it would leak the old value;
// give_to_variant is for those.
void PackedStringArray::to_new_variant(GDExtensionUninitializedVariantPtr result) const {
    builtins().variant_from_packed_string_array(result, const_cast<Opaque<packed_string_array_size>*>(&value_));
}

void PackedStringArray::give_to_array(GDExtensionTypePtr result) const {
    Opaque<packed_string_array_size> made;
    const GDExtensionConstTypePtr arguments[] = {&value_};
    builtins().packed_string_array_copy(&made, arguments);
    replace(result, made, builtins().packed_string_array_destroy);
}

std::vector<std::string> texts_of(GDExtensionConstTypePtr packed_string_array) {
    const std::int64_t n = size_of(builtins().packed_string_array_size, packed_string_array);
    std::vector<std::string> texts;
    for (std::int64_t i = 0; i < n; ++i) {
        // The index function gives a pointer to the String inside the array, and text_of copies it
        // out, so the texts stay valid once the array is gone.
        texts.push_back(text_of(api().packed_string_array_operator_index_const(packed_string_array, i)));
    }
    return texts;
}

std::vector<std::uint8_t> bytes_of(GDExtensionConstTypePtr packed_byte_array) {
    const std::int64_t n = size_of(builtins().packed_byte_array_size, packed_byte_array);
    // An empty array has no byte at index 0 to point to, so it is answered before the index is
    // asked for.
    if (n <= 0) return {};
    const std::uint8_t* first = api().packed_byte_array_operator_index_const(packed_byte_array, 0);
    return std::vector<std::uint8_t>(first, first + n);
}

void give_text_to_variant(const std::string& text, GDExtensionVariantPtr result) {
    const String value(text.c_str());
    Opaque<variant_size> made;
    builtins().variant_from_string(&made, const_cast<GDExtensionStringPtr>(value.get()));
    replace(result, made, api().variant_destroy);
}

void give_text_to_string(const std::string& text, GDExtensionTypePtr result) {
    Opaque<string_size> made;
    api().string_new_with_utf8_chars(&made, text.c_str());
    // The slot of a typed call holds a String, so it is released with string_destroy, where the
    // variant version above uses variant_destroy.
    replace(result, made, builtins().string_destroy);
}

StringVariant::StringVariant(const char* utf8) {
    String text(utf8);
    builtins().variant_from_string(&value_, text.get());
}

void give_int_to_variant(std::int64_t value, GDExtensionVariantPtr result) {
    api().variant_destroy(result);
    builtins().variant_from_int(result, &value);
}

void give_float_to_variant(double value, GDExtensionVariantPtr result) {
    api().variant_destroy(result);
    builtins().variant_from_float(result, &value);
}

void give_object_to_variant(GDExtensionObjectPtr object, GDExtensionVariantPtr result) {
    api().variant_destroy(result);
    // The engine reads an object argument through a pointer to the object pointer, so the address
    // of the parameter is passed, not the object itself.
    builtins().variant_from_object(result, &object);
}

std::string text_of(GDExtensionConstStringPtr string) {
    // The length in bytes first, then the bytes (the engine writes no
    // terminator).
    const GDExtensionInt length = api().string_to_utf8_chars(string, nullptr, 0);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    const GDExtensionInt written = api().string_to_utf8_chars(string, text.data(), length);
    // Drops the zeros left over when fewer bytes come than were announced: with length 5 and
    // written 3, the text ends up 3 bytes long.
    if (written >= 0 && written < length) text.resize(static_cast<std::size_t>(written));
    return text;
}

// The engine's own rule for the arguments of its methods.
bool converts_to(GDExtensionConstVariantPtr value, GDExtensionVariantType type) {
    // The strict rule allows fewer conversions than the engine's general one: an int passes where
    // a float is wanted, a String does not.
    const GDExtensionVariantType found = api().variant_get_type(value);
    return found == type || api().variant_can_convert_strict(found, type) != 0;
}

std::optional<double> argument_as_float(GDExtensionConstVariantPtr value) {
    if (!converts_to(value, GDEXTENSION_VARIANT_TYPE_FLOAT)) return std::nullopt;
    return read_float(value);
}

std::optional<std::int64_t> argument_as_int(GDExtensionConstVariantPtr value) {
    if (!converts_to(value, GDEXTENSION_VARIANT_TYPE_INT)) return std::nullopt;
    // Only a float can lie outside the int's range or be no number, so only floats take the longer
    // way below. Casting such a double directly would be undefined in C++.
    if (api().variant_get_type(value) != GDEXTENSION_VARIANT_TYPE_FLOAT) return read_int(value);
    const double d = read_float(value);
    using limits = std::numeric_limits<std::int64_t>;
    // NaN compares false with both limits below and would otherwise reach the cast.
    if (std::isnan(d)) return 0;
    // -2^63 is the int's least value, and 2^63 the first double past its
    // greatest.
    if (d >= 9223372036854775808.0) return limits::max();
    // -2^63 itself still fits, hence < here but >= above. So 1e19 gives the greatest int and -1e19
    // the least.
    if (d < -9223372036854775808.0) return limits::min();
    // In range by now; the cast drops the fraction towards zero, so -2.7 becomes -2.
    return static_cast<std::int64_t>(d);
}

std::optional<std::string> argument_as_text(GDExtensionConstVariantPtr value) {
    if (!converts_to(value, GDEXTENSION_VARIANT_TYPE_STRING)) return std::nullopt;
    const StringFromVariant text(value);
    return text_of(text.get());
}


// A plain Array converts strictly to a PackedStringArray, so a script may pass either. An empty
// list is a valid answer, distinct from the nullopt of a refused type.
std::optional<std::vector<std::string>> argument_as_texts(GDExtensionConstVariantPtr value) {
    if (!converts_to(value, GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY)) return std::nullopt;
    const ArrayFromVariant<packed_string_array_size> array(builtins().packed_string_array_from_variant,
                                                           builtins().packed_string_array_destroy, value);
    return texts_of(array.get());
}

// Call it only where reads_packed_byte_arrays() holds, as these functions may be null. The bytes
// are copied into the vector before the temporary array is destroyed.
std::optional<std::vector<std::uint8_t>> argument_as_bytes(GDExtensionConstVariantPtr value) {
    if (!converts_to(value, GDEXTENSION_VARIANT_TYPE_PACKED_BYTE_ARRAY)) return std::nullopt;
    const ArrayFromVariant<packed_byte_array_size> array(builtins().packed_byte_array_from_variant,
                                                         builtins().packed_byte_array_destroy, value);
    return bytes_of(array.get());
}

}  // namespace osc::gdextension
