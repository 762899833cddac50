/*
 * Makes nil results and converts script arguments without coercion. Each conversion reads the
 * value only once its type code matches; otherwise it returns the wanted and found codes, which
 * variant_type_name can put into words. The engine calls go through api(), so the binding must
 * come first.
 */
#include "values.h"

#include <iterator>

namespace osc::gdnative {
namespace {

// Indexed by engine type code, so the order is fixed: 2 is "int", 24 is "PoolVector2Array".
constexpr std::string_view variant_type_names[] = {
    "Nil",          "bool",           "int",           "float",
    "String",       "Vector2",        "Rect2",         "Vector3",
    "Transform2D",  "Plane",          "Quat",          "AABB",
    "Basis",        "Transform",      "Color",         "NodePath",
    "RID",          "Object",         "Dictionary",    "Array",
    "PoolByteArray", "PoolIntArray",  "PoolRealArray", "PoolStringArray",
    "PoolVector2Array", "PoolVector3Array", "PoolColorArray",
};

}  // namespace

godot_variant nil_variant() {
    godot_variant value;
    api().godot_variant_new_nil(&value);
    return value;
}

Conversion<float> argument_as_f32(const godot_variant* value) {
    const int code = api().godot_variant_get_type(value);
    if (code != GODOT_VARIANT_TYPE_REAL) return {0.0f, false, GODOT_VARIANT_TYPE_REAL, code};
    return {static_cast<float>(api().godot_variant_as_real(value)), true};
}

Conversion<std::int32_t> argument_as_i32(const godot_variant* value) {
    const int code = api().godot_variant_get_type(value);
    if (code != GODOT_VARIANT_TYPE_INT) return {0, false, GODOT_VARIANT_TYPE_INT, code};
    // Unsigned narrowing wraps modulo 2^32: 4294967295 gives -1, and 4294967301 gives 5.
    const auto bits = static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(api().godot_variant_as_int(value)));
    return {static_cast<std::int32_t>(bits), true};
}

std::string_view variant_type_name(int code) {
    // Codes outside the table, negative ones included, must not reach the index.
    if (code < 0 || code >= static_cast<int>(std::size(variant_type_names))) return "unknown";
    return variant_type_names[code];
}

}  // namespace osc::gdnative
