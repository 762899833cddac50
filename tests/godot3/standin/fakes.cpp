// The stand-in's working fakes of the engine functions the library calls,
// and the bookkeeping behind them.
//
// Every engine value carries an id that is never reused: a string or an
// array is 8 bytes holding its id, a variant is {i32 type; u32 unused; u64
// id; u64 payload}. A value whose id is not live is reported when used, so a
// value used after its end or destroyed twice cannot go unnoticed.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform.h"
#include "standin.h"
#include "traps.h"

namespace osc::standin {
namespace {

// The engine functions take no engine argument, so the fakes find their bookkeeping through this
// pointer.
std::atomic<Engine*> active_engine{nullptr};

// The payload holds the bits of an integer or a real, the id of the array reference for type 24,
// and 0 for the other types. The type is also kept in the engine's own records, so an overwritten
// one can be noticed.
struct VariantBits {
    std::int32_t type;
    std::uint32_t unused;
    std::uint64_t id;
    std::uint64_t payload;
};
// Whole values are copied between the two types by size, so a difference would read or write past
// the end of one of them.
static_assert(sizeof(VariantBits) == sizeof(godot_variant));

// Copying the bytes avoids reading an opaque engine type through a pointer to another type.
VariantBits bits_of(const godot_variant* value) {
    VariantBits bits;
    std::memcpy(&bits, value, sizeof bits);
    return bits;
}

// Takes a string or a pool array, whose 8 bytes are nothing but the id. A write access goes
// through access_id instead, as there the pointer itself is the id.
std::uint64_t id_of(const void* value8) {
    std::uint64_t id;
    std::memcpy(&id, value8, sizeof id);
    return id;
}

void set_id(void* value8, std::uint64_t id) { std::memcpy(value8, &id, sizeof id); }

// The handle is an id dressed as a pointer, not an address. It may be passed back to the fakes but
// must not be dereferenced.
godot_pool_vector2_array_write_access* access_pointer(std::uint64_t id) {
    return reinterpret_cast<godot_pool_vector2_array_write_access*>(
        static_cast<std::uintptr_t>(id));
}

std::uint64_t access_id(const godot_pool_vector2_array_write_access* access) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(access));
}

// A frame the library never wrote shows up as this NaN.
const godot_vector2 unwritten_frame = [] {
    // The bit pattern is copied, since converting the number would give an ordinary float instead
    // of a NaN.
    const std::uint32_t pattern = 0x7fc0dead;
    float nan;
    std::memcpy(&nan, &pattern, sizeof nan);
    return godot_vector2{nan, nan};
}();

// The classes Object.is_class knows, each with its base.
const std::map<std::string, std::string, std::less<>> class_bases = {
    {"Object", ""},          {"Node", "Object"},         {"Node2D", "Node"},
    {"Spatial", "Node"},     {"Reference", "Object"},    {"Resource", "Reference"},
    {"GDNativeLibrary", "Resource"},
};

// Climbs from the object's class to its bases until the wanted name or the empty base of Object. A
// Node2D asked for "Node" matches at the second step; a Node asked for "Node2D" passes Object and
// ends false. A class missing from the table counts as no match.
bool is_class(std::string_view object_class, std::string_view wanted) {
    for (std::string_view c = object_class; !c.empty();) {
        if (c == wanted) return true;
        const auto it = class_bases.find(c);
        if (it == class_bases.end()) return false;
        c = it->second;
    }
    return false;
}

// Lets a null text be recorded like any other, so the log entry is kept and a test can see the
// null.
std::string text_or_null(const char* text) { return text ? std::string(text) : "(null)"; }

}  // namespace

// --------------------------------------------------------------- the fakes

struct Engine::Fakes {
    // Looks up a live value of `map` by id; reports a violation if none.
    template <class Map>
    static typename Map::mapped_type* live(Engine& e, Map& map, std::uint64_t id,
                                           const char* function, const char* kind) {
        // The caller must hold the engine's lock, and may use the returned pointer only while it
        // does and until the entry is erased. Some callers ignore the result and want just the
        // report.
        const auto it = map.find(id);
        if (it != map.end()) return &it->second;
        e.violation_locked(std::string(function) + " on a " + kind + " that is not live (id " +
                           std::to_string(id) + ")");
        return nullptr;
    }

