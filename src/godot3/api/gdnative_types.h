// Our declarations of the records and values of Godot 3's GDNative C
// interface that the library touches, written from the engine's documented
// layout. The offsets and sizes are the same on every 64-bit target we build
// (x86-64 and arm64 Linux, Windows x64); the static_asserts below hold the
// declarations to them, and each compiler passes the records as its
// platform's calling convention says. Engine values are opaque: we store
// them and hand them over by address, and only the engine looks inside.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

using godot_bool = bool;
using godot_int = int;
using godot_real = float;
using godot_object = void;

// Opaque engine values, sized as the engine lays them out.
struct godot_string {
    std::uint8_t opaque[8];
};
struct godot_char_string {
    std::uint8_t opaque[8];
};
struct godot_variant {
    std::uint8_t opaque[24];
};
struct godot_pool_vector2_array {
    std::uint8_t opaque[8];
};
struct godot_vector2 {
    float x;
    float y;
};
// Handed out and taken back by the engine, never looked into.
struct godot_method_bind;
struct godot_pool_vector2_array_write_access;

enum godot_variant_type : int {
    GODOT_VARIANT_TYPE_NIL = 0,
    GODOT_VARIANT_TYPE_INT = 2,
    GODOT_VARIANT_TYPE_REAL = 3,
    GODOT_VARIANT_TYPE_POOL_VECTOR2_ARRAY = 24,
};

// Every function table begins with this header.
struct godot_gdnative_api_version {
    std::uint32_t major;
    std::uint32_t minor;
};
struct godot_gdnative_api_struct {
    std::uint32_t type;
    godot_gdnative_api_version version;
    const godot_gdnative_api_struct* next;
};

// The core table 1.0 also lists the heads of the extension chains; its
// functions follow at offset 40.
struct godot_gdnative_core_api_struct_head {
    godot_gdnative_api_struct header;
    std::uint32_t num_extensions;
    const godot_gdnative_api_struct* const* extensions;
};

struct godot_gdnative_init_options {
    godot_bool in_editor;
    std::uint64_t core_api_hash;
    std::uint64_t editor_api_hash;
    std::uint64_t no_api_hash;
    void (*report_version_mismatch)(const godot_object* library, const char* what,
                                    godot_gdnative_api_version want,
                                    godot_gdnative_api_version have);
    void (*report_loading_error)(const godot_object* library, const char* what);
    godot_object* gd_native_library;
    const godot_gdnative_core_api_struct_head* api_struct;
    const godot_string* active_library_path;
};

struct godot_gdnative_terminate_options {
    godot_bool in_editor;
};

// NativeScript records, passed by value.
struct godot_instance_create_func {
    void* (*create_func)(godot_object* owner, void* method_data);
    void* method_data;
    void (*free_func)(void* method_data);
};
struct godot_instance_destroy_func {
    void (*destroy_func)(godot_object* owner, void* method_data, void* user_data);
    void* method_data;
    void (*free_func)(void* method_data);
};
struct godot_instance_method {
    godot_variant (*method)(godot_object* owner, void* method_data, void* user_data,
                            int argc, godot_variant** argv);
    void* method_data;
    void (*free_func)(void* method_data);
};
struct godot_method_attributes {
    int rpc_type;
};

enum godot_property_hint : int {
    GODOT_PROPERTY_HINT_NONE = 0,
};
// One argument of a script method, as the editor shows it.
struct godot_method_arg {
    godot_string name;
    godot_variant_type type;
    godot_property_hint hint;
    godot_string hint_string;
};

}  // extern "C"

static_assert(sizeof(godot_variant) == 24 && sizeof(godot_string) == 8);
static_assert(sizeof(godot_pool_vector2_array) == 8 && sizeof(godot_vector2) == 8);
static_assert(sizeof(godot_gdnative_api_struct) == 24);
static_assert(offsetof(godot_gdnative_core_api_struct_head, extensions) == 32);
static_assert(sizeof(godot_gdnative_core_api_struct_head) == 40);
static_assert(sizeof(godot_gdnative_init_options) == 72);
static_assert(offsetof(godot_gdnative_init_options, report_version_mismatch) == 32);
static_assert(offsetof(godot_gdnative_init_options, api_struct) == 56);
static_assert(offsetof(godot_gdnative_init_options, active_library_path) == 64);
static_assert(sizeof(godot_method_arg) == 24 && offsetof(godot_method_arg, hint_string) == 16);
static_assert(sizeof(godot_instance_create_func) == 24 && sizeof(godot_instance_method) == 24);
