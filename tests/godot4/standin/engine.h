// The stand-in Godot 4 engine: what the library sees of Godot 4 through
// get_proc_address, with every call recorded and every engine value the
// library makes accounted for. One Engine is active at a time; the fakes
// report to it.
//
//   osc::standin4::Engine engine;
//   engine.remove_function("object_destroy");   // damage, where a case needs it
//   osc::standin4::ExtensionLibrary library(OSC_GODOT4_LIBRARY_FILE);
//   GDExtensionInitialization init{};
//   library.init(Engine::get_proc_address(), engine.library_token(), &init);
//   init.initialize(init.userdata, GDEXTENSION_INITIALIZATION_SCENE);
//   ... expectations on engine.errors(), engine.methods(), engine.call(...) ...
//   init.deinitialize(init.userdata, GDEXTENSION_INITIALIZATION_SCENE);
//   EXPECT_EQ(engine.problems(), std::vector<std::string>{});
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gdextension_interface.gen.h"
#include "stderr_capture.h"

namespace osc::standin4 {

using standin::StderrCapture;

// Engine values as a caller holds them: the engine's sizes (float_64
// build), the stand-in's own bytes inside.
struct alignas(8) Variant {
    unsigned char bytes[24];
};
struct alignas(8) PackedVector2Array {
    unsigned char bytes[16];
};
// A PackedStringArray's or a PackedByteArray's 16 bytes.
struct alignas(8) PackedArray {
    unsigned char bytes[16];

    bool operator==(const PackedArray&) const = default;
};
struct alignas(8) String {
    unsigned char bytes[8];