    // The godot_ fakes share one shape: find the active engine, then under its lock log the call,
    // check the ids and act, and at the end run the hook with the lock released. The inner braces
    // matter: the hook takes the same mutex, which is not recursive, so running it inside them
    // would deadlock.
    static void pool_vector2_array_new(godot_pool_vector2_array* dest) {
        Engine& e = active();
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            const std::uint64_t id = e.next_id_locked();
            // The frames sit behind a shared pointer because a variant made from this array gets a
            // reference to the same ones. Owned by the library, the entry counts as a leak until
            // it is destroyed.
            e.arrays_[id] = {std::make_shared<std::vector<godot_vector2>>(), Owner::Library};
            e.note_locked("godot_pool_vector2_array_new", id);
            set_id(dest, id);
        }
        e.run_hooks("godot_pool_vector2_array_new");
    }

    static void pool_vector2_array_append(godot_pool_vector2_array* self, const godot_vector2* frame) {
        Engine& e = active();
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            const std::uint64_t id = id_of(self);
            e.note_locked("godot_pool_vector2_array_append", id);
            if (auto* array = live(e, e.arrays_, id, "godot_pool_vector2_array_append", "array")) {
                // The frames are shared, so the new one is seen through other references too. The
                // vector may move as it grows, which ends pointers handed out earlier by a write
                // access.
                array->data->push_back(*frame);
            }
        }
        e.run_hooks("godot_pool_vector2_array_append");
    }

    static void pool_vector2_array_resize(godot_pool_vector2_array* self, const godot_int size) {
        Engine& e = active();
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            const std::uint64_t id = id_of(self);
            // Logs the requested size and not the id, unlike the other array fakes, so a test can
            // check what the library asked for.
            e.note_locked("godot_pool_vector2_array_resize", static_cast<std::uint64_t>(size));
            auto* array = live(e, e.arrays_, id, "godot_pool_vector2_array_resize", "array");
            // A negative size is reported and leaves the array as it was. For an array that is not
            // live, the lookup has already made the report.
            if (array != nullptr && size < 0) {
                e.violation_locked("godot_pool_vector2_array_resize to " + std::to_string(size));
            } else if (array != nullptr) {
                auto& frames = *array->data;
                std::size_t wanted = static_cast<std::size_t>(size);
                // Plays an engine that grants less than asked: half of the growth, rounded down,
                // but at least one frame in all. From 0 to 100 gives 50, from 10 to 20 gives 15,
                // and from 0 to 1 still gives 1. Shrinking is not affected.
                if (e.short_arrays && wanted > frames.size()) {
                    wanted = std::max(frames.size() + (wanted - frames.size()) / 2, std::size_t{1});
                }
                // Exactly as large as granted, so a write past the end is a
                // heap overflow the address sanitizer sees.
                std::vector<godot_vector2> resized(wanted, unwritten_frame);
                // Keeps the old frames as far as they fit; the rest stay marked as unwritten.
                std::copy_n(frames.begin(), std::min(wanted, frames.size()), resized.begin());
                // Replaces the buffer inside the shared vector, so other references see the new
                // size, while a data pointer taken before the resize is no longer valid.
                frames = std::move(resized);
            }
        }
        e.run_hooks("godot_pool_vector2_array_resize");
    }

    static godot_pool_vector2_array_write_access* pool_vector2_array_write(
        godot_pool_vector2_array* self) {
        Engine& e = active();
        godot_pool_vector2_array_write_access* result = nullptr;
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            const std::uint64_t id = id_of(self);
            e.note_locked("godot_pool_vector2_array_write", id);
            if (live(e, e.arrays_, id, "godot_pool_vector2_array_write", "array")) {
                const std::uint64_t access = e.next_id_locked();
                // The access remembers the array's id and not its frames, so asking for the
                // pointer later checks that the array is still live. On a dead array no access is
                // opened and the caller gets null.
                e.accesses_[access] = {id};
                result = access_pointer(access);
            }
        }
        e.run_hooks("godot_pool_vector2_array_write");
        return result;
    }

    static godot_int pool_vector2_array_size(const godot_pool_vector2_array* self) {
        Engine& e = active();
        godot_int size = 0;
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            const std::uint64_t id = id_of(self);
            e.note_locked("godot_pool_vector2_array_size", id);
            // A dead array is reported and answers 0, so the caller still gets a defined size.
            if (auto* array = live(e, e.arrays_, id, "godot_pool_vector2_array_size", "array")) {
                size = static_cast<godot_int>(array->data->size());
            }
        }
        e.run_hooks("godot_pool_vector2_array_size");
        return size;
    }

    static void pool_vector2_array_destroy(godot_pool_vector2_array* self) {
        Engine& e = active();
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            const std::uint64_t id = id_of(self);
            e.note_locked("godot_pool_vector2_array_destroy", id);
            if (auto* array = live(e, e.arrays_, id, "godot_pool_vector2_array_destroy", "array")) {
                // Arrays made by the engine, such as the one behind an argument, are not the
                // library's to end. The report leaves the entry live, so later uses of it raise no
                // further reports.
                if (array->owner != Owner::Library) {
                    e.violation_locked("godot_pool_vector2_array_destroy of an array the library "
                                       "does not own");
                } else {
                    // Ends this reference and not necessarily the frames: a variant made from the
                    // array still holds them. A write access left open keeps its entry, and asking
                    // it for its pointer then reports the array.
                    e.arrays_.erase(id);
                }
            }
        }
        e.run_hooks("godot_pool_vector2_array_destroy");
    }

    static godot_vector2* pool_vector2_array_write_access_ptr(
        const godot_pool_vector2_array_write_access* access) {
        Engine& e = active();
        godot_vector2* data = nullptr;
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            const std::uint64_t id = access_id(access);
            e.note_locked("godot_pool_vector2_array_write_access_ptr", id);
            // Both links must hold: the access must be open and its array still live. If either
            // fails, one report is made and the caller gets null.
            if (auto* write = live(e, e.accesses_, id, "godot_pool_vector2_array_write_access_ptr",
                                   "write access")) {
                auto* array = live(e, e.arrays_, write->array,
                                   "godot_pool_vector2_array_write_access_ptr", "array");
                // The null_write_pointer switch gives null without a report, since there the
                // engine is the one that fails and not the library.
                if (array != nullptr && !e.null_write_pointer) data = array->data->data();
            }
        }
        e.run_hooks("godot_pool_vector2_array_write_access_ptr");
        return data;
    }

    static void pool_vector2_array_write_access_destroy(godot_pool_vector2_array_write_access* access) {
        Engine& e = active();
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            const std::uint64_t id = access_id(access);
            e.note_locked("godot_pool_vector2_array_write_access_destroy", id);
            if (live(e, e.accesses_, id, "godot_pool_vector2_array_write_access_destroy",
                     "write access")) {
                // Closes the access alone; the array and its frames stay. A second destroy finds
                // no entry and is reported.
                e.accesses_.erase(id);
            }
        }
        e.run_hooks("godot_pool_vector2_array_write_access_destroy");
    }

    static godot_variant_type variant_get_type(const godot_variant* value) {
        Engine& e = active();
        // The type comes from the caller's bytes, so a value that is not live is reported and yet
        // answers with whatever type it carries.
        const VariantBits bits = bits_of(value);
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            e.note_locked("godot_variant_get_type", bits.id);
            live(e, e.variants_, bits.id, "godot_variant_get_type", "variant");
        }
        e.run_hooks("godot_variant_get_type");
        return static_cast<godot_variant_type>(bits.type);
    }

    // Even a nil gets an id and a live entry. One that is neither destroyed nor returned to the
    // engine is therefore found as a leak, as with values that hold data.
    static void variant_new_nil(godot_variant* dest) {
        Engine& e = active();
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            *dest = e.make_variant_locked(0, Owner::Library, 0, 0);
            e.note_locked("godot_variant_new_nil", bits_of(dest).id);
        }
        e.run_hooks("godot_variant_new_nil");
    }

    static void variant_new_pool_vector2_array(godot_variant* dest,
                                               const godot_pool_vector2_array* source) {
        Engine& e = active();
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            const std::uint64_t id = id_of(source);
            if (auto* array = live(e, e.arrays_, id, "godot_variant_new_pool_vector2_array",
                                   "array")) {
                // The value keeps a reference of its own to the same frames.
                const std::uint64_t reference = e.next_id_locked();
                // The new reference has an id of its own, stored in the variant both as payload
                // and as the array to erase with it. The source stays live, and the library still
                // has to destroy it. A dead source gives a nil instead.
                e.arrays_[reference] = {array->data, Owner::Library};
                *dest = e.make_variant_locked(24, Owner::Library, reference, reference);
            } else {
                *dest = e.make_variant_locked(0, Owner::Library, 0, 0);
            }
            e.note_locked("godot_variant_new_pool_vector2_array", bits_of(dest).id);
        }
        e.run_hooks("godot_variant_new_pool_vector2_array");
    }

    static int64_t variant_as_int(const godot_variant* value) {
        Engine& e = active();
        const VariantBits bits = bits_of(value);
        std::int64_t result = 0;
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            e.note_locked("godot_variant_as_int", bits.id);
            live(e, e.variants_, bits.id, "godot_variant_as_int", "variant");
            // Integers come back bit for bit. Reals lose their fraction, so 2.9 gives 2 and -2.9
            // gives -2, while NaN and the infinities give 0 because the cast is not defined for
            // them. Other types give 0.
            if (bits.type == 2) {
                std::memcpy(&result, &bits.payload, sizeof result);
            } else if (bits.type == 3) {
                double d;
                std::memcpy(&d, &bits.payload, sizeof d);
                result = std::isfinite(d) ? static_cast<std::int64_t>(d) : 0;
            }
        }
        e.run_hooks("godot_variant_as_int");
        return result;
    }

    static double variant_as_real(const godot_variant* value) {
        Engine& e = active();
        const VariantBits bits = bits_of(value);
        double result = 0.0;
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            e.note_locked("godot_variant_as_real", bits.id);
            live(e, e.variants_, bits.id, "godot_variant_as_real", "variant");
            // Reals come back bit for bit, NaN included. Integers are converted and round beyond
            // 2^53, so 2^53 + 1 becomes 2^53. Other types give 0.
            if (bits.type == 3) {
                std::memcpy(&result, &bits.payload, sizeof result);
            } else if (bits.type == 2) {
                std::int64_t i;
                std::memcpy(&i, &bits.payload, sizeof i);
                result = static_cast<double>(i);
            }
        }
        e.run_hooks("godot_variant_as_real");
        return result;
    }

    static void variant_destroy(godot_variant* value) {
        Engine& e = active();
        const VariantBits bits = bits_of(value);
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            e.note_locked("godot_variant_destroy", bits.id);
            if (auto* v = live(e, e.variants_, bits.id, "godot_variant_destroy", "variant")) {
                // Arguments belong to the engine, so destroying one is reported and leaves it
                // live. Ending one of the library's values also ends the array reference it holds.
                // The caller's bytes are not changed, so a second destroy carries the same id and
                // is caught.
                if (v->owner != Owner::Library) {
                    e.violation_locked("godot_variant_destroy of a value the library does not own");
                } else {
                    e.end_variant_locked(bits.id);
                }
            }
        }
        e.run_hooks("godot_variant_destroy");
    }

    static void string_new_copy(godot_string* dest, const godot_string* source) {
        Engine& e = active();
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            const std::uint64_t id = e.next_id_locked();
            std::string text;
            // A copy of a dead string is still a live, empty string. The first mistake is reported
            // here, and using or destroying the copy does not add others.
            if (auto* s = live(e, e.strings_, id_of(source), "godot_string_new_copy", "string")) {
                text = s->text;
            }
            e.strings_[id] = {std::move(text), Owner::Library};
            e.note_locked("godot_string_new_copy", id);
            set_id(dest, id);
        }
        e.run_hooks("godot_string_new_copy");
    }

    static godot_string string_chars_to_utf8_with_len(const char* utf8, godot_int length) {
        Engine& e = active();
        godot_string result;
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            const std::uint64_t id = e.next_id_locked();
            std::string text;
            // A null pointer is refused even with length 0. The result is a live, empty string in
            // either case, so the library can go on and destroy it as usual. The length is taken
            // as given, and a zero byte inside the text is kept.
            if (utf8 == nullptr || length < 0) {
                e.violation_locked("godot_string_chars_to_utf8_with_len with no text");
            } else {
                text.assign(utf8, static_cast<std::size_t>(length));
            }
            e.strings_[id] = {std::move(text), Owner::Library};
            e.note_locked("godot_string_chars_to_utf8_with_len", id);
            set_id(&result, id);
        }
        e.run_hooks("godot_string_chars_to_utf8_with_len");
        return result;
    }

    static void string_destroy(godot_string* self) {
        Engine& e = active();
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            const std::uint64_t id = id_of(self);
            e.note_locked("godot_string_destroy", id);
            if (auto* s = live(e, e.strings_, id, "godot_string_destroy", "string")) {
                // The library path in the init options is such a string: the library may read or
                // copy it but not end it.
                if (s->owner != Owner::Library) {
                    e.violation_locked("godot_string_destroy of a string the library does not own");
                } else {
                    e.strings_.erase(id);
                }
            }
        }
        e.run_hooks("godot_string_destroy");
    }

    static godot_method_bind* method_bind_get_method(const char* class_name, const char* method) {
        Engine& e = active();
        godot_method_bind* bind = nullptr;
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            e.note_locked("godot_method_bind_get_method");
            // Lookups are recorded whether they succeed or not. Object.is_class is the one method
            // that exists here; others return null without a violation, as asking for an unknown
            // method is allowed.
            e.lookups_.push_back({text_or_null(class_name), text_or_null(method)});
            if (e.lookups_.back().class_name == "Object" && e.lookups_.back().method == "is_class") {
                // The bind is the address of an engine member, used as a mark to compare against
                // and not to be read through.
                bind = reinterpret_cast<godot_method_bind*>(&e.is_class_bind_);
            }
        }
        e.run_hooks("godot_method_bind_get_method");
        return bind;
    }

    static void method_bind_ptrcall(godot_method_bind* bind, godot_object* object,
                                    const void** arguments, void* result) {
        Engine& e = active();
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            e.note_locked("godot_method_bind_ptrcall");
            PtrCall call{bind, object, {}};
            const godot_string* name = nullptr;
            // The checks form a chain, so one broken call gives one report, for the first thing
            // wrong. In these cases name stays null and the result is not written.
            if (bind != reinterpret_cast<godot_method_bind*>(&e.is_class_bind_)) {
                e.violation_locked("godot_method_bind_ptrcall with a bind the engine never gave");
            } else if (arguments == nullptr || arguments[0] == nullptr || result == nullptr) {
                e.violation_locked("godot_method_bind_ptrcall without its argument or result");
            } else {
                name = static_cast<const godot_string*>(arguments[0]);
            }
            if (name != nullptr) {
                if (auto* s = live(e, e.strings_, id_of(name), "godot_method_bind_ptrcall", "string")) {
                    call.argument = s->text;
                }
                bool answer = false;
                // The object is looked up by address before it is read, so a bad pointer is
                // reported without being followed. The answer then stays false, and the result may
                // still be written below.
                if (e.is_known_object_locked(object)) {
                    answer = is_class(static_cast<const FakeObject*>(object)->class_name, call.argument);
                } else {
                    e.violation_locked("godot_method_bind_ptrcall on something that is no object");
                }
                // Tests can bend the answer in two ways: leave the caller's byte untouched, or
                // write a chosen byte, which may be something other than 0 or 1. Just one byte is
                // written, the size of the engine's bool.
                if (e.is_class_writes) {
                    const std::uint8_t byte =
                        e.is_class_result_byte ? *e.is_class_result_byte : std::uint8_t{answer};
                    std::memcpy(result, &byte, 1);
                }
            }
            // The call is recorded even when it was refused, with an empty argument if no text
            // could be read.
            e.ptrcalls_.push_back(std::move(call));
        }
        e.run_hooks("godot_method_bind_ptrcall");
    }

    static void print_error(const char* description, const char* function, const char* file, int line) {
        Engine& e = active();
        // Taken on entry, before waiting for the lock, so it tells how much had reached standard
        // error when the library made its report. The sweep uses it to check that a panic's text
        // came first.
        const long offset = platform::position(2);
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            e.note_locked("godot_print_error");
            // However many texts are null, this makes one violation. The line is recorded all the
            // same, with "(null)" in their place.
            if (description == nullptr || function == nullptr || file == nullptr) {
                e.violation_locked("godot_print_error with a null text");
            }
            e.errors_.push_back(
                {text_or_null(description), text_or_null(function), text_or_null(file), line, offset});
        }
        e.run_hooks("godot_print_error");
    }

    static void print(const godot_string* message) {
        Engine& e = active();
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            const std::uint64_t id = id_of(message);
            e.note_locked("godot_print", id);
            // The text is copied, since the library may destroy its string right after the call. A
            // dead string is reported and adds nothing to the prints.
            if (auto* s = live(e, e.strings_, id, "godot_print", "string")) {
                e.prints_.push_back(s->text);
            }
        }
        e.run_hooks("godot_print");
    }

    static void register_class(void* handle, const char* name, const char* base,
                               godot_instance_create_func create, godot_instance_destroy_func destroy) {
        Engine& e = active();
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            e.note_locked("godot_nativescript_register_class");
            // Repeated registrations are kept as separate entries; construct and destroy use the
            // newest.
            e.classes_.push_back({handle, text_or_null(name), text_or_null(base), create, destroy});
        }
        e.run_hooks("godot_nativescript_register_class");
    }

    static void register_method(void* handle, const char* class_name, const char* name,
                                godot_method_attributes attributes, godot_instance_method method) {
        Engine& e = active();
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            e.note_locked("godot_nativescript_register_method");
            // An entry is added even for a name already present, so a test can count
            // registrations, while method() finds the newest.
            e.methods_.push_back(
                {handle, text_or_null(class_name), text_or_null(name), attributes, method});
        }
        e.run_hooks("godot_nativescript_register_method");
    }

    static void set_method_argument_information(void* handle, const char* class_name,
                                                const char* method, int count,
                                                const godot_method_arg* arguments) {
        Engine& e = active();
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            e.note_locked("godot_nativescript_set_method_argument_information");
            ArgumentInformation info{handle, text_or_null(class_name), text_or_null(method), {}};
            // A negative count or a missing array is reported and then treated as no arguments, so
            // the loop does not read through a bad pointer and the registration is still recorded.
            // A null array with count 0 is fine.
            if (count < 0 || (count > 0 && arguments == nullptr)) {
                e.violation_locked("godot_nativescript_set_method_argument_information without "
                                   "its arguments");
                count = 0;
            }
            for (int i = 0; i < count; ++i) {
                const godot_method_arg& a = arguments[i];
                Argument argument{{}, a.type, a.hint, {}};
                const char* f = "godot_nativescript_set_method_argument_information";
                // Both strings of an argument must be live at this moment. Their texts are copied,
                // so the library can destroy them after the call without changing the record.
                if (auto* name = live(e, e.strings_, id_of(&a.name), f, "string")) {
                    argument.name = name->text;
                }
                if (auto* hint = live(e, e.strings_, id_of(&a.hint_string), f, "string")) {
                    argument.hint_string = hint->text;
                }
                info.arguments.push_back(std::move(argument));
            }
            e.argument_information_.push_back(std::move(info));
        }
        e.run_hooks("godot_nativescript_set_method_argument_information");
    }

    static void set_type_tag(void* handle, const char* name, const void* tag) {
        Engine& e = active();
        {
            const std::lock_guard<std::mutex> lock(e.mutex_);
            e.note_locked("godot_nativescript_set_type_tag");
            // The tag is kept as a bare pointer to compare with, and is not read.
            e.type_tags_.push_back({handle, text_or_null(name), tag});
        }
        e.run_hooks("godot_nativescript_set_type_tag");
    }

    // The load-report functions of the init options.
    static void report_loading_error(const godot_object* library, const char* what) {
        // The two load reports log the call like the fakes above but run no hook.
        Engine& e = active();
        const std::lock_guard<std::mutex> lock(e.mutex_);
        e.note_locked("report_loading_error");
        e.loading_errors_.push_back({library, text_or_null(what)});
    }

    static void report_version_mismatch(const godot_object* library, const char* what,
                                        godot_gdnative_api_version want,
                                        godot_gdnative_api_version have) {
        Engine& e = active();
        const std::lock_guard<std::mutex> lock(e.mutex_);
        e.note_locked("report_version_mismatch");
        e.mismatches_.push_back({library, text_or_null(what), want, have});
    }
};

