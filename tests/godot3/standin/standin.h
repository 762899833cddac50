// The stand-in engine: what the library sees of Godot 3 through its
// function tables, with every call recorded and every engine value the
// library makes accounted for. One Engine is active at a time; the fakes in
// the tables report to it.
//
//   osc::standin::Engine engine;
//   osc::standin::Tables tables{Layout::godot_3_2_3().remove("...")};
//   auto options = engine.init_options(tables);
//   library.init(&options);
//   ... expectations on engine.errors(), engine.loading_errors(), ...
//   EXPECT_THAT(engine.problems(), IsEmpty());
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout.h"
#include "stderr_capture.h"

namespace osc::standin {

// One godot_print_error line.
struct ErrorLine {
    std::string description;
    std::string function;
    std::string file;
    int line = 0;
    // Bytes written to standard error before the line was sent, when
    // standard error is a file (see StderrCapture); -1 otherwise.
    long stderr_offset = -1;
};

struct LoadingError {
    const void* library = nullptr;
    std::string what;
};

struct VersionMismatch {
    const void* library = nullptr;
    std::string what;
    Version want{};
    Version have{};
};

struct MethodLookup {
    std::string class_name;
    std::string method;
};

// One godot_method_bind_ptrcall.
struct PtrCall {
    const void* bind = nullptr;
    const void* object = nullptr;
    std::string argument;  // the text of the string argument
};

struct ClassRegistration {
    void* handle = nullptr;
    std::string name;
    std::string base;
    godot_instance_create_func create{};
    godot_instance_destroy_func destroy{};
};

struct TypeTag {
    void* handle = nullptr;
    std::string class_name;
    const void* tag = nullptr;
};

struct MethodRegistration {
    void* handle = nullptr;
    std::string class_name;
    std::string name;
    godot_method_attributes attributes{};
    godot_instance_method method{};
};

// One argument as godot_nativescript_set_method_argument_information saw it.
struct Argument {
    std::string name;
    int type = -1;
    int hint = -1;
    std::string hint_string;
};

struct ArgumentInformation {
    void* handle = nullptr;
    std::string class_name;
    std::string method;
    std::vector<Argument> arguments;
};

// One call of a stand-in function: its engine name, and the stand-in's id
// of the value it was about (for godot_pool_vector2_array_resize, the size
// asked for; 0 when none).
struct Call {
    std::string function;
    std::uint64_t value = 0;
};

// An engine object, as far as Object.is_class can tell.
struct FakeObject {
    std::string class_name;
};

// What the engine got back from a method call, read before it destroyed it.
struct Outcome {
    int type = -1;            // the value's type code
    bool all_zero = false;    // every byte 0: nothing the engine made
    std::vector<godot_vector2> frames;  // type 24: the array's contents

    bool is_nil() const { return type == 0; }
};

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---------------------------------------------------------------- load
    // Options as the engine hands them to godot_gdnative_init: both report
    // functions set, gd_native_library = library_object(), api_struct the
    // tables' core head, active_library_path an engine string.
    godot_gdnative_init_options init_options(const Tables& tables);
    const void* library_object() const { return &library_object_; }
    // The opaque handle given to godot_nativescript_init.
    void* handle() { return &handle_; }
    // The bind godot_method_bind_get_method returns for Object.is_class.
    const void* is_class_bind() const { return &is_class_bind_; }

    // ------------------------------------------------------------- objects
    // A new engine object of `class_name` (Node, Node2D, Spatial, Object,
    // Reference, Resource are known); the address stays valid.
    godot_object* object(std::string_view class_name);

    // --------------------------------------------------- engine-side values
    // Argument values the engine owns; the library may only read them.
    godot_variant nil();
    godot_variant integer(std::int64_t value);
    godot_variant real(double value);
    // A value of any type code (0..26); 2 and 3 hold 0, 24 an empty array.
    godot_variant of_type(int code);

    // -------------------------------------------- the registered class
    std::vector<ClassRegistration> classes() const;
    std::vector<TypeTag> type_tags() const;
    std::vector<MethodRegistration> methods() const;
    std::vector<ArgumentInformation> argument_information() const;
    // The method registered last under `name`; throws if none.
    godot_instance_method method(std::string_view name) const;
    // The registered constructor and destructor (the last registration).
    void* construct(godot_object* owner);
    void destroy(godot_object* owner, void* user_data);
    // Calls a registered method as the engine does, checks that the
    // arguments come back unchanged, then receives the result.
    Outcome call(std::string_view name, godot_object* owner, void* user_data,
                 std::vector<godot_variant> arguments = {});
    Outcome call_raw(std::string_view name, godot_object* owner, void* user_data, int argc,
                     godot_variant** argv);
    // Reads a returned value and destroys it, as the engine does.
    Outcome receive(const godot_variant& value);