    bool operator==(const String&) const = default;
};
struct Vector2 {
    float x;
    float y;
};

// The engine's own numbers for what the library looks up, as
// extension_api.json gives them (stated here, not taken from the library's
// declarations, so a wrong number there shows).
namespace engine_numbers {
inline constexpr GDExtensionInt packed_vector2_array_resize_hash = 848867239;
inline constexpr GDExtensionInt packed_vector2_array_size_hash = 3173160232;
inline constexpr GDExtensionInt print_hash = 2648703342;
inline constexpr std::int32_t string_name_from_string = 2;
inline constexpr std::int32_t packed_vector2_array_new = 0;
inline constexpr std::int32_t packed_vector2_array_copy = 1;
inline constexpr GDExtensionInt audio_server_get_mix_rate_hash = 1740695150;
inline constexpr GDExtensionInt packed_byte_array_resize_hash = 848867239;
inline constexpr GDExtensionInt packed_byte_array_size_hash = 3173160232;
inline constexpr std::int32_t packed_byte_array_new = 0;
inline constexpr GDExtensionInt audio_stream_wav_set_format_hash = 60648488;
inline constexpr GDExtensionInt audio_stream_wav_set_stereo_hash = 2586408642;
inline constexpr GDExtensionInt audio_stream_wav_set_mix_rate_hash = 1286410249;
inline constexpr GDExtensionInt audio_stream_wav_set_data_hash = 2971499966;
inline constexpr std::int64_t audio_stream_wav_format_16_bits = 1;
inline constexpr std::int32_t packed_string_array_new = 0;
inline constexpr std::int32_t packed_string_array_copy = 1;
inline constexpr GDExtensionInt packed_string_array_size_hash = 3173160232;
inline constexpr GDExtensionInt packed_string_array_push_back_hash = 816187996;
// PackedVector2Array.resize's answer when the storage cannot be had.
inline constexpr std::int64_t error_out_of_memory = 6;
}  // namespace engine_numbers

// The built-in types' functions the stand-in serves, by the names its call
// records and hooks use.
enum class Builtin {
    VariantFromString,              // "Variant(String)"
    VariantFromPackedVector2Array,  // "Variant(PackedVector2Array)"
    VariantFromInt,                 // "Variant(int)"
    VariantFromFloat,               // "Variant(float)"
    VariantFromObject,              // "Variant(Object)"
    IntFromVariant,                 // "int(Variant)"
    FloatFromVariant,               // "float(Variant)"
    StringFromVariant,              // "String(Variant)"
    StringNameFromString,           // "StringName(String)"
    PackedVector2ArrayNew,          // "PackedVector2Array()"
    PackedVector2ArrayCopy,         // "PackedVector2Array(PackedVector2Array)"
    StringDestructor,               // "~String"
    StringNameDestructor,           // "~StringName"
    PackedVector2ArrayDestructor,   // "~PackedVector2Array"
    PackedVector2ArrayResize,       // "PackedVector2Array.resize"
    PackedVector2ArraySize,         // "PackedVector2Array.size"
    Print,                          // "print"
    VariantFromBool,                // "Variant(bool)"
    BoolFromVariant,                // "bool(Variant)"
    VariantFromPackedStringArray,   // "Variant(PackedStringArray)"
    PackedStringArrayFromVariant,   // "PackedStringArray(Variant)"
    PackedStringArrayNew,           // "PackedStringArray()"
    PackedStringArrayCopy,          // "PackedStringArray(PackedStringArray)"
    PackedStringArrayDestructor,    // "~PackedStringArray"
    PackedStringArraySize,          // "PackedStringArray.size"
    PackedStringArrayPushBack,      // "PackedStringArray.push_back"
    PackedByteArrayNew,             // "PackedByteArray()"
    PackedByteArrayDestructor,      // "~PackedByteArray"
    PackedByteArrayResize,          // "PackedByteArray.resize"
    PackedByteArraySize,            // "PackedByteArray.size"
    PackedByteArrayFromVariant,     // "PackedByteArray(Variant)"
};
inline constexpr std::size_t builtin_count = 31;
// The last five: a PackedByteArray's, which only AudioStreamOsc.bake (the
// first four) and from_sfxr_data (the destructor, the size and the last)
// need; the library registers all else without them.
inline constexpr std::size_t byte_array_builtin_count = 4;
inline constexpr std::size_t optional_builtin_count = byte_array_builtin_count + 1;
const char* builtin_name(Builtin builtin);

// One print_error line.
struct ErrorLine {
    std::string description;
    std::string function;
    std::string file;
    int line = 0;
    bool editor_notify = false;
    // Bytes written to standard error before the line was sent, when
    // standard error is a file (see StderrCapture); -1 otherwise.
    long stderr_offset = -1;
};

// One call of a stand-in function: its name (an interface function's, a
// built-in's as above, or "get_proc_address"), a number it was about (the
// size asked of resize, the index asked of operator_index; 0 when none) and
// a text (the name asked of get_proc_address, the class asked for).
struct Call {
    std::string function;
    std::int64_t value = 0;
    std::string text;
};

// A GDExtensionPropertyInfo as the engine read it.
struct Property {
    GDExtensionVariantType type = GDEXTENSION_VARIANT_TYPE_NIL;
    std::string name;
    std::string class_name;
    std::uint32_t hint = 0;
    std::string hint_string;
    std::uint32_t usage = 0;

    bool operator==(const Property&) const = default;
};

struct ClassRegistration {
    GDExtensionClassLibraryPtr library = nullptr;
    std::string name;
    std::string base;
    GDExtensionClassCreationInfo info{};
};

struct MethodRegistration {
    GDExtensionClassLibraryPtr library = nullptr;
    std::string class_name;
    std::string name;
    void* userdata = nullptr;
    GDExtensionClassMethodCall call = nullptr;
    GDExtensionClassMethodPtrCall ptrcall = nullptr;
    std::uint32_t flags = 0;
    bool has_return_value = false;
    std::optional<Property> return_value;  // none when return_value_info is null
    GDExtensionClassMethodArgumentMetadata return_metadata = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
    std::vector<Property> arguments;
    std::vector<GDExtensionClassMethodArgumentMetadata> argument_metadata;  // empty when null
    std::uint32_t default_argument_count = 0;
    // Each default the engine copied: its type, and a PackedStringArray's
    // texts.
    std::vector<std::pair<GDExtensionVariantType, std::vector<std::string>>> default_arguments;
};

struct PropertyRegistration {
    GDExtensionClassLibraryPtr library = nullptr;
    std::string class_name;
    Property info;
    std::string setter;
    std::string getter;
    // The inspector group it is in: the class's last group registered
    // before it, "" for none.
    std::string group;
};

struct ConstantRegistration {
    GDExtensionClassLibraryPtr library = nullptr;
    std::string class_name;
    std::string enum_name;
    std::string name;
    std::int64_t value = 0;
    bool is_bitfield = false;