namespace {

// Every entry of EngineFunctions: a trap, then the fakes over their slots.
// Assigning to the typed members checks each fake against its signature.
const gdnative::EngineFunctions default_functions = [] {
    // The struct is filled as a plain row of pointers, one slot for each function index, so it
    // must hold nothing else and keep the order of the indices. The traps go in first; a slot that
    // gets no fake below keeps its trap, and a call of it is recorded as a problem.
    gdnative::EngineFunctions f;
    for (std::size_t i = 0; i < gdnative::engine_function_count; ++i) {
        void* trap = trap_address(i);
        std::memcpy(reinterpret_cast<unsigned char*>(&f) + i * sizeof(void*), &trap, sizeof trap);
    }
    using F = Engine::Fakes;
    f.godot_pool_vector2_array_new = &F::pool_vector2_array_new;
    // This slot has an untyped function type, so a plain assignment would check nothing. The inner
    // cast makes the compiler compare the fake with the real signature before the outer one drops
    // it.
    f.godot_pool_vector2_array_append = reinterpret_cast<godot_opaque_function>(
        static_cast<godot_pool_vector2_array_append_function>(&F::pool_vector2_array_append));
    f.godot_pool_vector2_array_resize = &F::pool_vector2_array_resize;
    f.godot_pool_vector2_array_write = &F::pool_vector2_array_write;
    f.godot_pool_vector2_array_size = &F::pool_vector2_array_size;
    f.godot_pool_vector2_array_destroy = &F::pool_vector2_array_destroy;
    f.godot_pool_vector2_array_write_access_ptr = &F::pool_vector2_array_write_access_ptr;
    f.godot_pool_vector2_array_write_access_destroy = &F::pool_vector2_array_write_access_destroy;
    f.godot_variant_get_type = &F::variant_get_type;
    f.godot_variant_new_nil = &F::variant_new_nil;
    f.godot_variant_new_pool_vector2_array = &F::variant_new_pool_vector2_array;
    f.godot_variant_as_int = &F::variant_as_int;
    f.godot_variant_as_real = &F::variant_as_real;
    f.godot_variant_destroy = &F::variant_destroy;
    f.godot_string_new_copy = &F::string_new_copy;
    f.godot_string_chars_to_utf8_with_len = &F::string_chars_to_utf8_with_len;
    f.godot_string_destroy = &F::string_destroy;
    f.godot_method_bind_get_method = &F::method_bind_get_method;
    f.godot_method_bind_ptrcall = &F::method_bind_ptrcall;
    f.godot_print_error = &F::print_error;
    f.godot_print = &F::print;
    f.godot_nativescript_register_class = &F::register_class;
    f.godot_nativescript_register_method = &F::register_method;
    f.godot_nativescript_set_type_tag = &F::set_type_tag;
    f.godot_nativescript_set_method_argument_information = &F::set_method_argument_information;
    return f;
}();

}  // namespace

