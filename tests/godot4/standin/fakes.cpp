// The stand-in's working fakes: every interface function the library looks
// up (interface_functions.txt, through our generated declarations, which
// type each fake), and the built-in types' functions its lookups give.
//
// Each fake records its call, checks every value it is handed, does its
// work under the engine's lock, then runs its hook (if any) unlocked.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine.h"
#include "platform.h"

namespace osc::standin4 {
namespace {

using Lock = std::lock_guard<std::mutex>;

// A frame the library never wrote shows up as this NaN.
const Vector2 unwritten_frame = [] {
    // The bits make a quiet NaN with a payload of its own, copied in with memcpy so that no
    // arithmetic touches them. A NaN compares unequal even to itself, so a check for this frame
    // has to look at the bits, or at least use isnan, and not ==.
    const std::uint32_t pattern = 0x7fc0dead;
    float nan;
    std::memcpy(&nan, &pattern, sizeof nan);
    return Vector2{nan, nan};
}();

// Building a std::string from a null pointer is undefined, so a null text becomes the visible word
// "(null)". Callers record the violation themselves; this only keeps the record of the call
// readable.
std::string text_or_null(const char* text) { return text ? std::string(text) : "(null)"; }

// The engine's strict rule for the arguments of its own methods, as far as
// the library asks it: a bool, an int or a float converts to an int or a
// float, and nothing else converts to either; a StringName or a NodePath
// converts to a String.
bool numeric(GDExtensionVariantType type) {
    // Nil is not in the set, and neither is String: a text that spells a number is no number under
    // the strict rule, though the looser conversions further down accept a variant of any type.
    return type == GDEXTENSION_VARIANT_TYPE_BOOL || type == GDEXTENSION_VARIANT_TYPE_INT ||
           type == GDEXTENSION_VARIANT_TYPE_FLOAT;
}

// The engine's cast of a float to an int, which C++ leaves undefined out of
// range; the engine built for x86-64 gives the least int there (and for
// NaN).
std::int64_t engine_float_to_int(double d) {
    // The lower bound is included and the upper is not, because -2^63 fits in 64 bits and 2^63
    // does not, while both are exact as doubles. So 3.9 gives 3 and -3.9 gives -3, but 1e19 falls
    // through to the least int. NaN fails both comparisons and takes the same way.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<std::int64_t>(d);
    return std::numeric_limits<std::int64_t>::min();
}

// Types whose values the engine ends with no destructor (extension_api.json
// has_destructor false): their lookup gives null.
bool has_no_destructor(GDExtensionVariantType type) {
    // This leans on the order of the engine's type enum: up to COLOR come nil, the numbers, String
    // and the plain maths types, of which only String owns anything. Past COLOR only RID is plain.
    // FLOAT therefore gives true, STRING and STRING_NAME give false.
    return type <= GDEXTENSION_VARIANT_TYPE_COLOR ? type != GDEXTENSION_VARIANT_TYPE_STRING
                                                  : type == GDEXTENSION_VARIANT_TYPE_RID;
}

}  // namespace

// The fakes are static because the library calls them through plain C function pointers, with no
// object to carry; each entry point finds its engine through active(). Being nested in Engine,
// they may use its private state. Methods whose names end in _locked expect mutex_ to be held
// already, and the mutex is not recursive, so a hook must run after the lock's scope has closed or
// it could not call a fake itself.
struct Engine::Fakes {
    // ----------------------------------------------------------- console

    static void print_error(const char* description, const char* function, const char* file,
                            int32_t line, GDExtensionBool editor_notify) {
        Engine& e = active();
        // The position is read on entry, before the lock and before the hook, and is stored with
        // the error. It so describes the moment at which the library reported, whatever is written
        // afterwards.
        const long offset = standin::platform::position(2);
        {
            const Lock lock(e.mutex_);
            e.note_locked("print_error");
            // A null text is a violation but does not drop the error: the entry is still added
            // with "(null)" in that place, so a count of the reported errors stays right.
            if (description == nullptr || function == nullptr || file == nullptr) {
                e.violation_locked("print_error with a null text");
            }
            e.errors_.push_back({text_or_null(description), text_or_null(function), text_or_null(file),
                                 line, editor_notify != 0, offset});
        }
        e.run_hooks("print_error");
    }

    // ---------------------------------------------------------- variants

    // An Object variant lets go of its reference as it goes.
    static void variant_destroy(GDExtensionVariantPtr value) {
        Engine& e = active();
        // Two steps share these variables. The object the variant holds must be looked up while
        // its record still exists, but may be let go only if end_locked then accepts the value. A
        // variant that was refused, for example one already ended, leaves `released` null and no
        // reference is dropped.
        GDExtensionObjectPtr released = nullptr;
        {
            const Lock lock(e.mutex_);
            e.note_locked("variant_destroy");
            GDExtensionObjectPtr held = nullptr;
            // Null is tested before id_at, which works on the storage itself. A null value still
            // goes on to end_locked below, which judges it.
            if (value != nullptr) {
                const auto it = e.values_.find(id_at(value));
                if (it != e.values_.end()) held = e.referenced_by_locked(it->second);
            }
            if (e.end_locked(value, Kind::Variant, "variant_destroy")) released = held;
        }
        // This happens after the lock's scope because unreference takes no lock held by its
        // caller. Dropping a reference can end the object, and that may lead back into the library
        // and so into these fakes.
        if (released != nullptr) e.unreference(released);
        e.run_hooks("variant_destroy");
    }

    static GDExtensionVariantType variant_get_type(GDExtensionConstVariantPtr value) {
        Engine& e = active();
        GDExtensionVariantType type = GDEXTENSION_VARIANT_TYPE_NIL;
        {
            const Lock lock(e.mutex_);
            e.note_locked("variant_get_type");
            if (Record* r = e.live_locked(value, Kind::Variant, "variant_get_type")) type = r->type;
        }
        e.run_hooks("variant_get_type");
        return type;
    }

    static GDExtensionBool variant_can_convert_strict(GDExtensionVariantType from,
                                                      GDExtensionVariantType to) {
        Engine& e = active();
        bool can = from == to;
        {
            const Lock lock(e.mutex_);
            e.note_locked("variant_can_convert_strict", to);
            if (to == GDEXTENSION_VARIANT_TYPE_INT || to == GDEXTENSION_VARIANT_TYPE_FLOAT ||
                to == GDEXTENSION_VARIANT_TYPE_BOOL) {
                // For the three number types the answer rests on the source alone: INT to FLOAT
                // gives true, and so does FLOAT to BOOL, while NIL or STRING to INT gives false.
                can = numeric(from);
            } else if (to == GDEXTENSION_VARIANT_TYPE_STRING) {
                can = from == to || from == GDEXTENSION_VARIANT_TYPE_STRING_NAME ||
                      from == GDEXTENSION_VARIANT_TYPE_NODE_PATH;
            } else if (to == GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY || to == GDEXTENSION_VARIANT_TYPE_PACKED_BYTE_ARRAY) {
                // Either packed array accepts itself or a plain Array, but not the other packed
                // type: PackedByteArray to PackedStringArray is false. packed_from_variant keeps
                // to the same pair of types, so the two have to change together.
                can = from == to || from == GDEXTENSION_VARIANT_TYPE_ARRAY;
            } else {
                e.violation_locked("variant_can_convert_strict to type " + std::to_string(to) +
                                   ", which the stand-in does not model");
            }
        }
        e.run_hooks("variant_can_convert_strict");
        return can ? 1 : 0;
    }

    // --------------------------------------------------- built-in lookups

    // What a lookup gives: the fake, or null where the scenario removed it.
    template <class Function>
    static Function served(Engine& e, Builtin builtin, Function fake) {
        // The scenario's removals are read under the engine's lock, which the caller must hold. A
        // removal gives null with no violation, since the library is expected to cope with a
        // lookup that fails.
        return e.builtin_removed_locked(builtin) ? nullptr : fake;
    }

    // An unmodelled request is recorded and not thrown, because an exception must not travel
    // through the library's C interface. The callers then leave their result null, so the library
    // sees a failed lookup and the scenario sees the violation.
    static void unmodelled(Engine& e, const std::string& what) {
        e.violation_locked(what + ", which the stand-in does not model");
    }

    static GDExtensionVariantFromTypeConstructorFunc get_variant_from_type_constructor(
        GDExtensionVariantType type) {
        // The modelled types here are not those of the reverse lookup. PackedVector2Array and
        // Object can only go into a variant, and PackedByteArray can only come out of one. A type
        // added on one side needs its own Builtin entry and its own fake on the other.
        Engine& e = active();
        GDExtensionVariantFromTypeConstructorFunc f = nullptr;
        {
            const Lock lock(e.mutex_);
            e.note_locked("get_variant_from_type_constructor", type);
            if (type == GDEXTENSION_VARIANT_TYPE_STRING) {
                f = served(e, Builtin::VariantFromString, &variant_from_string);
            } else if (type == GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY) {
                f = served(e, Builtin::VariantFromPackedVector2Array, &variant_from_packed_vector2_array);
            } else if (type == GDEXTENSION_VARIANT_TYPE_INT) {
                f = served(e, Builtin::VariantFromInt, &variant_from_int);
            } else if (type == GDEXTENSION_VARIANT_TYPE_FLOAT) {
                f = served(e, Builtin::VariantFromFloat, &variant_from_float);
            } else if (type == GDEXTENSION_VARIANT_TYPE_OBJECT) {
                f = served(e, Builtin::VariantFromObject, &variant_from_object);
            } else if (type == GDEXTENSION_VARIANT_TYPE_BOOL) {
                f = served(e, Builtin::VariantFromBool, &variant_from_bool);
            } else if (type == GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY) {
                f = served(e, Builtin::VariantFromPackedStringArray, &variant_from_packed_string_array);
            } else {
                unmodelled(e, "a variant constructor from type " + std::to_string(type));
            }
        }
        e.run_hooks("get_variant_from_type_constructor");
        return f;
    }