    bool operator==(const ConstantRegistration&) const = default;
};

struct Unregistration {
    GDExtensionClassLibraryPtr library = nullptr;
    std::string name;
};

// What the engine found in the result of a call, read before it destroyed
// the result.
struct Outcome {
    // The result still holds the value the engine put there.
    bool untouched = false;
    GDExtensionVariantType type = GDEXTENSION_VARIANT_TYPE_NIL;
    std::vector<Vector2> frames;  // of an array result
    std::uint64_t payload = 0;    // the bits of an int or float result
    // Of an Object result: the object, whose reference the result held
    // passes to the caller (release it with Engine::unreference).
    GDExtensionObjectPtr object = nullptr;
    std::string text;                  // of a String result
    std::vector<std::string> strings;  // of a PackedStringArray result
};

// What the setters of an AudioStreamWAV the library made were given (none
// for a setter never called), and how many setter calls it had in all.
struct Wav {
    std::optional<std::int64_t> format;
    std::optional<bool> stereo;
    std::optional<std::int64_t> mix_rate;
    std::optional<std::vector<std::uint8_t>> data;
    int setter_calls = 0;
};

struct CallOutcome {
    GDExtensionCallError error{};
    Outcome result;
};

// One argument of a typed call: a float as a double, an int as 64 bits, a
// String as the engine's String (Engine::string_argument), a packed array
// as the engine's (Engine::strings_argument, bytes_argument), a bool as
// one byte.
using PtrArgument = std::variant<double, std::int64_t, String, PackedArray, bool>;

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---------------------------------------------------------------- load
    // The function the engine hands to the library's entry point.
    static GDExtensionInterfaceGetProcAddress get_proc_address();
    // The library handle the engine hands over with it.
    GDExtensionClassLibraryPtr library_token() { return &library_token_; }

    // ------------------------------------------------------------- damage
    // get_proc_address gives null for the function; throws
    // std::out_of_range for a name the stand-in serves no fake for, so a
    // mistyped scenario cannot pass.
    Engine& remove_function(std::string_view name);
    // The engine's lookup of the built-in gives null.
    Engine& remove_builtin(Builtin builtin);
    // What PackedVector2Array.resize does when asked for more frames:
    // grows the array exactly, grows it half as far and answers OK, or
    // leaves it as it was and answers ERR_OUT_OF_MEMORY.
    enum class Resize { Exact, Short, Refused };
    Resize resize = Resize::Exact;
    // classdb_construct_object gives null.
    bool construct_fails = false;
    // classdb_get_method_bind gives null for the method ("Class.method");
    // throws std::out_of_range for one the stand-in serves no bind for.
    Engine& remove_method_bind(std::string_view name);
    // What AudioServer.get_mix_rate answers.
    double mix_rate = 44100.0;

    // The fake `function` (named as in Call) throws std::runtime_error
    // ("the engine failed") once it has noted the call, before its work:
    // an engine function that fails. Never a destructor, which the library
    // calls from its own.
    Engine& fail(std::string_view function);
    // Runs `action` inside the fake `function`, after its work and before
    // it returns, every time it is called, on the calling thread. The
    // action may call into the library, start threads, or throw (the
    // function failing once its work is done).
    void on_call(std::string_view function, std::function<void()> action);
    // Forgets both.
    void clear_hooks();