// Gives the fake or the trap for one slot. The table is filled during static initialisation, so a
// static initialiser in another file must not rely on it.
void* default_entry(std::size_t index) {
    if (index >= gdnative::engine_function_count) throw std::out_of_range("no such entry");
    void* entry;
    std::memcpy(&entry, reinterpret_cast<const unsigned char*>(&default_functions) + index * sizeof entry,
                sizeof entry);
    return entry;
}

// ------------------------------------------------------------------ Engine

Engine::Engine() {
    // Claims the single active slot in one step. A second engine throws here, and as its
    // constructor has not finished, its destructor does not run, so the first engine stays active.
    Engine* expected = nullptr;
    if (!active_engine.compare_exchange_strong(expected, this)) {
        throw std::logic_error("only one stand-in engine may be active");
    }
    const std::uint64_t id = next_id_++;
    // Owned by the engine, so it is not counted among the library's leaks, and an attempt by the
    // library to destroy it is reported.
    strings_[id] = {"res://addons/osc/bin/x11/libosc.so", Owner::Engine};
    set_id(&library_path_, id);
}

// From here on an engine call by the library aborts the program, so the library has to be done
// before. Scenario ensures this by declaring its engine first, which makes it the last member
// destroyed.
Engine::~Engine() { active_engine.store(nullptr); }