    static GDExtensionTypeFromVariantConstructorFunc get_variant_to_type_constructor(
        GDExtensionVariantType type) {
        // The functions given here convert loosely: the number ones take a variant of any type.
        // The strict rule is a separate question, which the library asks through
        // variant_can_convert_strict.
        Engine& e = active();
        GDExtensionTypeFromVariantConstructorFunc f = nullptr;
        {
            const Lock lock(e.mutex_);
            e.note_locked("get_variant_to_type_constructor", type);
            if (type == GDEXTENSION_VARIANT_TYPE_INT) {
                f = served(e, Builtin::IntFromVariant, &int_from_variant);
            } else if (type == GDEXTENSION_VARIANT_TYPE_FLOAT) {
                f = served(e, Builtin::FloatFromVariant, &float_from_variant);
            } else if (type == GDEXTENSION_VARIANT_TYPE_STRING) {
                f = served(e, Builtin::StringFromVariant, &string_from_variant);
            } else if (type == GDEXTENSION_VARIANT_TYPE_BOOL) {
                f = served(e, Builtin::BoolFromVariant, &bool_from_variant);
            } else if (type == GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY) {
                f = served(e, Builtin::PackedStringArrayFromVariant, &packed_string_array_from_variant);
            } else if (type == GDEXTENSION_VARIANT_TYPE_PACKED_BYTE_ARRAY) {
                f = served(e, Builtin::PackedByteArrayFromVariant, &packed_byte_array_from_variant);
            } else {
                unmodelled(e, "a constructor of type " + std::to_string(type) + " from a variant");
            }
        }
        e.run_hooks("get_variant_to_type_constructor");
        return f;
    }

    static GDExtensionPtrConstructor variant_get_ptr_constructor(GDExtensionVariantType type,
                                                                 int32_t index) {
        namespace n = engine_numbers;
        Engine& e = active();
        GDExtensionPtrConstructor f = nullptr;
        {
            const Lock lock(e.mutex_);
            // The number slot of the note holds the constructor's index, so the type goes along as
            // text. Both are needed to tell one lookup from another, as an index means something
            // only within its type.
            e.note_locked("variant_get_ptr_constructor", index, std::to_string(type));
            // Type and index must match as a pair. A known type with another index ends in the
            // last branch and is a violation, unlike a wrong hash in the method lookup, which only
            // gives null.
            if (type == GDEXTENSION_VARIANT_TYPE_STRING_NAME && index == n::string_name_from_string) {
                f = served(e, Builtin::StringNameFromString, &string_name_from_string);
            } else if (type == GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY &&
                       index == n::packed_vector2_array_new) {
                f = served(e, Builtin::PackedVector2ArrayNew, &packed_vector2_array_new);
            } else if (type == GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY &&
                       index == n::packed_vector2_array_copy) {
                f = served(e, Builtin::PackedVector2ArrayCopy, &packed_vector2_array_copy);
            } else if (type == GDEXTENSION_VARIANT_TYPE_PACKED_BYTE_ARRAY && index == n::packed_byte_array_new) {
                f = served(e, Builtin::PackedByteArrayNew, &packed_byte_array_new);
            } else if (type == GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY && index == n::packed_string_array_new) {
                f = served(e, Builtin::PackedStringArrayNew, &packed_string_array_new);
            } else if (type == GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY && index == n::packed_string_array_copy) {
                f = served(e, Builtin::PackedStringArrayCopy, &packed_string_array_copy);
            } else {
                unmodelled(e, "constructor " + std::to_string(index) + " of type " + std::to_string(type));
            }
        }
        e.run_hooks("variant_get_ptr_constructor");
        return f;
    }

    static GDExtensionPtrDestructor variant_get_ptr_destructor(GDExtensionVariantType type) {
        Engine& e = active();
        GDExtensionPtrDestructor f = nullptr;
        {
            const Lock lock(e.mutex_);
            e.note_locked("variant_get_ptr_destructor", type);
            // Each destructor served here ends one kind of record, and passes that kind to
            // end_locked. The fake for String must therefore not be reused for StringName,
            // although both records hold just a text.
            if (type == GDEXTENSION_VARIANT_TYPE_STRING) {
                f = served(e, Builtin::StringDestructor, &string_destroy);
            } else if (type == GDEXTENSION_VARIANT_TYPE_STRING_NAME) {
                f = served(e, Builtin::StringNameDestructor, &string_name_destroy);
            } else if (type == GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY) {
                f = served(e, Builtin::PackedVector2ArrayDestructor, &packed_vector2_array_destroy);
            } else if (type == GDEXTENSION_VARIANT_TYPE_PACKED_BYTE_ARRAY) {
                f = served(e, Builtin::PackedByteArrayDestructor, &packed_byte_array_destroy);
            } else if (type == GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY) {
                f = served(e, Builtin::PackedStringArrayDestructor, &packed_string_array_destroy);
            } else if (!has_no_destructor(type)) {
                // Only a type that does need a destructor is reported. For an int or a Vector2 the
                // condition above is false, `f` stays null without a violation, and null is the
                // right answer.
                unmodelled(e, "the destructor of type " + std::to_string(type));
            }
        }
        e.run_hooks("variant_get_ptr_destructor");
        return f;
    }

    // A wrong hash gives null, as the engine does (it names the method in
    // its own log, which the library never sees).
    static GDExtensionPtrBuiltInMethod variant_get_ptr_builtin_method(GDExtensionVariantType type,
                                                                      GDExtensionConstStringNamePtr method,
                                                                      GDExtensionInt hash) {
        namespace n = engine_numbers;
        Engine& e = active();
        GDExtensionPtrBuiltInMethod f = nullptr;
        {
            const Lock lock(e.mutex_);
            // The name is read before the call is noted, so that the note can carry it. If the
            // StringName is not live, the name is empty and the lookup ends in the unmodelled
            // branch.
            const std::string name = e.text_of_locked(method, "variant_get_ptr_builtin_method");
            e.note_locked("variant_get_ptr_builtin_method", hash, name);
            if (type == GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY && name == "resize") {
                if (hash == n::packed_vector2_array_resize_hash) {
                    f = served(e, Builtin::PackedVector2ArrayResize, &packed_vector2_array_resize);
                }
            } else if (type == GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY && name == "size") {
                if (hash == n::packed_vector2_array_size_hash) {
                    f = served(e, Builtin::PackedVector2ArraySize, &packed_vector2_array_size);
                }
            } else if (type == GDEXTENSION_VARIANT_TYPE_PACKED_BYTE_ARRAY && name == "resize") {
                if (hash == n::packed_byte_array_resize_hash) {
                    f = served(e, Builtin::PackedByteArrayResize, &packed_byte_array_resize);
                }
            } else if (type == GDEXTENSION_VARIANT_TYPE_PACKED_BYTE_ARRAY && name == "size") {
                if (hash == n::packed_byte_array_size_hash) {
                    f = served(e, Builtin::PackedByteArraySize, &packed_byte_array_size);
                }
            } else if (type == GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY && name == "size") {
                if (hash == n::packed_string_array_size_hash) {
                    f = served(e, Builtin::PackedStringArraySize, &packed_string_array_size);
                }
            } else if (type == GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY && name == "push_back") {
                if (hash == n::packed_string_array_push_back_hash) {
                    f = served(e, Builtin::PackedStringArrayPushBack, &packed_string_array_push_back);
                }
            } else {
                unmodelled(e, "the method " + name + " of type " + std::to_string(type));
            }
        }
        e.run_hooks("variant_get_ptr_builtin_method");
        return f;
    }

    static GDExtensionPtrUtilityFunction variant_get_ptr_utility_function(
        GDExtensionConstStringNamePtr function, GDExtensionInt hash) {
        Engine& e = active();
        GDExtensionPtrUtilityFunction f = nullptr;
        {
            const Lock lock(e.mutex_);
            const std::string name = e.text_of_locked(function, "variant_get_ptr_utility_function");
            e.note_locked("variant_get_ptr_utility_function", hash, name);
            if (name == "print") {
                // As with the methods, another hash for print gives null and no violation; only
                // another name is reported as unmodelled.
                if (hash == engine_numbers::print_hash) f = served(e, Builtin::Print, &print);
            } else {
                unmodelled(e, "the utility function " + name);
            }
        }
        e.run_hooks("variant_get_ptr_utility_function");
        return f;
    }

    // ---------------------------------------------------- strings, arrays

    static void string_new_with_utf8_chars(GDExtensionUninitializedStringPtr dest, const char* text) {
        Engine& e = active();
        {
            const Lock lock(e.mutex_);
            e.note_locked("string_new_with_utf8_chars", 0, text_or_null(text));
            // The call goes on after this violation and makes a String reading "(null)", so the
            // storage at `dest` holds a live value and the library's later destructor call has
            // something to end.
            if (text == nullptr) e.violation_locked("string_new_with_utf8_chars with no text");
            // The record is the library's to end, as its owner says. The variant type is NIL here
            // and in the other records that are not variants, since the kind alone tells what they
            // are.
            e.make_locked(dest, {Kind::String, Owner::Library, GDEXTENSION_VARIANT_TYPE_NIL,
                                 text_or_null(text), {}, 0});
        }
        e.run_hooks("string_new_with_utf8_chars");
    }