    // ---------------------------------------------------------- records
    std::vector<ErrorLine> errors() const;
    std::vector<std::string> prints() const;
    std::vector<LoadingError> loading_errors() const;
    std::vector<VersionMismatch> mismatches() const;
    std::vector<MethodLookup> lookups() const;
    std::vector<PtrCall> ptrcalls() const;
    std::vector<Call> calls() const;
    // Names of the calls, in order.
    std::vector<std::string> call_names() const;
    std::size_t count(std::string_view function) const;
    // Forgets the records above (not the values, traps or violations).
    void clear_log();

    // Everything wrong so far: traps that fired, misuse of values (a value
    // used after its end, destroyed twice, or destroyed by the library
    // without being its own), and values the library still holds. Empty
    // when all is well.
    std::vector<std::string> problems() const;
    std::size_t live_library_values() const;

    // -------------------------------------------------------- switches
    // godot_pool_vector2_array_resize grows an array only half as far as
    // asked (storage the engine could not get), and never to nothing.
    bool short_arrays = false;
    // godot_pool_vector2_array_write_access_ptr gives null.
    bool null_write_pointer = false;
    // What godot_method_bind_ptrcall writes to its result byte for
    // Object.is_class: the class check's answer when unset; nothing at all
    // when `is_class_writes` is false.
    std::optional<std::uint8_t> is_class_result_byte;
    bool is_class_writes = true;

    // Runs `action` inside the fake `function` (after its work, before it
    // returns), every time it is called, on the calling thread. The action
    // may call into the library and start threads. It must not throw:
    // libosc.so carries its own C++ runtime, and an exception of ours
    // cannot unwind through its frames.
    void on_call(std::string_view function, std::function<void()> action);
    void clear_hooks();

    // For the fakes and traps (fakes.cpp, traps.cpp).
    struct Fakes;
    static Engine& active();
    void trap_fired(const char* name);

private:
    enum class Owner { Engine, Library, Returned };
    struct StringRecord {
        std::string text;
        Owner owner;
    };
    struct ArrayRecord {
        std::shared_ptr<std::vector<godot_vector2>> data;
        Owner owner;
    };
    struct VariantRecord {
        int type;
        Owner owner;
        std::uint64_t array;  // type 24: the array handle the value holds
    };
    struct AccessRecord {
        std::uint64_t array;
    };

    std::uint64_t next_id_locked() { return next_id_++; }
    void note_locked(const char* function, std::uint64_t value = 0);
    void violation_locked(std::string text);
    godot_variant make_variant_locked(int type, Owner owner, std::uint64_t payload,
                                      std::uint64_t array);
    void end_variant_locked(std::uint64_t id);
    void run_hooks(std::string_view function);
    Outcome receive_locked(const godot_variant& value);
    bool is_known_object_locked(const void* object) const;

    mutable std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, StringRecord> strings_;
    std::map<std::uint64_t, ArrayRecord> arrays_;
    std::map<std::uint64_t, VariantRecord> variants_;
    std::map<std::uint64_t, AccessRecord> accesses_;

    std::vector<ErrorLine> errors_;
    std::vector<std::string> prints_;
    std::vector<LoadingError> loading_errors_;
    std::vector<VersionMismatch> mismatches_;
    std::vector<MethodLookup> lookups_;
    std::vector<PtrCall> ptrcalls_;
    std::vector<Call> calls_;
    std::vector<ClassRegistration> classes_;
    std::vector<TypeTag> type_tags_;
    std::vector<MethodRegistration> methods_;
    std::vector<ArgumentInformation> argument_information_;
    std::vector<std::string> traps_;
    std::vector<std::string> violations_;
    std::map<std::string, std::function<void()>, std::less<>> hooks_;

    std::deque<FakeObject> objects_;
    FakeObject library_object_{"GDNativeLibrary"};
    char handle_ = 0;
    char is_class_bind_ = 0;
    godot_string library_path_{};
};

}  // namespace osc::standin