Engine& Engine::active() {
    Engine* engine = active_engine.load();
    if (engine == nullptr) {
        // With no engine there is nowhere to record a violation, so the message goes straight to
        // standard error and the program ends.
        std::fputs("stand-in engine: the library called the engine while none was active\n", stderr);
        std::abort();
    }
    return *engine;
}

// Called for a slot without a fake. The name goes to the call log and to a list of its own, which
// clear_log leaves alone, so problems() still shows it later.
void Engine::trap_fired(const char* name) {
    const std::lock_guard<std::mutex> lock(mutex_);
    note_locked(name);
    traps_.emplace_back(name);
}

// The options point into this engine and into the given tables instead of holding copies, so both
// must outlive them.
godot_gdnative_init_options Engine::init_options(const Tables& tables) {
    godot_gdnative_init_options options{};
    options.in_editor = false;
    options.core_api_hash = 0x0123456789abcdefu;
    options.editor_api_hash = 0;
    options.no_api_hash = 0;
    options.report_version_mismatch = &Fakes::report_version_mismatch;
    options.report_loading_error = &Fakes::report_loading_error;
    options.gd_native_library = &library_object_;
    options.api_struct = tables.core();
    options.active_library_path = &library_path_;
    return options;
}

godot_object* Engine::object(std::string_view class_name) {
    if (!class_bases.contains(class_name)) {
        throw std::invalid_argument("stand-in engine knows no class " + std::string(class_name));
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    objects_.push_back(FakeObject{std::string(class_name)});
    // The address is the object's identity: the library passes it back and is_known_object_locked
    // compares it. The container must therefore not move its elements as it grows.
    return &objects_.back();
}

bool Engine::is_known_object_locked(const void* object) const {
    // Compares addresses without reading through the pointer, so a wild one can be asked about
    // too. The object standing for the library in the init options counts as known.
    if (object == &library_object_) return true;
    for (const FakeObject& o : objects_) {
        if (&o == object) return true;
    }
    return false;
}

// Builds the caller's bytes and the engine's own record under one new id. The last argument is the
// id of the array reference that ends with the value, or 0 for none. The caller must hold the
// lock.
godot_variant Engine::make_variant_locked(int type, Owner owner, std::uint64_t payload,
                                          std::uint64_t array) {
    const std::uint64_t id = next_id_locked();
    variants_[id] = {type, owner, array};
    const VariantBits bits{type, 0, id, payload};
    godot_variant value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void Engine::end_variant_locked(std::uint64_t id) {
    const auto it = variants_.find(id);
    if (it == variants_.end()) return;
    // The value's array reference ends with it, and the frames go when no other reference holds
    // them. Without this step, each returned array would remain listed as a leak.
    if (it->second.array != 0) arrays_.erase(it->second.array);
    variants_.erase(it);
}

godot_variant Engine::nil() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return make_variant_locked(0, Owner::Engine, 0, 0);
}

godot_variant Engine::integer(std::int64_t value) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::uint64_t payload;
    // The bits are kept as they are, so negative numbers survive the unsigned payload unchanged.
    std::memcpy(&payload, &value, sizeof payload);
    return make_variant_locked(2, Owner::Engine, payload, 0);
}