    // The engine counts the length in bytes of UTF-8 (which the stand-in's
    // strings hold) and writes at most `max` of them, with no terminator.
    static GDExtensionInt string_to_utf8_chars(GDExtensionConstStringPtr self, char* text, GDExtensionInt max) {
        Engine& e = active();
        GDExtensionInt length = 0;
        {
            const Lock lock(e.mutex_);
            e.note_locked("string_to_utf8_chars", max);
            if (Record* r = e.live_locked(self, Kind::String, "string_to_utf8_chars")) {
                // The answer is the full length whatever was copied, so the library can ask first
                // with a null buffer, make room and call again. With a text of 5 bytes and a `max`
                // of 3, three bytes are written and 5 is returned.
                length = static_cast<GDExtensionInt>(r->text.size());
                // A `max` of zero or less copies nothing. The test also keeps a negative value
                // from the cast to size_t below, where it would turn into an enormous count.
                if (text != nullptr && max > 0) {
                    // The cut is made by bytes and not by characters, so a buffer that is too
                    // small can end in the middle of a multi-byte UTF-8 sequence.
                    std::memcpy(text, r->text.data(), static_cast<std::size_t>(std::min(max, length)));
                }
            }
        }
        e.run_hooks("string_to_utf8_chars");
        return length;
    }

    // An element of a packed array, as the engine's operator[] gives it:
    // within the array, else a violation and null. `own` first makes the
    // record's elements its own (a writable element of shared ones).
    template <class T>
    static T* element_at(const char* f, Kind kind, std::shared_ptr<std::vector<T>> Record::* elements,
                         void (*own)(Record&), const void* self, GDExtensionInt index) {
        Engine& e = active();
        // The pointer is used by the library after the lock is gone. It points into the vector's
        // own storage, so it holds only until the array is resized, appended to, separated from
        // its sharers or ended.
        T* element = nullptr;
        {
            const Lock lock(e.mutex_);
            e.note_locked(f, index);
            if (Record* r = e.live_locked(self, kind, f)) {
                // Separation comes before `held` is bound, because it can give the record another
                // vector. A reference taken earlier would lead to the elements that the other
                // holders still share.
                if (own != nullptr) own(*r);
                std::vector<T>& held = *(r->*elements);
                // The sign is tested first, so the cast to unsigned sees only values it keeps. An
                // array of 4 gives elements 0 to 3; index 4 or -1 is a violation and returns null.
                // An empty array has no valid index, not even 0.
                if (index >= 0 && static_cast<std::uint64_t>(index) < held.size()) {
                    element = &held[static_cast<std::size_t>(index)];
                } else {
                    e.violation_locked(std::string(f) + " " + std::to_string(index) + " of an array of " +
                                       std::to_string(held.size()));
                }
            }
        }
        e.run_hooks(f);
        return element;
    }

    // A writable frame, or byte.
    static GDExtensionTypePtr packed_vector2_array_operator_index(GDExtensionTypePtr self,
                                                                  GDExtensionInt index) {
        // The frames are made the record's own before a pointer goes out, so a write through it
        // cannot change a variant or a copy that shared them until now.
        return element_at("packed_vector2_array_operator_index", Kind::Array, &Record::frames, &own_frames, self,
                          index);
    }

    static uint8_t* packed_byte_array_operator_index(GDExtensionTypePtr self, GDExtensionInt index) {
        return element_at("packed_byte_array_operator_index", Kind::Bytes, &Record::bytes, nullptr, self, index);
    }

    // An element of an array the library may only read: a String the
    // engine owns, or a byte.
    static GDExtensionStringPtr packed_string_array_operator_index_const(GDExtensionConstTypePtr self,
                                                                        GDExtensionInt index) {
        // No `own` function is given, so reading leaves the array shared with the variant or copy
        // it came from. The element is a String's storage, which the library can hand to
        // string_to_utf8_chars but must not destroy.
        return element_at("packed_string_array_operator_index_const", Kind::Strings, &Record::strings, nullptr, self,
                          index);
    }

    static const uint8_t* packed_byte_array_operator_index_const(GDExtensionConstTypePtr self, GDExtensionInt index) {
        return element_at("packed_byte_array_operator_index_const", Kind::Bytes, &Record::bytes, nullptr, self,
                          index);
    }

    // ---------------------------------------------- the class, instances

    static GDExtensionObjectPtr classdb_construct_object(GDExtensionConstStringNamePtr class_name) {
        Engine& e = active();
        GDExtensionObjectPtr object = nullptr;
        {
            const Lock lock(e.mutex_);
            const std::string name = e.text_of_locked(class_name, "classdb_construct_object");
            e.note_locked("classdb_construct_object", 0, name);
            if (name != "Node" && name != "Object" && name != "AudioStream" && name != "AudioStreamPlayback" &&
                name != "AudioStreamWAV") {
                // Refusing a class and failing to construct one both return null. Only the first
                // is a violation; construct_fails is a wish of the scenario, which the library has
                // to handle, and leaves nothing but the note.
                unmodelled(e, "an object of class " + name);
            } else if (!e.construct_fails) {
                e.objects_.push_back(FakeObject{name, nullptr, {}, false, false});
                // Of the five classes served, the three audio ones are counted by reference, while
                // Node and Object are not and end through an explicit destroy.
                e.objects_.back().refcounted =
                    name == "AudioStream" || name == "AudioStreamPlayback" || name == "AudioStreamWAV";
                // The object's address is its handle for the rest of its life, so objects_ must be
                // a container that does not move its elements when it grows.
                object = &e.objects_.back();
            }
        }
        e.run_hooks("classdb_construct_object");
        return object;
    }

    static void check_library(Engine& e, GDExtensionClassLibraryPtr library, const char* function) {
        // The engine's library token is recognised by its address alone. A mismatch is only
        // recorded, and the registration that called this still goes ahead. The caller must hold
        // the lock.
        if (library != &e.library_token_) {
            e.violation_locked(std::string(function) + " with a library the engine never gave");
        }
    }

    static void classdb_register_extension_class(GDExtensionClassLibraryPtr library,
                                                 GDExtensionConstStringNamePtr class_name,
                                                 GDExtensionConstStringNamePtr parent_class_name,
                                                 const GDExtensionClassCreationInfo* info) {
        Engine& e = active();
        {
            const Lock lock(e.mutex_);
            const char* f = "classdb_register_extension_class";
            e.note_locked(f);
            check_library(e, library, f);
            // Both names are copied out as text at once, so the library may end its StringNames as
            // soon as the call returns.
            ClassRegistration c{library, e.text_of_locked(class_name, f),
                                e.text_of_locked(parent_class_name, f), {}};
            if (info == nullptr) {
                e.violation_locked("classdb_register_extension_class without its creation info");
            } else {
                // This is a plain copy of the struct: its function pointers and the userdata
                // pointer are kept as they are, and whatever they point to must outlive the
                // registration.
                c.info = *info;
            }
            // The class is added even when something above was a violation, so the methods,
            // properties and constants that follow find it and do not each report it as never
            // registered.
            e.classes_.push_back(std::move(c));
        }
        e.run_hooks("classdb_register_extension_class");
    }

    static void classdb_register_extension_class_method(GDExtensionClassLibraryPtr library,
                                                        GDExtensionConstStringNamePtr class_name,
                                                        const GDExtensionClassMethodInfo* info) {
        Engine& e = active();
        {
            const Lock lock(e.mutex_);
            const char* f = "classdb_register_extension_class_method";
            e.note_locked(f);
            check_library(e, library, f);
            MethodRegistration m;
            m.library = library;
            m.class_name = e.text_of_locked(class_name, f);
            // The order of calls matters: a class has to be registered before its methods,
            // property groups and constants, each of which makes this search by name.
            bool registered = false;
            for (const ClassRegistration& c : e.classes_) registered = registered || c.name == m.class_name;
            if (!registered) e.violation_locked(std::string(f) + " on a class never registered");
            if (info == nullptr) {
                e.violation_locked(std::string(f) + " without its method info");
            } else {
                m.name = e.text_of_locked(info->name, f);
                m.userdata = info->method_userdata;
                m.call = info->call_func;
                m.ptrcall = info->ptrcall_func;
                m.flags = info->method_flags;
                m.has_return_value = info->has_return_value != 0;
                // A missing return info is no violation here, since a method that returns nothing
                // has none to give. The property is then left in its default state, and
                // has_return_value tells the two apart.
                if (info->return_value_info != nullptr) {
                    m.return_value = e.property_locked(*info->return_value_info, f);
                }
                m.return_metadata = info->return_value_metadata;
                if (info->argument_count > 0 && info->arguments_info == nullptr) {
                    e.violation_locked(std::string(f) + " without the info of its arguments");
                }
                // The pointer is part of the loop's condition, so a count without its array has
                // been reported above and then reads nothing. The metadata loop below is guarded
                // in the same way but reports nothing when its array is absent.
                for (std::uint32_t i = 0; info->arguments_info && i < info->argument_count; ++i) {
                    m.arguments.push_back(e.property_locked(info->arguments_info[i], f));
                }
                for (std::uint32_t i = 0; info->arguments_metadata && i < info->argument_count; ++i) {
                    m.argument_metadata.push_back(info->arguments_metadata[i]);
                }
                // The count is kept as the library stated it, next to the list of defaults that
                // were really read. The list is shorter when a default is null or no live variant,
                // and the two can be compared.
                m.default_argument_count = info->default_argument_count;
                if (info->default_argument_count > 0 && info->default_arguments == nullptr) {
                    e.violation_locked(std::string(f) + " without its default arguments");
                }
                for (std::uint32_t i = 0; info->default_arguments && i < info->default_argument_count; ++i) {
                    // The engine copies each.
                    if (Record* r = e.live_locked(info->default_arguments[i], Kind::Variant, f)) {
                        // Only the type and the string elements of a default are kept, as plain
                        // copies. The library may so destroy its variant right after registering,
                        // and later changes to a shared array do not reach this record.
                        m.default_arguments.emplace_back(r->type, e.texts_locked(r->strings));
                    }
                }
            }
            e.methods_.push_back(std::move(m));
        }
        e.run_hooks("classdb_register_extension_class_method");
    }