    // --------------------------------------------------- engine-side values
    // Argument values the engine owns; the library may only read them.
    Variant nil();
    Variant boolean(bool value);
    Variant integer(std::int64_t value);
    Variant real(double value);
    Variant string(std::string_view text);
    // A StringName variant.
    Variant string_name(std::string_view text);
    // A value of any type: 0, false, empty, or an engine Object.
    Variant of_type(GDExtensionVariantType type);
    // A String the engine passes to a typed call.
    String string_argument(std::string_view text);
    // A PackedStringArray or PackedByteArray variant, an Array variant of
    // Strings (which the engine converts to either packed array: to bytes
    // of none), and the arrays a typed call is passed.
    Variant strings(const std::vector<std::string>& texts);
    Variant bytes(const std::vector<std::uint8_t>& data);
    Variant array(const std::vector<std::string>& texts);
    PackedArray strings_argument(const std::vector<std::string>& texts);
    PackedArray bytes_argument(const std::vector<std::uint8_t>& data);

    // ------------------------------------------------- the registered class
    std::vector<ClassRegistration> classes() const;
    std::vector<MethodRegistration> methods() const;
    std::vector<Unregistration> unregistrations() const;
    std::vector<PropertyRegistration> properties() const;
    std::vector<ConstantRegistration> constants() const;
    // The class reference XML the library loaded into the editor's help.
    std::vector<std::string> class_references() const;

    // A new instance of the class registered first (or of the class
    // named), made as ClassDB makes it (its create_instance_func); the
    // object it returned.
    GDExtensionObjectPtr create();
    GDExtensionObjectPtr create(std::string_view class_name);
    // What object_set_instance tied to an object: the instance and the
    // class named; null and empty when nothing.
    GDExtensionClassInstancePtr instance_of(GDExtensionObjectPtr object) const;
    std::string instance_class_of(GDExtensionObjectPtr object) const;
    // The class the library asked classdb_construct_object for.
    std::string class_of(GDExtensionObjectPtr object) const;
    // The engine frees the object: its class's free_instance_func gets the
    // instance back.
    void free(GDExtensionObjectPtr object);
    // A notification to the object's instance (its class's
    // notification_func).
    void notify(GDExtensionObjectPtr object, std::int32_t what);

    // RefCounted objects (the library's AudioStream and AudioStreamPlayback
    // objects) count their references as the engine's do: a new one counts
    // 1, and the first Ref or Variant that takes it (init_ref) takes that
    // count over; each later one adds one. A holder of the engine's lets
    // go of its reference here; the last one frees the object.
    void unreference(GDExtensionObjectPtr object);
    std::int64_t references(GDExtensionObjectPtr object) const;
    // Freed (by free, object_destroy or its last reference).
    bool freed(GDExtensionObjectPtr object) const;
    // What an AudioStreamWAV's setters were given.
    Wav wav_of(GDExtensionObjectPtr object) const;

    // Calls a registered method (the one registered last under `method`)
    // through its call_func, as Object.call does: the result a Nil the
    // engine made, the error set to OK first. The arguments must come back
    // unchanged.
    CallOutcome call(std::string_view method, GDExtensionClassInstancePtr instance,
                     std::vector<Variant> arguments = {});
    CallOutcome call_raw(std::string_view method, GDExtensionClassInstancePtr instance,
                         const GDExtensionConstVariantPtr* arguments, GDExtensionInt count);
    // Calls it through its ptrcall_func, as a typed GDScript call does: a
    // method with a return value gets a PackedVector2Array the engine made
    // (one marker frame in it), the others a null result.
    Outcome ptrcall(std::string_view method, GDExtensionClassInstancePtr instance,
                    std::vector<PtrArgument> arguments = {});
    // A typed call of a method that returns an int or a float (`type`):
    // the 8 bytes it wrote; or a bool: the byte it wrote, the other seven
    // of the slot left as they were.
    PtrArgument ptrcall_number(std::string_view method, GDExtensionClassInstancePtr instance,
                               std::vector<PtrArgument> arguments, GDExtensionVariantType type);
    // A typed call of a method that returns an object (a Ref<T>): the slot
    // is the engine's Ref, null at first; the object the library put in it
    // (null when none), whose reference the caller now holds.
    GDExtensionObjectPtr ptrcall_object(std::string_view method, GDExtensionClassInstancePtr instance,
                                        std::vector<PtrArgument> arguments = {});
    // A typed call of a method that returns a String or a
    // PackedStringArray: the slot holds an empty one the engine made; what
    // the library left there (text, strings), read as the engine reads it.
    Outcome ptrcall_text(std::string_view method, GDExtensionClassInstancePtr instance,
                         std::vector<PtrArgument> arguments = {});
    Outcome ptrcall_strings(std::string_view method, GDExtensionClassInstancePtr instance,
                            std::vector<PtrArgument> arguments = {});