godot_variant Engine::real(double value) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Copied as bits, which preserves NaN and the sign of -0.0.
    std::uint64_t payload;
    std::memcpy(&payload, &value, sizeof payload);
    return make_variant_locked(3, Owner::Engine, payload, 0);
}

godot_variant Engine::of_type(int code) {
    if (code < 0 || code > 26) throw std::invalid_argument("no variant type " + std::to_string(code));
    const std::lock_guard<std::mutex> lock(mutex_);
    // An array value needs live frames behind it, here an empty set owned by the engine. The other
    // types get just a type and a payload of 0, enough for type checks; an int or a real made this
    // way reads as 0.
    if (code == 24) {
        const std::uint64_t array = next_id_locked();
        arrays_[array] = {std::make_shared<std::vector<godot_vector2>>(), Owner::Engine};
        return make_variant_locked(24, Owner::Engine, array, array);
    }
    return make_variant_locked(code, Owner::Engine, 0, 0);
}

std::vector<ClassRegistration> Engine::classes() const {
    // The getters return copies made under the lock, so a test can look through a result while the
    // library adds entries from another thread.
    const std::lock_guard<std::mutex> lock(mutex_);
    return classes_;
}

std::vector<TypeTag> Engine::type_tags() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return type_tags_;
}

std::vector<ArgumentInformation> Engine::argument_information() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return argument_information_;
}