    static void classdb_unregister_extension_class(GDExtensionClassLibraryPtr library,
                                                   GDExtensionConstStringNamePtr class_name) {
        Engine& e = active();
        {
            const Lock lock(e.mutex_);
            const char* f = "classdb_unregister_extension_class";
            e.note_locked(f);
            check_library(e, library, f);
            const std::string name = e.text_of_locked(class_name, f);
            // The count is the registrations of this name less its earlier unregistrations, so a
            // class may come and go more than once. Registered, unregistered and registered again
            // makes 2 - 1 = 1, and the next unregistration is accepted.
            std::size_t registered = 0;
            for (const ClassRegistration& c : e.classes_) registered += c.name == name;
            for (const Unregistration& u : e.unregistrations_) registered -= u.name == name;
            if (registered == 0) e.violation_locked(std::string(f) + " of " + name + ", not registered");
            e.unregistrations_.push_back({library, name});
        }
        e.run_hooks("classdb_unregister_extension_class");
    }

    static void object_set_instance(GDExtensionObjectPtr object, GDExtensionConstStringNamePtr class_name,
                                    GDExtensionClassInstancePtr instance) {
        Engine& e = active();
        {
            const Lock lock(e.mutex_);
            const char* f = "object_set_instance";
            const std::string name = e.text_of_locked(class_name, f);
            e.note_locked(f, 0, name);
            // The link is made only on an object the engine knows. From here on the object leads
            // to the library's instance, and the class name beside it tells which class's
            // functions serve it.
            if (FakeObject* o = e.object_locked(object, f)) {
                o->instance = instance;
                o->instance_class = name;
            }
        }
        e.run_hooks("object_set_instance");
    }

    // As the engine does, an object with an instance gives it back to its
    // class as it goes.
    static void object_destroy(GDExtensionObjectPtr object) {
        Engine& e = active();
        {
            const Lock lock(e.mutex_);
            e.note_locked("object_destroy");
        }
        // The call is noted under the lock, but the object is freed after it. Giving an instance
        // back to its class runs library code, which may call these fakes again, and one thread
        // cannot take the mutex twice.
        e.free(object);
        e.run_hooks("object_destroy");
    }

    // ------------------------------ properties, constants, Refs, singletons

    static void classdb_register_extension_class_property(GDExtensionClassLibraryPtr library,
                                                          GDExtensionConstStringNamePtr class_name,
                                                          const GDExtensionPropertyInfo* info,
                                                          GDExtensionConstStringNamePtr setter,
                                                          GDExtensionConstStringNamePtr getter) {
        Engine& e = active();
        {
            const Lock lock(e.mutex_);
            const char* f = "classdb_register_extension_class_property";
            e.note_locked(f);
            check_library(e, library, f);
            PropertyRegistration p;
            p.library = library;
            p.class_name = e.text_of_locked(class_name, f);
            if (info == nullptr) {
                e.violation_locked(std::string(f) + " without its property info");
            } else {
                p.info = e.property_locked(*info, f);
            }
            p.setter = e.text_of_locked(setter, f);
            p.getter = e.text_of_locked(getter, f);
            // The engine finds both among the class's methods and those it
            // inherits from its engine base: of these the stand-in knows
            // AudioStream.get_length (which asks the class's _get_length).
            std::string base;
            // There is no early exit, so if a name was registered more than once the latest
            // registration gives the base. If it never was, the base stays empty and the inherited
            // getter below is not accepted.
            for (const ClassRegistration& c : e.classes_) {
                if (c.name == p.class_name) base = c.base;
            }
            // Setter and getter are both checked against the methods known so far, so a class must
            // register its accessors before the property that uses them. The comparison includes
            // the class name: a method of the same name on another class does not count.
            for (const std::string& accessor : {p.setter, p.getter}) {
                bool found = base == "AudioStream" && accessor == "get_length";
                for (const MethodRegistration& m : e.methods_) {
                    found = found || (m.class_name == p.class_name && m.name == accessor);
                }
                if (!found) e.violation_locked(std::string(f) + " names " + accessor + ", no method of " + p.class_name);
            }
            // A property belongs to the group that was opened last for its class. groups_ holds at
            // most one entry for a class, so this finds that entry or leaves the group empty.
            for (const auto& [class_of_group, group] : e.groups_) {
                if (class_of_group == p.class_name) p.group = group;
            }
            e.properties_.push_back(std::move(p));
        }
        e.run_hooks("classdb_register_extension_class_property");
    }

    static void classdb_register_extension_class_property_group(GDExtensionClassLibraryPtr library,
                                                                GDExtensionConstStringNamePtr class_name,
                                                                GDExtensionConstStringPtr group_name,
                                                                GDExtensionConstStringPtr prefix) {
        Engine& e = active();
        {
            const Lock lock(e.mutex_);
            const char* f = "classdb_register_extension_class_property_group";
            e.note_locked(f);
            check_library(e, library, f);
            const std::string name = e.text_of_locked(class_name, f);
            bool registered = false;
            for (const ClassRegistration& k : e.classes_) registered = registered || k.name == name;
            if (!registered) e.violation_locked(std::string(f) + " on a class never registered");
            std::string group;
            if (Record* r = e.live_locked(group_name, Kind::String, f)) group = r->text;
            // Both conditions are needed: live_locked has already dealt with a prefix that is no
            // live String, and a live one must be empty. A prefix is only reported and is not
            // stored with the group.
            if (Record* r = e.live_locked(prefix, Kind::String, f); r != nullptr && !r->text.empty()) {
                e.violation_locked(std::string(f) + " with a prefix, which no property of ours has");
            }
            // The class's earlier group is taken out before the new one goes in, which keeps one
            // open group for each class. Properties registered before this keep the group name
            // they copied.
            std::erase_if(e.groups_, [&](const auto& entry) { return entry.first == name; });
            e.groups_.emplace_back(name, group);
        }
        e.run_hooks("classdb_register_extension_class_property_group");
    }

    static void classdb_register_extension_class_integer_constant(GDExtensionClassLibraryPtr library,
                                                                  GDExtensionConstStringNamePtr class_name,
                                                                  GDExtensionConstStringNamePtr enum_name,
                                                                  GDExtensionConstStringNamePtr constant_name,
                                                                  GDExtensionInt constant_value,
                                                                  GDExtensionBool is_bitfield) {
        Engine& e = active();
        {
            const Lock lock(e.mutex_);
            const char* f = "classdb_register_extension_class_integer_constant";
            // The constant is put together before the call is noted, because the note carries its
            // name. The names are read as text here and need not outlive the call.
            ConstantRegistration c{library,
                                   e.text_of_locked(class_name, f),
                                   e.text_of_locked(enum_name, f),
                                   e.text_of_locked(constant_name, f),
                                   constant_value,
                                   is_bitfield != 0};
            e.note_locked(f, constant_value, c.name);
            check_library(e, library, f);
            bool registered = false;
            for (const ClassRegistration& k : e.classes_) registered = registered || k.name == c.class_name;
            if (!registered) e.violation_locked(std::string(f) + " on a class never registered");
            // The engine refuses a second constant of the same name.
            for (const ConstantRegistration& other : e.constants_) {
                // The enum plays no part in the comparison: two constants of one class clash by
                // name even if they belong to different enums. The same name on another class is
                // fine. A duplicate is reported and still stored.
                if (other.class_name == c.class_name && other.name == c.name) {
                    e.violation_locked(std::string(f) + ": " + c.name + " twice");
                }
            }
            e.constants_.push_back(std::move(c));
        }
        e.run_hooks("classdb_register_extension_class_integer_constant");
    }

    // The engine's Ref takes the object over: it is the engine's now.
    static void ref_set_object(GDExtensionRefPtr ref, GDExtensionObjectPtr object) {
        Engine& e = active();
        {
            const Lock lock(e.mutex_);
            const char* f = "ref_set_object";
            e.note_locked(f);
            if (ref == nullptr) {
                e.violation_locked(std::string(f) + " on a null Ref");
            } else if (FakeObject* o = e.object_locked(object, f)) {
                void* held = nullptr;
                std::memcpy(&held, ref, sizeof held);
                if (held != nullptr) e.violation_locked(std::string(f) + " on a Ref that holds an object already");
                std::memcpy(ref, &object, sizeof object);
                // The same two steps are taken in variant_from_object: the mark that the library
                // has passed the object on, and the setting up of its reference. A new way of
                // handing an object over needs both.
                o->handed_over = true;
                init_ref_locked(*o);
            }
        }
        e.run_hooks("ref_set_object");
    }

