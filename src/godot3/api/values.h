// The engine values the library makes or reads, each wrapped so that what
// the library makes is destroyed exactly once, on every path: engine
// strings, a Vector2 array and its write access, the nil value; and the
// strict conversions of script arguments.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine.h"

namespace osc::gdnative {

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

// The library's own handle on an engine Vector2 array.
class PoolVector2Array {
public:
    PoolVector2Array() { api().godot_pool_vector2_array_new(&array_); }
    ~PoolVector2Array() { api().godot_pool_vector2_array_destroy(&array_); }
    PoolVector2Array(const PoolVector2Array&) = delete;
    PoolVector2Array& operator=(const PoolVector2Array&) = delete;
    godot_pool_vector2_array* get() { return &array_; }

private:
    godot_pool_vector2_array array_;
};

// One write access to an array's storage, ended on every path.
class Vector2ArrayWrite {
public:
    explicit Vector2ArrayWrite(PoolVector2Array& array)
        : access_(api().godot_pool_vector2_array_write(array.get())) {}
    ~Vector2ArrayWrite() {
        if (access_ != nullptr) api().godot_pool_vector2_array_write_access_destroy(access_);
    }
    Vector2ArrayWrite(const Vector2ArrayWrite&) = delete;
    Vector2ArrayWrite& operator=(const Vector2ArrayWrite&) = delete;
    // The array's frames, or null when the engine gave no storage.
    godot_vector2* data() const {
        return access_ ? api().godot_pool_vector2_array_write_access_ptr(access_) : nullptr;
    }

private:
    godot_pool_vector2_array_write_access* access_;
};

// A new nil value, handed to the engine as a result.
godot_variant nil_variant();

// A script argument converted strictly by engine type, or the refusal: the
// type code wanted and the one found.
template <class T>
struct Conversion {
    T value{};
    bool ok = false;
    int expected = 0;
    int actual = 0;
};

// Only an engine real, narrowed to the nearest float (out of range gives
// the infinity of its sign; NaN stays NaN).
Conversion<float> argument_as_f32(const godot_variant* value);
// Only an engine integer, its low 32 bits read as two's complement.
Conversion<std::int32_t> argument_as_i32(const godot_variant* value);

// The name GDScript users know for an engine type code: "float", "int", ...
std::string_view variant_type_name(int code);

}  // namespace osc::gdnative