std::vector<MethodRegistration> Engine::methods() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return methods_;
}

godot_instance_method Engine::method(std::string_view name) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Searches from the newest entry, so after a second load of the library its methods are found
    // and not those of the first.
    for (auto it = methods_.rbegin(); it != methods_.rend(); ++it) {
        if (it->name == name) return it->method;
    }
    throw std::out_of_range("no method registered as " + std::string(name));
}

void* Engine::construct(godot_object* owner) {
    godot_instance_create_func create;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (classes_.empty()) throw std::logic_error("no class registered");
        // The function is copied out and called after the lock is released. The library's
        // constructor calls engine functions, and these would wait for ever on a lock held here.
        create = classes_.back().create;
    }
    return create.create_func(owner, create.method_data);
}

void Engine::destroy(godot_object* owner, void* user_data) {
    godot_instance_destroy_func destroy;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (classes_.empty()) throw std::logic_error("no class registered");
        // As in construct, the call is made without the lock and the newest class is used. The
        // user data must therefore come from that class, and not from one registered before it.
        destroy = classes_.back().destroy;
    }
    destroy.destroy_func(owner, destroy.method_data, user_data);
}

Outcome Engine::call(std::string_view name, godot_object* owner, void* user_data,
                     std::vector<godot_variant> arguments) {
    std::vector<godot_variant*> argv;
    for (auto& argument : arguments) argv.push_back(&argument);
    // A byte copy to compare with after the call. The argv pointers lead into arguments itself, so
    // a write by the library lands there and not in this copy.
    const std::vector<godot_variant> before = arguments;
    Outcome outcome = call_raw(name, owner, user_data, static_cast<int>(argv.size()),
                               argv.empty() ? nullptr : argv.data());
    // Arguments are the caller's, and the library may read but not change them. A changed byte is
    // a violation even if the value still reads the same.
    if (std::memcmp(before.data(), arguments.data(), arguments.size() * sizeof(godot_variant)) != 0) {
        const std::lock_guard<std::mutex> lock(mutex_);
        violation_locked("the library changed an argument value of " + std::string(name));
    }
    return outcome;
}

// Calls the library with exactly what is given, nulls and odd counts included, and does not check
// the arguments afterwards as call does. No lock is held during the call, since the method will
// call back into the fakes.
Outcome Engine::call_raw(std::string_view name, godot_object* owner, void* user_data, int argc,
                         godot_variant** argv) {
    const godot_instance_method m = method(name);
    const godot_variant result = m.method(owner, m.method_data, user_data, argc, argv);
    return receive(result);
}

Outcome Engine::receive(const godot_variant& value) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return receive_locked(value);
}