    static GDExtensionObjectPtr global_get_singleton(GDExtensionConstStringNamePtr name) {
        Engine& e = active();
        GDExtensionObjectPtr singleton = nullptr;
        {
            const Lock lock(e.mutex_);
            const std::string text = e.text_of_locked(name, "global_get_singleton");
            e.note_locked("global_get_singleton", 0, text);
            if (text == "AudioServer") {
                // This pointer is what object_method_bind_ptrcall later compares with, so the
                // library must call get_mix_rate on the very object it was given here.
                singleton = e.audio_server_;
            } else {
                unmodelled(e, "the singleton " + text);
            }
        }
        e.run_hooks("global_get_singleton");
        return singleton;
    }

    static GDExtensionMethodBindPtr classdb_get_method_bind(GDExtensionConstStringNamePtr class_name,
                                                            GDExtensionConstStringNamePtr method, GDExtensionInt hash) {
        Engine& e = active();
        GDExtensionMethodBindPtr bind = nullptr;
        {
            const Lock lock(e.mutex_);
            const char* f = "classdb_get_method_bind";
            // Class and method are joined with a dot, giving for example
            // "AudioStreamWAV.set_data". The same joined form is the key by which a bind is looked
            // up in removed_binds_.
            const std::string name = e.text_of_locked(class_name, f) + "." + e.text_of_locked(method, f);
            e.note_locked(f, hash, name);
            namespace n = engine_numbers;
            // A method bind is just the address of a member, whose content does not matter. The
            // places in wav_binds_ are the numbers that wav_setter switches on: 0 format, 1
            // stereo, 2 mix rate, 3 data. Changing the order here means changing it there.
            const struct {
                const char* name;
                GDExtensionInt hash;
                char* bind;
            } served[] = {
                {"AudioServer.get_mix_rate", n::audio_server_get_mix_rate_hash, &e.get_mix_rate_bind_},
                {"AudioStreamWAV.set_format", n::audio_stream_wav_set_format_hash, &e.wav_binds_[0]},
                {"AudioStreamWAV.set_stereo", n::audio_stream_wav_set_stereo_hash, &e.wav_binds_[1]},
                {"AudioStreamWAV.set_mix_rate", n::audio_stream_wav_set_mix_rate_hash, &e.wav_binds_[2]},
                {"AudioStreamWAV.set_data", n::audio_stream_wav_set_data_hash, &e.wav_binds_[3]},
            };
            bool known = false;
            for (const auto& b : served) {
                if (name != b.name) continue;
                known = true;
                if (hash == b.hash && !e.removed_binds_.contains(name)) bind = b.bind;
            }
            if (!known) unmodelled(e, "the method bind " + name);
        }
        e.run_hooks("classdb_get_method_bind");
        return bind;
    }

    // An AudioStreamWAV's setter: its one argument as a typed call passes
    // it (an enum or int as 64 bits, a bool as one byte, the array itself).
    static void wav_setter(Engine& e, std::size_t setter, GDExtensionObjectPtr object,
                           const GDExtensionConstTypePtr* arguments, const char* f) {
        // The caller holds the lock for the whole of this. The object is checked first, then its
        // class, then the argument, and each failure leaves the object's settings untouched.
        FakeObject* o = e.object_locked(object, f);
        if (o == nullptr) return;
        if (o->class_name != "AudioStreamWAV") {
            e.violation_locked(std::string(f) + " of an AudioStreamWAV setter on a " + o->class_name);
            return;
        }
        const void* argument = first_argument(e, arguments, f);
        if (argument == nullptr) return;
        // A call is counted only once its object, class and argument have passed, so setter_calls
        // counts the calls that reached the switch.
        ++o->wav.setter_calls;
        // A number only from the setters that pass 64 bits (the bool's
        // one byte is all there is of it).
        std::int64_t number = 0;
        // Reading 8 bytes for the stereo flag would run past the one byte the library passes, and
        // for the data it would read the array's own storage as a number. Only setters 0 and 2
        // take this path.
        if (setter == 0 || setter == 2) std::memcpy(&number, argument, sizeof number);
        switch (setter) {
        case 0: o->wav.format = number; break;
        case 1: {
            std::uint8_t flag = 0;
            std::memcpy(&flag, argument, 1);
            o->wav.stereo = flag != 0;
            break;
        }
        case 2: o->wav.mix_rate = number; break;
        default:
            // The engine's array shares its bytes; the stand-in keeps a copy.
            if (Record* r = e.live_locked(argument, Kind::Bytes, f)) o->wav.data = *r->bytes;
            break;
        }
    }

    static void object_method_bind_ptrcall(GDExtensionMethodBindPtr bind, GDExtensionObjectPtr object,
                                           const GDExtensionConstTypePtr* arguments, GDExtensionTypePtr result) {
        Engine& e = active();
        {
            const Lock lock(e.mutex_);
            const char* f = "object_method_bind_ptrcall";
            e.note_locked(f);
            // The bind is recognised by address. Its distance from the start of wav_binds_ is the
            // setter's number, so the address of wav_binds_[2] leads to the mix rate.
            const auto wav = std::find_if(e.wav_binds_.begin(), e.wav_binds_.end(),
                                          [&](const char& b) { return bind == &b; });
            if (wav != e.wav_binds_.end()) {
                // The setters return nothing, so `result` is not looked at on this branch. The
                // checks further down are for get_mix_rate only, and each of them is reached once
                // the one before has passed.
                wav_setter(e, static_cast<std::size_t>(wav - e.wav_binds_.begin()), object, arguments, f);
            } else if (bind != &e.get_mix_rate_bind_) {
                e.violation_locked(std::string(f) + " of a method bind the engine never gave");
            } else if (object != e.audio_server_) {
                e.violation_locked(std::string(f) + " of AudioServer.get_mix_rate on another object");
            } else if (result == nullptr) {
                e.violation_locked(std::string(f) + " without room for its answer");
            } else {
                // A float result is a double in a typed call.
                std::memcpy(result, &e.mix_rate, sizeof e.mix_rate);
            }
        }
        e.run_hooks("object_method_bind_ptrcall");
    }

    static void editor_help_load_xml_from_utf8_chars(const char* data) {
        Engine& e = active();
        {
            const Lock lock(e.mutex_);
            e.note_locked("editor_help_load_xml_from_utf8_chars");
            if (data == nullptr) e.violation_locked("editor_help_load_xml_from_utf8_chars with no text");
            e.class_references_.push_back(text_or_null(data));
        }
        e.run_hooks("editor_help_load_xml_from_utf8_chars");
    }

    // ---------------------------------------------------------- built-ins

    static void variant_from_string(GDExtensionUninitializedVariantPtr dest, GDExtensionTypePtr source) {
        Engine& e = active();
        const char* f = builtin_name(Builtin::VariantFromString);
        {
            const Lock lock(e.mutex_);
            e.note_locked(f);
            // The text stays empty if the source is not a live String, and the variant is made all
            // the same. The constructors below do likewise, so that the library can always end
            // what it asked to have built.
            std::string text;
            if (Record* r = e.live_locked(source, Kind::String, f)) text = r->text;
            e.make_locked(dest, {Kind::Variant, Owner::Library, GDEXTENSION_VARIANT_TYPE_STRING, text, {}, 0});
        }
        e.run_hooks(f);
    }

    // A variant of a packed array: it shares the array's elements, as the
    // engine's do.
    template <class T>
    static void variant_from_packed(Builtin builtin, Kind kind, std::shared_ptr<std::vector<T>> Record::* elements,
                                    GDExtensionVariantType type, GDExtensionUninitializedVariantPtr dest,
                                    GDExtensionTypePtr source) {
        Engine& e = active();
        const char* f = builtin_name(builtin);
        {
            const Lock lock(e.mutex_);
            e.note_locked(f);
            Record record{Kind::Variant, Owner::Library, type, {}, {}, 0};
            // The elements start as a new empty vector and never as null, so code that later reads
            // the record need not test the pointer. A live source then replaces it with its own
            // vector, shared and not copied.
            record.*elements = std::make_shared<std::vector<T>>();
            if (Record* r = e.live_locked(source, kind, f)) record.*elements = r->*elements;
            e.make_locked(dest, std::move(record));
        }
        e.run_hooks(f);
    }

    static void variant_from_packed_vector2_array(GDExtensionUninitializedVariantPtr dest,
                                                  GDExtensionTypePtr source) {
        variant_from_packed(Builtin::VariantFromPackedVector2Array, Kind::Array, &Record::frames,
                            GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY, dest, source);
    }