    // ------------------------------------------------------------ virtuals
    // The engine's lookup of a virtual method of a registered class (its
    // get_virtual_func), by name. The engine interns its StringNames: the
    // name handed over holds the same bytes as every live StringName of
    // that text, the library's own among them.
    GDExtensionClassCallVirtual virtual_of(std::string_view class_name, std::string_view name);
    // The virtual called as the engine calls one: each argument in a slot
    // 8 bytes wide (a float as a double, an int as 64 bits), the result
    // too. Null when the class has no such virtual.
    void call_virtual(std::string_view class_name, std::string_view name, GDExtensionClassInstancePtr instance,
                      std::vector<const void*> arguments, void* result);
    // AudioStream.instantiate_playback on an instance of the stream class
    // `class_name`: the object the library put in the engine's Ref (null
    // when none); the Ref's reference is the engine's now.
    GDExtensionObjectPtr instantiate_playback(std::string_view class_name, GDExtensionClassInstancePtr stream);

    // ---------------------------------------------------------- records
    std::vector<ErrorLine> errors() const;
    // Each call of the utility function print: its arguments' text joined.
    std::vector<std::string> prints() const;
    std::vector<Call> calls() const;
    std::vector<std::string> call_names() const;
    std::size_t count(std::string_view function) const;
    // Forgets the records above (not the values, registrations or
    // violations).
    void clear_log();

    // Misuse so far: a value used after its end or never made, destroyed
    // twice, or destroyed by the library though the engine owns it; a
    // result overwritten without being destroyed; a lookup the stand-in
    // does not model; an object freed twice.
    std::vector<std::string> violations() const;
    // Everything wrong: the violations, every value the library made and
    // still holds, every object it constructed and neither destroyed nor
    // handed to the engine, and every RefCounted with an instance of ours
    // never freed. Empty when all is well.
    std::vector<std::string> problems() const;
    std::size_t live_library_values() const;

    // For the fakes (fakes.cpp).
    struct Fakes;
    static Engine& active();

private:
    enum class Kind { String, StringName, Array, Variant, Bytes, Strings };
    enum class Owner {
        Engine,   // an argument: the library may only read it
        Library,  // made by the library: it destroys it, or hands it over as a result
        Slot,     // the result the engine gave: the library may destroy it and write another
    };
    struct Record {
        Kind kind = Kind::String;
        Owner owner = Owner::Library;
        GDExtensionVariantType type = GDEXTENSION_VARIANT_TYPE_NIL;  // of a variant
        std::string text;                                     // of a string, name, String variant
        std::shared_ptr<std::vector<Vector2>> frames;         // of an array, array variant
        std::uint64_t payload = 0;                            // bool, int, float bits, Object* of a variant
        std::shared_ptr<std::vector<std::uint8_t>> bytes{};   // of a PackedByteArray, its variant
        // Of a PackedStringArray, its variant, an Array variant: its
        // elements, each a String the engine owns (ended with the last
        // value that shares them).
        std::shared_ptr<std::vector<String>> strings{};
    };
    struct FakeObject {
        std::string class_name;
        GDExtensionClassInstancePtr instance = nullptr;
        std::string instance_class;
        bool destroyed = false;
        bool handed_over = false;  // returned by create_instance: the engine's now
        // A RefCounted's count, and whether a first Ref or Variant has
        // taken the count it was made with over.
        bool refcounted = false;
        std::int64_t references = 1;
        bool first_reference_taken = false;
        Wav wav{};  // of an AudioStreamWAV
    };