Outcome Engine::receive_locked(const godot_variant& value) {
    static const godot_variant zero{};
    Outcome outcome;
    const VariantBits bits = bits_of(&value);
    outcome.type = bits.type;
    // A zeroed value was not made by an engine function. This is noted in the outcome and not
    // reported, so the test decides whether it is acceptable.
    if (std::memcmp(&value, &zero, sizeof value) == 0) {
        outcome.all_zero = true;
        return outcome;
    }
    const auto it = variants_.find(bits.id);
    if (it == variants_.end()) {
        violation_locked("the library returned a value that is not live");
        return outcome;
    }
    // Returning an argument as it came is caught here: the engine would then own the same value
    // twice. The library has to return a value it made.
    if (it->second.owner != Owner::Library) {
        violation_locked("the library returned a value that was not its own");
        return outcome;
    }
    // The bytes and the record made with them must agree. This report does not end the check, so
    // the value is still taken over and does not count as a leak as well.
    if (it->second.type != bits.type) violation_locked("a returned value's type was overwritten");
    if (bits.type == 24) {
        const auto array = arrays_.find(it->second.array);
        if (array == arrays_.end()) {
            violation_locked("a returned Vector2 array value holds no live array");
        } else {
            // The frames are copied now, because the array reference is erased with the value
            // below.
            outcome.frames = *array->second.data;
        }
    }
    // The engine takes the value over and ends it, as a caller would once done with the result. If
    // the library destroys it afterwards, its id is no longer live and that is reported.
    end_variant_locked(bits.id);
    return outcome;
}

std::vector<ErrorLine> Engine::errors() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
}

std::vector<std::string> Engine::prints() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return prints_;
}

std::vector<LoadingError> Engine::loading_errors() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return loading_errors_;
}

std::vector<VersionMismatch> Engine::mismatches() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return mismatches_;
}

std::vector<MethodLookup> Engine::lookups() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lookups_;
}

std::vector<PtrCall> Engine::ptrcalls() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return ptrcalls_;
}

std::vector<Call> Engine::calls() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<std::string> Engine::call_names() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    for (const Call& call : calls_) names.push_back(call.function);
    return names;
}

std::size_t Engine::count(std::string_view function) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (const Call& call : calls_) n += call.function == function;
    return n;
}

// Empties the records of single calls and reports. Registrations, live values, traps and
// violations stay, so methods remain callable and problems() still tells of earlier mistakes.
void Engine::clear_log() {
    const std::lock_guard<std::mutex> lock(mutex_);
    errors_.clear();
    prints_.clear();
    loading_errors_.clear();
    mismatches_.clear();
    lookups_.clear();
    ptrcalls_.clear();
    calls_.clear();
}

std::size_t Engine::live_library_values() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Write accesses have no owner field, since only the library opens them, so they count in
    // full.
    std::size_t n = accesses_.size();
    for (const auto& [id, s] : strings_) n += s.owner == Owner::Library;
    for (const auto& [id, a] : arrays_) n += a.owner == Owner::Library;
    for (const auto& [id, v] : variants_) n += v.owner == Owner::Library;
    return n;
}

// Joins two kinds of finding: mistakes already made, which stay in the list, and library values
// live at this moment, which leave it once they are destroyed. Called while the library rightly
// holds a value, it will list that value too.
std::vector<std::string> Engine::problems() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> found;
    for (const std::string& name : traps_) found.push_back("unexpected call of " + name);
    found.insert(found.end(), violations_.begin(), violations_.end());
    for (const auto& [id, s] : strings_) {
        if (s.owner == Owner::Library) found.push_back("library string still live: \"" + s.text + "\"");
    }
    for (const auto& [id, a] : arrays_) {
        if (a.owner == Owner::Library) found.push_back("library array still live (id " + std::to_string(id) + ")");
    }
    for (const auto& [id, v] : variants_) {
        if (v.owner == Owner::Library) {
            found.push_back("library value still live (type " + std::to_string(v.type) + ")");
        }
    }
    for (const auto& [id, a] : accesses_) {
        found.push_back("write access still live (id " + std::to_string(id) + ")");
    }
    return found;
}

void Engine::on_call(std::string_view function, std::function<void()> action) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // One action for each function: a second call for the same name replaces the first. The name
    // must be spelled as the fake passes it to run_hooks, such as "godot_print"; one that no fake
    // uses simply does not fire.
    hooks_[std::string(function)] = std::move(action);
}

void Engine::clear_hooks() {
    const std::lock_guard<std::mutex> lock(mutex_);
    hooks_.clear();
}

void Engine::note_locked(const char* function, std::uint64_t value) {
    // The value is an id for calls that concern one, and the requested size for a resize.
    calls_.push_back({function, value});
}

void Engine::violation_locked(std::string text) { violations_.push_back(std::move(text)); }

void Engine::run_hooks(std::string_view function) {
    std::function<void()> action;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = hooks_.find(function);
        if (it == hooks_.end()) return;
        // The action is copied and run without the lock, so it may call the engine, and may even
        // replace or clear its own hook while it runs. It runs on the thread that made the call,
        // after the fake has acted and before the library gets control back.
        action = it->second;
    }
    action();
}

}  // namespace osc::standin