    // The variant takes a reference to the object, as a Ref would.
    static void variant_from_object(GDExtensionUninitializedVariantPtr dest, GDExtensionTypePtr source) {
        Engine& e = active();
        const char* f = builtin_name(Builtin::VariantFromObject);
        {
            const Lock lock(e.mutex_);
            e.note_locked(f);
            GDExtensionObjectPtr object = nullptr;
            if (source == nullptr) {
                e.violation_locked(std::string(f) + " of nothing");
            } else {
                // `source` points to the object pointer and is not the object itself, as is usual
                // for typed calls; hence the copy of one pointer's size.
                std::memcpy(&object, source, sizeof object);
            }
            // A null object is allowed and makes an Object variant that holds nothing, with a
            // payload of 0. That differs from a null `source`, which is a violation.
            if (object != nullptr) {
                if (FakeObject* o = e.object_locked(object, f)) {
                    o->handed_over = true;
                    init_ref_locked(*o);
                } else {
                    // A pointer the engine does not know is cleared, so the variant holds no
                    // object and its destruction later has no reference to drop.
                    object = nullptr;
                }
            }
            // The object travels in the payload as an integer. This is the reference that
            // variant_destroy looks up and lets go again, so each such variant has to be destroyed
            // for the object's count to come out even.
            e.make_locked(dest, {Kind::Variant, Owner::Library, GDEXTENSION_VARIANT_TYPE_OBJECT, {}, {},
                                 static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object))});
        }
        e.run_hooks(f);
    }

    // A variant of the number at `source`: its 8 bytes, or a bool's one
    // (GDExtensionBool), which is all the engine reads of it.
    static void variant_from_number(GDExtensionUninitializedVariantPtr dest, GDExtensionTypePtr source,
                                    GDExtensionVariantType type, const char* f) {
        Engine& e = active();
        {
            const Lock lock(e.mutex_);
            e.note_locked(f);
            std::uint64_t payload = 0;
            if (source == nullptr) {
                e.violation_locked(std::string(f) + " of nothing");
            } else if (type == GDEXTENSION_VARIANT_TYPE_BOOL) {
                // The bool is brought to exactly 0 or 1, so any nonzero byte reads the same
                // afterwards. The other seven bytes of the payload are zero and not whatever lay
                // behind the library's one byte.
                payload = *static_cast<const GDExtensionBool*>(source) != 0 ? 1u : 0u;
            } else {
                // The bits are kept unchanged and without regard to type: the float 1.0 is stored
                // as 0x3ff0000000000000, and payload_float gives back the same double. Even a
                // NaN's payload survives.
                std::memcpy(&payload, source, sizeof payload);
            }
            e.make_locked(dest, {Kind::Variant, Owner::Library, type, {}, {}, payload});
        }
        e.run_hooks(f);
    }
    static void variant_from_int(GDExtensionUninitializedVariantPtr dest, GDExtensionTypePtr source) {
        variant_from_number(dest, source, GDEXTENSION_VARIANT_TYPE_INT, builtin_name(Builtin::VariantFromInt));
    }
    static void variant_from_float(GDExtensionUninitializedVariantPtr dest, GDExtensionTypePtr source) {
        variant_from_number(dest, source, GDEXTENSION_VARIANT_TYPE_FLOAT, builtin_name(Builtin::VariantFromFloat));
    }
    static void variant_from_bool(GDExtensionUninitializedVariantPtr dest, GDExtensionTypePtr source) {
        variant_from_number(dest, source, GDEXTENSION_VARIANT_TYPE_BOOL, builtin_name(Builtin::VariantFromBool));
    }

    // The engine's Variant-to-number conversions, which (unlike the strict
    // rule) take any value: `convert` of a live variant, else 0, written
    // as a T (a bool one byte).
    template <class T, class Convert>
    static void number_from_variant(Builtin builtin, GDExtensionUninitializedTypePtr dest, GDExtensionVariantPtr value,
                                    Convert convert) {
        Engine& e = active();
        const char* f = builtin_name(builtin);
        // The result starts at zero, which is what the library receives for a value that is no
        // live variant.
        T result{};
        {
            const Lock lock(e.mutex_);
            e.note_locked(f);
            if (Record* r = e.live_locked(value, Kind::Variant, f)) result = convert(*r);
        }
        // The storage at `dest` belongs to the library, so no lock is needed to write it. The size
        // is that of T: one byte for a bool and eight for the other two, which is why the bool
        // conversion must be made with GDExtensionBool.
        std::memcpy(dest, &result, sizeof result);
        e.run_hooks(f);
    }
    // These two undo the memcpy in variant_from_number and mean something only for a record of the
    // matching type, so callers test r.type first.
    static std::int64_t payload_int(const Record& r) { return std::bit_cast<std::int64_t>(r.payload); }
    static double payload_float(const Record& r) { return std::bit_cast<double>(r.payload); }

    // The engine's truth of a value: a number is true unless it is 0 (NaN
    // is true), and nil false.
    static void bool_from_variant(GDExtensionUninitializedTypePtr dest, GDExtensionVariantPtr value) {
        number_from_variant<GDExtensionBool>(Builtin::BoolFromVariant, dest, value, [](const Record& r) {
            GDExtensionBool truth = 0;
            if (r.type == GDEXTENSION_VARIANT_TYPE_BOOL || r.type == GDEXTENSION_VARIANT_TYPE_INT) {
                truth = r.payload != 0 ? 1 : 0;
            }
            // A float is compared as a number and not by its payload bits: -0.0 has its sign bit
            // set, so its payload is not 0, yet it has to be false.
            if (r.type == GDEXTENSION_VARIANT_TYPE_FLOAT) truth = payload_float(r) != 0.0 ? 1 : 0;
            return truth;
        });
    }

    static void int_from_variant(GDExtensionUninitializedTypePtr dest, GDExtensionVariantPtr value) {
        number_from_variant<std::int64_t>(Builtin::IntFromVariant, dest, value, [](const Record& r) {
            std::int64_t i = 0;
            // At most one of the three tests holds, as a record has one type; any other type
            // leaves 0. A bool gives 0 or 1, an int its own value, and a float is cut toward zero,
            // so -1.5 gives -1.
            if (r.type == GDEXTENSION_VARIANT_TYPE_BOOL) i = r.payload != 0;
            if (r.type == GDEXTENSION_VARIANT_TYPE_INT) i = payload_int(r);
            if (r.type == GDEXTENSION_VARIANT_TYPE_FLOAT) i = engine_float_to_int(payload_float(r));
            return i;
        });
    }

    static void float_from_variant(GDExtensionUninitializedTypePtr dest, GDExtensionVariantPtr value) {
        number_from_variant<double>(Builtin::FloatFromVariant, dest, value, [](const Record& r) {
            double d = 0.0;
            if (r.type == GDEXTENSION_VARIANT_TYPE_BOOL) d = r.payload != 0 ? 1.0 : 0.0;
            // A double holds 53 bits of precision, so an int beyond 2^53 may be rounded:
            // 9007199254740993 becomes 9007199254740992.
            if (r.type == GDEXTENSION_VARIANT_TYPE_INT) d = static_cast<double>(payload_int(r));
            if (r.type == GDEXTENSION_VARIANT_TYPE_FLOAT) d = payload_float(r);
            return d;
        });
    }

    // The text of a String, StringName or NodePath variant; of any other,
    // nothing the library should read (it converts only those).
    static void string_from_variant(GDExtensionUninitializedTypePtr dest, GDExtensionVariantPtr value) {
        Engine& e = active();
        const char* f = builtin_name(Builtin::StringFromVariant);
        {
            const Lock lock(e.mutex_);
            e.note_locked(f);
            std::string text;
            if (Record* r = e.live_locked(value, Kind::Variant, f)) text = r->text;
            e.make_locked(dest, {Kind::String, Owner::Library, GDEXTENSION_VARIANT_TYPE_NIL, text, {}, 0});
        }
        e.run_hooks(f);
    }

    static const void* first_argument(Engine& e, const GDExtensionConstTypePtr* arguments, const char* f) {
        // The arguments come as an array of pointers, one to each value. Both the array and its
        // first entry can be null, and either is a violation. Callers test the result and go on
        // without the argument; they must hold the lock.
        if (arguments == nullptr || arguments[0] == nullptr) {
            e.violation_locked(std::string(f) + " without its argument");
            return nullptr;
        }
        return arguments[0];
    }

    static void string_name_from_string(GDExtensionUninitializedTypePtr dest,
                                        const GDExtensionConstTypePtr* arguments) {
        Engine& e = active();
        const char* f = builtin_name(Builtin::StringNameFromString);
        {
            const Lock lock(e.mutex_);
            std::string text;
            if (const void* source = first_argument(e, arguments, f)) {
                if (Record* r = e.live_locked(source, Kind::String, f)) text = r->text;
            }
            // The note comes after the text has been read so that it can show which name was made.
            // A source that is refused is therefore reported before the call itself is noted, and
            // the StringName is then empty.
            e.note_locked(f, 0, text);
            e.make_locked(dest, {Kind::StringName, Owner::Library, GDEXTENSION_VARIANT_TYPE_NIL, text, {}, 0});
        }
        e.run_hooks(f);
    }

    // A new packed array: empty, or (`copy`) sharing the elements of the
    // one its argument is, as the engine's copy does.
    template <class T>
    static void new_packed(Builtin builtin, Kind kind, std::shared_ptr<std::vector<T>> Record::* elements,
                           GDExtensionUninitializedTypePtr dest, const GDExtensionConstTypePtr* arguments, bool copy) {
        Engine& e = active();
        const char* f = builtin_name(builtin);
        {
            const Lock lock(e.mutex_);
            e.note_locked(f);
            Record record{kind, Owner::Library, GDEXTENSION_VARIANT_TYPE_NIL, {}, {}, 0};
            record.*elements = std::make_shared<std::vector<T>>();
            // A plain new array never looks at `arguments`, which may be null for a constructor
            // that takes none. Only a copy demands its argument, and without a live one it ends up
            // as an empty array.
            if (const void* source = copy ? first_argument(e, arguments, f) : nullptr) {
                if (Record* r = e.live_locked(source, kind, f)) record.*elements = r->*elements;
            }
            e.make_locked(dest, std::move(record));
        }
        e.run_hooks(f);
    }

    static void packed_vector2_array_new(GDExtensionUninitializedTypePtr dest,
                                         const GDExtensionConstTypePtr* arguments) {
        new_packed(Builtin::PackedVector2ArrayNew, Kind::Array, &Record::frames, dest, arguments, false);
    }

    static void packed_vector2_array_copy(GDExtensionUninitializedTypePtr dest,
                                          const GDExtensionConstTypePtr* arguments) {
        new_packed(Builtin::PackedVector2ArrayCopy, Kind::Array, &Record::frames, dest, arguments, true);
    }

    static void destroy(GDExtensionTypePtr self, Kind kind, Builtin builtin) {
        Engine& e = active();
        const char* f = builtin_name(builtin);
        {
            const Lock lock(e.mutex_);
            e.note_locked(f);
            // The kind goes along so that a value is ended by the destructor of its own type. For
            // packed arrays this drops one share of the elements; other records that hold them
            // keep them alive.
            e.end_locked(self, kind, f);
        }
        e.run_hooks(f);
    }
    static void string_destroy(GDExtensionTypePtr self) { destroy(self, Kind::String, Builtin::StringDestructor); }
    static void string_name_destroy(GDExtensionTypePtr self) {
        destroy(self, Kind::StringName, Builtin::StringNameDestructor);
    }
    static void packed_vector2_array_destroy(GDExtensionTypePtr self) {
        destroy(self, Kind::Array, Builtin::PackedVector2ArrayDestructor);
    }

    // A packed array's resize, as the engine's: its one argument the new
    // size, its answer an Error, granted in full, in part or not at all as
    // `resize` says. New elements are `fresh`, so one the library never
    // wrote shows; `own` first makes the record's elements its own.
    template <class T>
    static void resize_packed(Builtin builtin, Kind kind, std::shared_ptr<std::vector<T>> Record::* elements,
                              const T& fresh, void (*own)(Record&), GDExtensionTypePtr self,
                              const GDExtensionConstTypePtr* arguments, GDExtensionTypePtr result, int32_t count) {
        Engine& e = active();
        const char* f = builtin_name(builtin);
        {
            const Lock lock(e.mutex_);
            std::int64_t asked = 0;
            // The argument is read only when exactly one was announced, so a wrong count cannot
            // lead to a read past the array. The size asked for is then taken as 0, and the count
            // is reported below.
            const void* argument = count == 1 ? first_argument(e, arguments, f) : nullptr;
            if (argument != nullptr) std::memcpy(&asked, argument, sizeof asked);
            e.note_locked(f, asked);
            if (count != 1) e.violation_locked(std::string(f) + " with " + std::to_string(count) + " arguments");
            if (result == nullptr) e.violation_locked(std::string(f) + " without room for its answer");
            std::int64_t answer = 0;
            Record* r = e.live_locked(self, kind, f);
            // A negative size changes nothing and is kept from the cast below, which would turn it
            // into a huge unsigned number.
            if (r != nullptr && asked < 0) {
                e.violation_locked(std::string(f) + " to " + std::to_string(asked));
            } else if (r != nullptr) {
                // The vector is replaced in place further down, which every record sharing it
                // would see. Where an `own` function is given, the record therefore gets its own
                // elements before `held` is bound to them.
                if (own != nullptr) own(*r);
                std::vector<T>& held = *(r->*elements);
                auto wanted = static_cast<std::size_t>(asked);
                if (wanted > held.size() && e.resize == Resize::Short) {
                    // Half of the growth is granted, rounded down: from 10 elements to 20 gives
                    // 15, and from 0 to 1 gives 0. The answer still says success, so the library
                    // notices only if it asks for the size afterwards.
                    wanted = held.size() + (wanted - held.size()) / 2;
                }
                // Only growth is refused. Shrinking, or keeping the size, succeeds even in this
                // mode, and a refused array keeps its old elements.
                if (wanted > held.size() && e.resize == Resize::Refused) {
                    answer = engine_numbers::error_out_of_memory;
                } else {
                    // Exactly as large as granted, so a write past the end
                    // is a heap overflow the address sanitizer sees.
                    std::vector<T> resized(wanted, fresh);
                    // The smaller of the two sizes is copied: growing from 3 to 5 keeps three
                    // elements and leaves two fresh ones, shrinking from 5 to 3 drops the last
                    // two. The storage is new each time, so element pointers given out earlier are
                    // no longer valid.
                    std::copy_n(held.begin(), std::min(wanted, held.size()), resized.begin());
                    held = std::move(resized);
                }
            }
            if (result != nullptr) std::memcpy(result, &answer, sizeof answer);
        }
        e.run_hooks(f);
    }

    // A packed array's size, as the engine's.
    template <class T>
    static void size_packed(Builtin builtin, Kind kind, std::shared_ptr<std::vector<T>> Record::* elements,
                            GDExtensionTypePtr self, GDExtensionTypePtr result, int32_t count) {
        Engine& e = active();
        const char* f = builtin_name(builtin);
        {
            const Lock lock(e.mutex_);
            e.note_locked(f);
            if (count != 0) e.violation_locked(std::string(f) + " with " + std::to_string(count) + " arguments");
            std::int64_t size = 0;
            // A value that is no live array answers 0, which sends the library down its path for
            // an empty array instead of leaving the answer unwritten.
            if (Record* r = e.live_locked(self, kind, f)) size = static_cast<std::int64_t>((r->*elements)->size());
            if (result == nullptr) {
                e.violation_locked(std::string(f) + " without room for its answer");
            } else {
                std::memcpy(result, &size, sizeof size);
            }
        }
        e.run_hooks(f);
    }

    static void packed_vector2_array_resize(GDExtensionTypePtr self, const GDExtensionConstTypePtr* arguments,
                                            GDExtensionTypePtr result, int32_t count) {
        // Fresh frames carry the marked NaN and not zeros, because a zero frame is silence the
        // library might well have meant to write.
        resize_packed(Builtin::PackedVector2ArrayResize, Kind::Array, &Record::frames, unwritten_frame, &own_frames,
                      self, arguments, result, count);
    }

    static void packed_vector2_array_size(GDExtensionTypePtr self, const GDExtensionConstTypePtr* /*arguments*/,
                                          GDExtensionTypePtr result, int32_t count) {
        size_packed(Builtin::PackedVector2ArraySize, Kind::Array, &Record::frames, self, result, count);
    }

    static void packed_byte_array_new(GDExtensionUninitializedTypePtr dest, const GDExtensionConstTypePtr* arguments) {
        new_packed(Builtin::PackedByteArrayNew, Kind::Bytes, &Record::bytes, dest, arguments, false);
    }

    static void packed_byte_array_destroy(GDExtensionTypePtr self) {
        destroy(self, Kind::Bytes, Builtin::PackedByteArrayDestructor);
    }

    // New bytes are 0xa5, so a byte the library never wrote shows.
    static void packed_byte_array_resize(GDExtensionTypePtr self, const GDExtensionConstTypePtr* arguments,
                                         GDExtensionTypePtr result, int32_t count) {
        // T is named because it cannot be deduced here: the literal is an int while the member
        // holds bytes, and the two would disagree.
        resize_packed<std::uint8_t>(Builtin::PackedByteArrayResize, Kind::Bytes, &Record::bytes, 0xa5, nullptr, self,
                                    arguments, result, count);
    }

    static void packed_byte_array_size(GDExtensionTypePtr self, const GDExtensionConstTypePtr* /*arguments*/,
                                       GDExtensionTypePtr result, int32_t count) {
        size_packed(Builtin::PackedByteArraySize, Kind::Bytes, &Record::bytes, self, result, count);
    }

    // ------------------------------------------------- PackedStringArray

    static void variant_from_packed_string_array(GDExtensionUninitializedVariantPtr dest, GDExtensionTypePtr source) {
        variant_from_packed(Builtin::VariantFromPackedStringArray, Kind::Strings, &Record::strings,
                            GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY, dest, source);
    }

    // A packed array of a PackedStringArray's or PackedByteArray's variant
    // (`type`) or an Array variant (the library converts only those): its
    // elements, shared (an Array's bytes: none).
    template <class T>
    static void packed_from_variant(Builtin builtin, Kind kind, std::shared_ptr<std::vector<T>> Record::* elements,
                                    GDExtensionVariantType type, GDExtensionUninitializedTypePtr dest,
                                    GDExtensionVariantPtr value) {
        Engine& e = active();
        const char* f = builtin_name(builtin);
        {
            const Lock lock(e.mutex_);
            e.note_locked(f);
            Record record{kind, Owner::Library, GDEXTENSION_VARIANT_TYPE_NIL, {}, {}, 0};
            record.*elements = std::make_shared<std::vector<T>>();
            if (Record* r = e.live_locked(value, Kind::Variant, f)) {
                // A variant need not have elements of this kind: an Array built with strings has
                // none of bytes, and the pointer is then null. The new empty vector stays in
                // place, so the result can be measured and indexed like any other.
                if (r->*elements) record.*elements = r->*elements;
                // Another type is reported, but an array is made all the same. The library is
                // expected to have asked variant_can_convert_strict first, which lets through just
                // these two types.
                if (r->type != type && r->type != GDEXTENSION_VARIANT_TYPE_ARRAY) {
                    e.violation_locked(std::string(f) + " of type " + std::to_string(r->type));
                }
            }
            e.make_locked(dest, std::move(record));
        }
        e.run_hooks(f);
    }

    static void packed_string_array_from_variant(GDExtensionUninitializedTypePtr dest, GDExtensionVariantPtr value) {
        packed_from_variant(Builtin::PackedStringArrayFromVariant, Kind::Strings, &Record::strings,
                            GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY, dest, value);
    }

    static void packed_byte_array_from_variant(GDExtensionUninitializedTypePtr dest, GDExtensionVariantPtr value) {
        packed_from_variant(Builtin::PackedByteArrayFromVariant, Kind::Bytes, &Record::bytes,
                            GDEXTENSION_VARIANT_TYPE_PACKED_BYTE_ARRAY, dest, value);
    }

    static void packed_string_array_new(GDExtensionUninitializedTypePtr dest,
                                        const GDExtensionConstTypePtr* arguments) {
        new_packed(Builtin::PackedStringArrayNew, Kind::Strings, &Record::strings, dest, arguments, false);
    }

    static void packed_string_array_copy(GDExtensionUninitializedTypePtr dest,
                                         const GDExtensionConstTypePtr* arguments) {
        new_packed(Builtin::PackedStringArrayCopy, Kind::Strings, &Record::strings, dest, arguments, true);
    }

    static void packed_string_array_destroy(GDExtensionTypePtr self) {
        destroy(self, Kind::Strings, Builtin::PackedStringArrayDestructor);
    }

    static void packed_string_array_size(GDExtensionTypePtr self, const GDExtensionConstTypePtr* /*arguments*/,
                                         GDExtensionTypePtr result, int32_t count) {
        size_packed(Builtin::PackedStringArraySize, Kind::Strings, &Record::strings, self, result, count);
    }

    // The engine copies the String in; the array's elements become its own
    // first. Its answer, a bool, is false (appended).
    static void packed_string_array_push_back(GDExtensionTypePtr self, const GDExtensionConstTypePtr* arguments,
                                              GDExtensionTypePtr result, int32_t count) {
        Engine& e = active();
        const char* f = builtin_name(Builtin::PackedStringArrayPushBack);
        {
            const Lock lock(e.mutex_);
            e.note_locked(f);
            if (count != 1) e.violation_locked(std::string(f) + " with " + std::to_string(count) + " arguments");
            std::string text;
            const void* argument = count == 1 ? first_argument(e, arguments, f) : nullptr;
            if (argument != nullptr) {
                if (Record* r = e.live_locked(argument, Kind::String, f)) text = r->text;
            }
            if (Record* r = e.live_locked(self, Kind::Strings, f)) {
                // A count above one means that a variant or a copy shares these strings, and
                // appending in place would change it too. The elements are rebuilt from their
                // texts so that each is a String of its own. The lock keeps the count steady
                // between the test and the change.
                if (r->strings.use_count() > 1) r->strings = e.elements_locked(e.texts_locked(r->strings));
                // elements_locked makes a list of one new element, and that element is taken into
                // the array. Nothing of the argument is kept, so the library still has to end its
                // own String.
                r->strings->push_back(e.elements_locked({text})->front());
            }
            if (result == nullptr) {
                e.violation_locked(std::string(f) + " without room for its answer");
            } else {
                // The answer is one byte, as a bool is in a typed call; writing more could run
                // past the room the library gave.
                const std::uint8_t appended = 0;
                std::memcpy(result, &appended, 1);
            }
        }
        e.run_hooks(f);
    }

    // The engine's print joins its arguments' text into one line.
    static void print(GDExtensionTypePtr /*result*/, const GDExtensionConstTypePtr* arguments, int32_t count) {
        Engine& e = active();
        const char* f = builtin_name(Builtin::Print);
        {
            const Lock lock(e.mutex_);
            e.note_locked(f, count);
            std::string line;
            // A `count` of 0 skips the loop and still adds an empty line, so each call to print
            // gives exactly one entry in prints_. Missing arguments end the loop after one
            // violation and not one for each argument.
            for (int32_t i = 0; i < count; ++i) {
                if (arguments == nullptr) {
                    e.violation_locked("print without its arguments");
                    break;
                }
                if (Record* r = e.live_locked(arguments[i], Kind::Variant, f)) {
                    // A value that is no String is shown by its type number, so an int prints as
                    // "<type 2>". The library is meant to print text it has put together itself,
                    // and this makes anything else stand out in the line.
                    line += r->type == GDEXTENSION_VARIANT_TYPE_STRING ? r->text
                                                                       : "<type " + std::to_string(r->type) + ">";
                }
            }
            e.prints_.push_back(line);
        }
        e.run_hooks(f);
    }

    // ---------------------------------------------------------- the entry

    static GDExtensionInterfaceFunctionPtr get_proc_address(const char* name);
};