    static const char* kind_name(Kind kind);
    void note_locked(std::string function, std::int64_t value = 0, std::string text = {});
    void violation_locked(std::string text);
    std::uint64_t make_locked(void* at, Record record);
    // The live record of the value at `at`, or null after noting why not.
    Record* live_locked(const void* at, Kind kind, const char* function);
    // Ends the value at `at` for the library; false after noting why not.
    bool end_locked(const void* at, Kind kind, const char* function);
    // Copies on write: the frames of `record` its own before a change.
    static void own_frames(Record& record);
    // Elements of a PackedStringArray: new Strings of the texts, and the
    // texts of elements.
    std::shared_ptr<std::vector<String>> elements_locked(const std::vector<std::string>& texts);
    std::vector<std::string> texts_locked(const std::shared_ptr<std::vector<String>>& elements);
    // Erases a record, and its elements where it held them last.
    void erase_locked(std::uint64_t id);
    // A value the engine owns (an argument it passes) of `record`, its
    // elements new Strings of `texts` where given.
    template <class Value>
    Value engine_value(Record record, const std::vector<std::string>* texts = nullptr);
    Outcome ptrcall_slot(std::string_view method, GDExtensionClassInstancePtr instance,
                         std::vector<PtrArgument> arguments, Kind kind);
    std::string text_of_locked(GDExtensionConstStringNamePtr name, const char* function);
    // The bytes of the engine's StringName of `text`: those of a live one
    // of that text, or a new one the engine owns (`made` then true).
    std::uint64_t interned_locked(std::string_view text, bool& made);
    Property property_locked(const GDExtensionPropertyInfo& info, const char* function);
    FakeObject* object_locked(const void* object, const char* function);
    // A Ref's or Variant's reference to the object (the engine's
    // RefCounted::init_ref), when it is a RefCounted.
    static void init_ref_locked(FakeObject& object);
    // The object a Variant record holds a reference to: a RefCounted's,
    // else null.
    GDExtensionObjectPtr referenced_by_locked(const Record& record);
    // The method `name` of the class whose instance `instance` is (two
    // classes may each have a method of one name): a live object's, else
    // that of the freed object that held it last; or of the class that
    // registered one last when no object ever held that instance.
    MethodRegistration method(std::string_view name, GDExtensionClassInstancePtr instance) const;
    std::optional<ClassRegistration> class_named(std::string_view name) const;
    Outcome receive(const void* slot, Kind kind, std::uint64_t slot_id);
    void run_hooks(std::string_view function);
    bool builtin_removed_locked(Builtin builtin) const;
    static std::uint64_t id_at(const void* at);

    mutable std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, Record> values_;
    std::deque<FakeObject> objects_;

    std::set<std::string, std::less<>> removed_functions_;
    std::set<Builtin> removed_builtins_;
    std::set<std::string, std::less<>> removed_binds_;
    std::map<std::string, std::function<void()>, std::less<>> hooks_;
    std::set<std::string, std::less<>> failing_;

    std::vector<ErrorLine> errors_;
    std::vector<std::string> prints_;
    std::vector<Call> calls_;
    std::vector<ClassRegistration> classes_;
    std::vector<MethodRegistration> methods_;
    std::vector<Unregistration> unregistrations_;
    std::vector<PropertyRegistration> properties_;
    // Each class's group of the properties registered from now on.
    std::vector<std::pair<std::string, std::string>> groups_;
    std::vector<ConstantRegistration> constants_;
    std::vector<std::string> class_references_;
    std::vector<std::string> violations_;

    char library_token_ = 0;
    // The AudioServer singleton and the method bind of its get_mix_rate.
    FakeObject* audio_server_ = nullptr;
    char get_mix_rate_bind_ = 0;
    // The method binds of AudioStreamWAV's setters: set_format, set_stereo,
    // set_mix_rate, set_data.
    std::array<char, 4> wav_binds_{};
};

}  // namespace osc::standin4