namespace {

// Every interface function the library looks up, typed by our
// declarations: assigning to the typed members checks each fake against
// its signature.
const gdextension::InterfaceFunctions interface_fakes = [] {
    using F = Engine::Fakes;
    // The struct starts with all members null, so a function that is declared but not assigned
    // below is found by name and yet gives null, just like a name that does not exist.
    gdextension::InterfaceFunctions f{};
    f.print_error = &F::print_error;
    f.variant_destroy = &F::variant_destroy;
    f.variant_get_type = &F::variant_get_type;
    f.variant_can_convert_strict = &F::variant_can_convert_strict;
    f.get_variant_from_type_constructor = &F::get_variant_from_type_constructor;
    f.get_variant_to_type_constructor = &F::get_variant_to_type_constructor;
    f.variant_get_ptr_constructor = &F::variant_get_ptr_constructor;
    f.variant_get_ptr_destructor = &F::variant_get_ptr_destructor;
    f.variant_get_ptr_builtin_method = &F::variant_get_ptr_builtin_method;
    f.variant_get_ptr_utility_function = &F::variant_get_ptr_utility_function;
    f.string_new_with_utf8_chars = &F::string_new_with_utf8_chars;
    f.string_to_utf8_chars = &F::string_to_utf8_chars;
    f.packed_vector2_array_operator_index = &F::packed_vector2_array_operator_index;
    f.packed_byte_array_operator_index = &F::packed_byte_array_operator_index;
    f.packed_string_array_operator_index_const = &F::packed_string_array_operator_index_const;
    f.packed_byte_array_operator_index_const = &F::packed_byte_array_operator_index_const;
    f.classdb_construct_object = &F::classdb_construct_object;
    f.classdb_register_extension_class = &F::classdb_register_extension_class;
    f.classdb_register_extension_class_method = &F::classdb_register_extension_class_method;
    f.classdb_register_extension_class_property = &F::classdb_register_extension_class_property;
    f.classdb_register_extension_class_integer_constant = &F::classdb_register_extension_class_integer_constant;
    f.classdb_unregister_extension_class = &F::classdb_unregister_extension_class;
    f.object_set_instance = &F::object_set_instance;
    f.object_destroy = &F::object_destroy;
    f.classdb_register_extension_class_property_group = &F::classdb_register_extension_class_property_group;
    f.ref_set_object = &F::ref_set_object;
    f.global_get_singleton = &F::global_get_singleton;
    f.classdb_get_method_bind = &F::classdb_get_method_bind;
    f.object_method_bind_ptrcall = &F::object_method_bind_ptrcall;
    f.editor_help_load_xml_from_utf8_chars = &F::editor_help_load_xml_from_utf8_chars;
    return f;
}();

GDExtensionInterfaceFunctionPtr fake_named(std::string_view name) {
    for (const gdextension::InterfaceFunctionInfo& info : gdextension::interface_function_list) {
        if (name != info.name) continue;
        GDExtensionInterfaceFunctionPtr fake;
        // The list gives each function's offset within the struct, so one loop serves members of
        // many different types. The pointer is copied bytewise into the general type; the library
        // has to cast it back to the real signature before it calls.
        std::memcpy(&fake, reinterpret_cast<const unsigned char*>(&interface_fakes) + info.offset, sizeof fake);
        return fake;
    }
    return nullptr;
}

}  // namespace

GDExtensionInterfaceFunctionPtr Engine::Fakes::get_proc_address(const char* name) {
    Engine& e = active();
    const std::string text = text_or_null(name);
    {
        const Lock lock(e.mutex_);
        e.note_locked("get_proc_address", 0, text);
        // A removed function is noted as asked for and then answered with null. Leaving here
        // releases the lock too, as the guard ends with its scope.
        if (e.removed_functions_.contains(text)) return nullptr;
    }
    // The table is constant once built, so the search needs no lock. A null name was turned into
    // "(null)" above and is looked up like any unknown name.
    return fake_named(text);
}

// This is the one function the library is handed at its entry, as the first argument of
// ExtensionLibrary::init; it reaches all the others by name through it.
GDExtensionInterfaceGetProcAddress Engine::get_proc_address() { return &Fakes::get_proc_address; }

Engine& Engine::remove_function(std::string_view name) {
    // The name is checked first, so a misspelt one throws at once and does not quietly remove
    // nothing, which would let a scenario pass without testing anything.
    if (fake_named(name) == nullptr) {
        throw std::out_of_range("the stand-in serves no interface function " + std::string(name));
    }
    const Lock lock(mutex_);
    // A removal affects later lookups only: a pointer the library already holds keeps working. It
    // therefore has to be made before the library is initialised. This method takes the lock
    // itself and must not be called with it held.
    removed_functions_.emplace(name);
    return *this;
}

std::string Engine::text_of_locked(GDExtensionConstStringNamePtr name, const char* function) {
    // A name that is null or no live StringName gives an empty text, with the caller's name passed
    // on so that the record shows which function was handed it. Callers carry on with the empty
    // text and do not test for it.
    if (Record* r = live_locked(name, Kind::StringName, function)) return r->text;
    return {};
}

Property Engine::property_locked(const GDExtensionPropertyInfo& info, const char* function) {
    // Everything is copied out of the library's struct, texts included, because its StringNames
    // and its hint String may be ended as soon as the registering call returns. All three must be
    // live values even when their text is empty, as each goes through live_locked.
    Property p;
    p.type = info.type;
    p.name = text_of_locked(info.name, function);
    p.class_name = text_of_locked(info.class_name, function);
    p.hint = info.hint;
    if (Record* r = live_locked(info.hint_string, Kind::String, function)) p.hint_string = r->text;
    p.usage = info.usage;
    return p;
}

}  // namespace osc::standin4
