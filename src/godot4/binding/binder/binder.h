// The binder: a script method or a property of one of our classes, bound
// from a C++ function's signature in one line, as the engine binds its
// own. From the signature it makes the two ways the engine calls in (a
// variant call, for `call`, an untyped script and the inspector, and a
// typed ptrcall) and the registration record ClassDB keeps (the names,
// types, metadata, hints and usage the editor's help, GDScript's analyzer
// and the inspector read).
//
// A bound function takes where it was bound, the instance's storage, then
// its arguments, and returns its result:
//
//   PackedVector2Array frames(const Site& site, OscNode& node, float frequency,
//                             std::int64_t duration, float bend_factor);
//   bind::method<&frames>(class_name, {"Osc::frames", OSC_HERE}, {"frequency", "duration", "bend_factor"});
//
// What every bound method gets from the binder, so that no class can
// forget it:
//   - the engine's conversions of a variant call's arguments, and its call
//     errors for a wrong count or an argument of a type it does not
//     convert (the engine reports them in its own words);
//   - the calls in progress, for a storage that counts them (a node's
//     `calls`): the call is counted in before its first look at the
//     storage, and refused with one line while the node is being freed;
//   - containment: nothing raised reaches the engine, which sees one line
//     naming the method instead (`Site`: the function text of the line, and
//     the position where the method is bound).
//
// The C++ types a bound function may take and return, and what the engine
// sees of each (Type below): float (a float kept in single precision),
// double, std::int64_t, EnumValue<Tag> (an int typed as one of our enums),
// std::string (a String's text, UTF-8), std::vector<std::string> (a
// PackedStringArray's texts); as an argument only, std::vector<std::uint8_t>
// (a PackedByteArray's bytes); as a result only, PackedVector2Array and
// NewObjectOf<Tag> (a new object of ours).
//
// The last arguments may be left out of a call where their type has an
// empty value (a PackedStringArray's: no texts): bound with Optional{n},
// the registration gives the engine that value as their default, and a
// variant call with fewer arguments gets it.
//
// A function whose storage is NoInstance is bound as a static method,
// which the engine calls with no instance:
//
//   NewObjectOf<StreamClass> from_sfxr(const Site& site, NoInstance&, std::string text);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "calls.h"
#include "calls_in_progress.h"
#include "interface.h"
#include "source_position.h"
#include "values.h"

namespace osc::godot4::bind {

// A bound method's function text, "Class::method" (its error lines name
// it, and the method is registered under the part after "::"), and where it
// is bound (its error lines name that position).
struct Site {
    const char* function;
    SourcePosition declared;

    std::string_view class_name() const { return std::string_view(function).substr(0, separator()); }
    std::string_view method() const { return std::string_view(function).substr(separator() + 2); }

private:
    std::size_t separator() const { return std::string_view(function).find("::"); }
};

// An int argument or result typed as one of our enums: `Tag::class_name` is
// the enum's name as the engine writes it ("Osc.Shape").
template <class Tag>
struct EnumValue {
    std::int64_t value = 0;
};

// What the engine sees of a C++ type: its variant type, the metadata of an
// argument or result of it, the class name and usage of its property
// information; how a variant call's argument converts to it (none when the
// engine would not convert it), how a typed call passes it (8 bytes: a
// float as a double, an int as 64 bits), how a result goes back, and the
// result a refused call gives.
template <class T>
struct Type;

template <>
struct Type<float> {
    static constexpr GDExtensionVariantType variant = GDEXTENSION_VARIANT_TYPE_FLOAT;
    static constexpr GDExtensionClassMethodArgumentMetadata metadata = GDEXTENSION_METHOD_ARGUMENT_METADATA_REAL_IS_FLOAT;
    static constexpr const char* class_name = "";
    static constexpr std::uint32_t usage = gdextension::PROPERTY_USAGE_DEFAULT;
    static std::optional<float> from_variant(GDExtensionConstVariantPtr value) {
        const std::optional<double> d = gdextension::argument_as_float(value);
        if (!d) return std::nullopt;
        return static_cast<float>(*d);
    }
    static float from_ptr(GDExtensionConstTypePtr value) { return static_cast<float>(*static_cast<const double*>(value)); }
    static void to_variant(float value, GDExtensionVariantPtr result) {
        gdextension::give_float_to_variant(static_cast<double>(value), result);
    }
    static void to_ptr(float value, GDExtensionTypePtr result) { *static_cast<double*>(result) = static_cast<double>(value); }
    static float refused() { return 0.0f; }
};

template <>
struct Type<double> {
    static constexpr GDExtensionVariantType variant = GDEXTENSION_VARIANT_TYPE_FLOAT;
    static constexpr GDExtensionClassMethodArgumentMetadata metadata = GDEXTENSION_METHOD_ARGUMENT_METADATA_REAL_IS_DOUBLE;
    static constexpr const char* class_name = "";
    static constexpr std::uint32_t usage = gdextension::PROPERTY_USAGE_DEFAULT;
    static std::optional<double> from_variant(GDExtensionConstVariantPtr value) {
        return gdextension::argument_as_float(value);
    }
    static double from_ptr(GDExtensionConstTypePtr value) { return *static_cast<const double*>(value); }
    static void to_variant(double value, GDExtensionVariantPtr result) { gdextension::give_float_to_variant(value, result); }
    static void to_ptr(double value, GDExtensionTypePtr result) { *static_cast<double*>(result) = value; }
    static double refused() { return 0.0; }
};

template <>
struct Type<std::int64_t> {
    static constexpr GDExtensionVariantType variant = GDEXTENSION_VARIANT_TYPE_INT;
    static constexpr GDExtensionClassMethodArgumentMetadata metadata = GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_INT64;
    static constexpr const char* class_name = "";
    static constexpr std::uint32_t usage = gdextension::PROPERTY_USAGE_DEFAULT;
    static std::optional<std::int64_t> from_variant(GDExtensionConstVariantPtr value) {
        return gdextension::argument_as_int(value);
    }
    static std::int64_t from_ptr(GDExtensionConstTypePtr value) { return *static_cast<const std::int64_t*>(value); }
    static void to_variant(std::int64_t value, GDExtensionVariantPtr result) {
        gdextension::give_int_to_variant(value, result);
    }
    static void to_ptr(std::int64_t value, GDExtensionTypePtr result) { *static_cast<std::int64_t*>(result) = value; }
    static std::int64_t refused() { return 0; }
};

// As the engine's own enum arguments and results: an int with the enum's
// name as its class, used as an enum, with no metadata.
template <class Tag>
struct Type<EnumValue<Tag>> {
    static constexpr GDExtensionVariantType variant = GDEXTENSION_VARIANT_TYPE_INT;
    static constexpr GDExtensionClassMethodArgumentMetadata metadata = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
    static constexpr const char* class_name = Tag::class_name;
    static constexpr std::uint32_t usage =
        gdextension::PROPERTY_USAGE_DEFAULT | gdextension::PROPERTY_USAGE_CLASS_IS_ENUM;
    static std::optional<EnumValue<Tag>> from_variant(GDExtensionConstVariantPtr value) {
        const std::optional<std::int64_t> n = gdextension::argument_as_int(value);
        if (!n) return std::nullopt;
        return EnumValue<Tag>{*n};
    }
    static EnumValue<Tag> from_ptr(GDExtensionConstTypePtr value) {
        return EnumValue<Tag>{*static_cast<const std::int64_t*>(value)};
    }
    static void to_variant(EnumValue<Tag> value, GDExtensionVariantPtr result) {
        gdextension::give_int_to_variant(value.value, result);
    }
    static void to_ptr(EnumValue<Tag> value, GDExtensionTypePtr result) {
        *static_cast<std::int64_t*>(result) = value.value;
    }
    static EnumValue<Tag> refused() { return {}; }
};

// A String's text, as UTF-8. As an argument, a typed call's slot holds the
// engine's String; a variant call takes what the engine takes for a String
// parameter (a String, a StringName or a NodePath). As a result, a new
// String in the engine's slot or variant.
template <>
struct Type<std::string> {
    static constexpr GDExtensionVariantType variant = GDEXTENSION_VARIANT_TYPE_STRING;
    static constexpr GDExtensionClassMethodArgumentMetadata metadata = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
    static constexpr const char* class_name = "";
    static constexpr std::uint32_t usage = gdextension::PROPERTY_USAGE_DEFAULT;
    static std::optional<std::string> from_variant(GDExtensionConstVariantPtr value) {
        return gdextension::argument_as_text(value);
    }
    static std::string from_ptr(GDExtensionConstTypePtr value) {
        return gdextension::text_of(static_cast<GDExtensionConstStringPtr>(value));
    }
    static void to_variant(const std::string& value, GDExtensionVariantPtr result) {
        gdextension::give_text_to_variant(value, result);
    }
    static void to_ptr(const std::string& value, GDExtensionTypePtr result) {
        gdextension::give_text_to_string(value, result);
    }
    static std::string refused() { return {}; }
};

// A PackedStringArray's texts, as UTF-8. As an argument, a typed call's
// slot holds the engine's array; a variant call takes what the engine
// takes for a PackedStringArray parameter (one, or an Array). As a result,
// a new array in the engine's slot or variant. Left out, none.
template <>
struct Type<std::vector<std::string>> {
    static constexpr GDExtensionVariantType variant = GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY;
    static constexpr GDExtensionClassMethodArgumentMetadata metadata = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
    static constexpr const char* class_name = "";
    static constexpr std::uint32_t usage = gdextension::PROPERTY_USAGE_DEFAULT;
    static std::optional<std::vector<std::string>> from_variant(GDExtensionConstVariantPtr value) {
        return gdextension::argument_as_texts(value);
    }
    static std::vector<std::string> from_ptr(GDExtensionConstTypePtr value) { return gdextension::texts_of(value); }
    static void to_variant(const std::vector<std::string>& value, GDExtensionVariantPtr result) {
        gdextension::PackedStringArray array;
        fill(array, value);
        array.give_to_variant(result);
    }
    static void to_ptr(const std::vector<std::string>& value, GDExtensionTypePtr result) {
        gdextension::PackedStringArray array;
        fill(array, value);
        array.give_to_array(result);
    }
    static std::vector<std::string> refused() { return {}; }
    static std::vector<std::string> absent() { return {}; }
    // The default the registration gives the engine, in a variant it has
    // not made yet.
    static void absent_to_variant(GDExtensionUninitializedVariantPtr result) {
        const gdextension::PackedStringArray none;
        none.to_new_variant(result);
    }

private:
    static void fill(gdextension::PackedStringArray& array, const std::vector<std::string>& texts) {
        for (const std::string& text : texts) array.push_back(text);
    }
};

// An argument only: a PackedByteArray's bytes. A typed call's slot holds
// the engine's array; a variant call takes a PackedByteArray or an Array.
template <>
struct Type<std::vector<std::uint8_t>> {
    static constexpr GDExtensionVariantType variant = GDEXTENSION_VARIANT_TYPE_PACKED_BYTE_ARRAY;
    static constexpr GDExtensionClassMethodArgumentMetadata metadata = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
    static constexpr const char* class_name = "";
    static constexpr std::uint32_t usage = gdextension::PROPERTY_USAGE_DEFAULT;
    static std::optional<std::vector<std::uint8_t>> from_variant(GDExtensionConstVariantPtr value) {
        return gdextension::argument_as_bytes(value);
    }
    static std::vector<std::uint8_t> from_ptr(GDExtensionConstTypePtr value) { return gdextension::bytes_of(value); }
};

// A result only, as a virtual's bool (one byte).
template <>
struct Type<bool> {
    static constexpr GDExtensionVariantType variant = GDEXTENSION_VARIANT_TYPE_BOOL;
    static constexpr GDExtensionClassMethodArgumentMetadata metadata = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
    static constexpr const char* class_name = "";
    static constexpr std::uint32_t usage = gdextension::PROPERTY_USAGE_DEFAULT;
    static void to_ptr(bool value, GDExtensionTypePtr result) { *static_cast<GDExtensionBool*>(result) = value ? 1 : 0; }
    static bool refused() { return false; }
};

// A result only: a new object of ours handed back through the engine's
// Ref, which takes over its first reference (none: the Ref stays empty).
struct NewObject {
    GDExtensionObjectPtr object = nullptr;
};
template <>
struct Type<NewObject> {
    static void to_ptr(NewObject value, GDExtensionTypePtr result) {
        if (value.object != nullptr) gdextension::api().ref_set_object(result, value.object);
    }
    static NewObject refused() { return {}; }
};

// A method's result: a new object of ours, a RefCounted of the class
// `Tag::class_name`, whose first reference the engine takes over: a typed
// call's slot is the engine's Ref, a variant call's an Object variant
// (none: a null Ref, a null Object).
template <class Tag>
struct NewObjectOf {
    GDExtensionObjectPtr object = nullptr;
};
template <class Tag>
struct Type<NewObjectOf<Tag>> {
    static constexpr GDExtensionVariantType variant = GDEXTENSION_VARIANT_TYPE_OBJECT;
    static constexpr GDExtensionClassMethodArgumentMetadata metadata = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
    static constexpr const char* class_name = Tag::class_name;
    static constexpr std::uint32_t usage = gdextension::PROPERTY_USAGE_DEFAULT;
    static void to_variant(NewObjectOf<Tag> value, GDExtensionVariantPtr result) {
        gdextension::give_object_to_variant(value.object, result);
    }
    static void to_ptr(NewObjectOf<Tag> value, GDExtensionTypePtr result) {
        Type<NewObject>::to_ptr(NewObject{value.object}, result);
    }
    static NewObjectOf<Tag> refused() { return {}; }
};

// An argument only: a pointer the engine passes in its slot (`_mix`'s
// buffer of frames).
template <class T>
struct Type<T*> {
    static T* from_ptr(GDExtensionConstTypePtr value) { return *static_cast<T* const*>(value); }
};

// A result only: the array is handed over (shared, not copied).
template <>
struct Type<gdextension::PackedVector2Array> {
    static constexpr GDExtensionVariantType variant = GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY;
    static constexpr GDExtensionClassMethodArgumentMetadata metadata = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
    static constexpr const char* class_name = "";
    static constexpr std::uint32_t usage = gdextension::PROPERTY_USAGE_DEFAULT;
    static void to_variant(const gdextension::PackedVector2Array& value, GDExtensionVariantPtr result) {
        value.give_to_variant(result);
    }
    static void to_ptr(const gdextension::PackedVector2Array& value, GDExtensionTypePtr result) {
        value.give_to_array(result);
    }
    static gdextension::PackedVector2Array refused() { return gdextension::PackedVector2Array(); }
};

// The storage of a static method: none, the engine calls it with no
// instance.
struct NoInstance {};

// A storage that counts the calls in progress on it (a node's).
template <class Storage>
concept CountsCalls = requires(Storage& storage) {
    { storage.calls } -> std::same_as<CallCount&>;
};

// The one line of a call refused because its node is being freed: the
// call does nothing and returns what a refused call returns (an empty
// block, a getter's zero, nothing set).
void refuse_while_freed(const Site& site);

// A call's entry into a storage: counted in (and out at the end) where the
// storage counts its calls, refused while it is being freed.
template <class Storage>
class Entry;

template <class Storage>
    requires CountsCalls<Storage>
class Entry<Storage> {
public:
    explicit Entry(Storage& storage) noexcept : in_progress_(storage.calls) {}
    bool refused() const noexcept { return in_progress_.refused(); }

private:
    const CallCount::InProgress in_progress_;
};

template <class Storage>
    requires(!CountsCalls<Storage>)
class Entry<Storage> {
public:
    explicit Entry(Storage& /*storage*/) noexcept {}
    bool refused() const noexcept { return false; }
};

// A method's flags: a getter is const, as the engine's own are.
enum class Flags { Normal, Const };

// The registration record of one method, built from the types the binder
// read off its signature; the engine copies what it keeps.
struct Parameter {
    const char* name;
    GDExtensionVariantType variant;
    GDExtensionClassMethodArgumentMetadata metadata;
    const char* class_name;
    std::uint32_t usage;
};
struct MethodRecord {
    const Site* site;
    GDExtensionClassMethodCall call;
    GDExtensionClassMethodPtrCall ptrcall;
    Flags flags;
    bool is_static;
    bool has_result;
    Parameter result;
    const Parameter* arguments;
    std::size_t argument_count;
    // The last `optional_count` arguments may be left out: the default of
    // argument i made in a variant the engine copies.
    std::size_t optional_count = 0;
    void (*absent_to_variant)(std::size_t i, GDExtensionUninitializedVariantPtr result) = nullptr;
};

// How many of a method's last arguments a call may leave out.
struct Optional {
    std::size_t trailing = 0;
};

// Whether an argument of type T may be left out.
template <class T>
concept MayBeAbsent = requires(GDExtensionUninitializedVariantPtr result) {
    { Type<T>::absent() } -> std::same_as<T>;
    Type<T>::absent_to_variant(result);
};
void register_method(GDExtensionConstStringNamePtr class_name, const MethodRecord& record);

// A bound function's result type.
template <class Function>
struct Signature;
template <class Result, class Storage, class... Arguments>
struct Signature<Result (*)(const Site&, Storage&, Arguments...)> {
    using result = Result;
    template <std::size_t I>
    using argument = std::tuple_element_t<I, std::tuple<Arguments...>>;
};

template <auto Function>
struct Bound;

template <class Result, class Storage, class... Arguments,
          Result (*Function)(const Site&, Storage&, Arguments...)>
struct Bound<Function> {
    // Where the method was bound, and how many of its last arguments a call
    // may leave out: set once, when it registers.
    static inline Site site{"", {"", 0}};
    static inline std::size_t optional = 0;

    // A static method's: called with no instance, it has no storage.
    static constexpr bool is_static = std::is_same_v<Storage, NoInstance>;
    static inline NoInstance no_instance{};

    static Storage& storage(GDExtensionClassInstancePtr instance) {
        if constexpr (is_static) {
            return no_instance;
        } else {
            return *static_cast<Storage*>(instance);
        }
    }

    template <std::size_t... I>
    static Result invoke_typed(Storage& storage, [[maybe_unused]] const GDExtensionConstTypePtr* arguments,
                               std::index_sequence<I...>) {
        // Each argument read in order, before the call.
        std::tuple<Arguments...> values{Type<Arguments>::from_ptr(arguments[I])...};
        return Function(site, storage, std::get<I>(values)...);
    }

    static void give_refused_to_variant(GDExtensionVariantPtr result) {
        if constexpr (!std::is_void_v<Result>) {
            guarded(site.function, site.declared, [&] { Type<Result>::to_variant(Type<Result>::refused(), result); });
        }
    }

    static void give_refused_to_ptr(GDExtensionTypePtr result) {
        if constexpr (!std::is_void_v<Result>) {
            guarded(site.function, site.declared, [&] { Type<Result>::to_ptr(Type<Result>::refused(), result); });
        }
    }

    // A variant call: the count and each argument checked and converted as
    // the engine checks those of its own methods; a refusal goes back
    // through the engine's call error, which the engine reports in its own
    // words.
    static void call(void* /*method_userdata*/, GDExtensionClassInstancePtr instance,
                     const GDExtensionConstVariantPtr* arguments, GDExtensionInt count, GDExtensionVariantPtr result,
                     GDExtensionCallError* error) {
        error->error = GDEXTENSION_CALL_OK;
        if (!is_static && instance == nullptr) {
            error->error = GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL;
            return;
        }
        // From here to the return the storage outlives the call.
        const Entry<Storage> entry(storage(instance));
        constexpr auto most = static_cast<GDExtensionInt>(sizeof...(Arguments));
        if (!count_accepted(count, most - static_cast<GDExtensionInt>(optional), most, *error)) return;
        if (entry.refused()) {
            refuse_while_freed(site);
            give_refused_to_variant(result);
            return;
        }
        guarded(site.function, site.declared, [&] {
            convert_and_call(instance, arguments, count, result, *error, std::index_sequence_for<Arguments...>{});
        });
    }

    template <std::size_t... I>
    static void convert_and_call(GDExtensionClassInstancePtr instance,
                                 [[maybe_unused]] const GDExtensionConstVariantPtr* arguments,
                                 [[maybe_unused]] GDExtensionInt count, GDExtensionVariantPtr result,
                                 GDExtensionCallError& error, std::index_sequence<I...>) {
        [[maybe_unused]] std::tuple<std::optional<Arguments>...> converted;
        // The first argument the engine would not convert is the one the
        // call error names; one left out takes its default.
        const bool all = (convert_one<I>(arguments, count, converted, error) && ... && true);
        if (!all) return;
        if constexpr (std::is_void_v<Result>) {
            Function(site, storage(instance), *std::get<I>(converted)...);
        } else {
            Type<Result>::to_variant(Function(site, storage(instance), *std::get<I>(converted)...), result);
        }
    }

    template <std::size_t I>
    static bool convert_one(const GDExtensionConstVariantPtr* arguments, GDExtensionInt count,
                            std::tuple<std::optional<Arguments>...>& converted, GDExtensionCallError& error) {
        using Argument = std::tuple_element_t<I, std::tuple<Arguments...>>;
        if constexpr (MayBeAbsent<Argument>) {
            if (static_cast<GDExtensionInt>(I) >= count) {
                std::get<I>(converted) = Type<Argument>::absent();
                return true;
            }
        }
        std::get<I>(converted) = Type<Argument>::from_variant(arguments[I]);
        if (std::get<I>(converted)) return true;
        error.error = GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT;
        error.argument = static_cast<int32_t>(I);
        error.expected = Type<Argument>::variant;
        return false;
    }

    // A typed call: the engine has checked and converted every argument
    // and passes each as its type's own value.
    static void ptrcall(void* /*method_userdata*/, GDExtensionClassInstancePtr instance,
                        const GDExtensionConstTypePtr* arguments, GDExtensionTypePtr result) {
        if (!is_static && instance == nullptr) return;
        // From here to the return the storage outlives the call.
        const Entry<Storage> entry(storage(instance));
        if (entry.refused()) {
            refuse_while_freed(site);
            give_refused_to_ptr(result);
            return;
        }
        call_typed(storage(instance), arguments, result);
    }

    // The call with the engine's typed arguments, its result into
    // `result`; whether it returned (a thrown exception is reported and
    // goes no further).
    static bool call_typed(Storage& storage, const GDExtensionConstTypePtr* arguments, GDExtensionTypePtr result) {
        bool done = false;
        guarded(site.function, site.declared, [&] {
            if constexpr (std::is_void_v<Result>) {
                invoke_typed(storage, arguments, std::index_sequence_for<Arguments...>{});
            } else {
                Type<Result>::to_ptr(invoke_typed(storage, arguments, std::index_sequence_for<Arguments...>{}),
                                     result);
            }
            done = true;
        });
        return done;
    }

    // As a virtual: a typed call whose result the engine always reads, so
    // a refused or failed call gives the type's refused value.
    static void virtual_call(GDExtensionClassInstancePtr instance, const GDExtensionConstTypePtr* arguments,
                             GDExtensionTypePtr result) {
        if (instance == nullptr) {
            give_refused_to_ptr(result);
            return;
        }
        const Entry<Storage> entry(storage(instance));
        if (entry.refused()) {
            refuse_while_freed(site);
            give_refused_to_ptr(result);
            return;
        }
        if (!call_typed(storage(instance), arguments, result)) give_refused_to_ptr(result);
    }

    // The default of argument i, for the registration.
    static void absent_to_variant([[maybe_unused]] std::size_t i,
                                  [[maybe_unused]] GDExtensionUninitializedVariantPtr result) {
        [[maybe_unused]] std::size_t k = 0;
        (
            [&] {
                if constexpr (MayBeAbsent<Arguments>) {
                    if (k == i) Type<Arguments>::absent_to_variant(result);
                }
                ++k;
            }(),
            ...);
    }

    // Whether each of the last `trailing` arguments may be left out.
    static constexpr bool may_leave_out(std::size_t trailing) {
        constexpr bool absent[] = {MayBeAbsent<Arguments>..., true};
        for (std::size_t i = sizeof...(Arguments) - trailing; i < sizeof...(Arguments); ++i) {
            if (!absent[i]) return false;
        }
        return trailing <= sizeof...(Arguments);
    }

    static void bind(GDExtensionConstStringNamePtr class_name, const Site& where,
                     const std::array<const char*, sizeof...(Arguments)>& names, Flags flags,
                     Optional optional_arguments = {}) {
        site = where;
        optional = optional_arguments.trailing;
        std::array<Parameter, sizeof...(Arguments) + 1> parameters{};
        std::size_t i = 0;
        ((parameters[i] = Parameter{names[i], Type<Arguments>::variant, Type<Arguments>::metadata,
                                    Type<Arguments>::class_name, Type<Arguments>::usage},
          ++i),
         ...);
        MethodRecord record{&site, &call, &ptrcall, flags, is_static, !std::is_void_v<Result>, {}, parameters.data(),
                            sizeof...(Arguments), optional, &absent_to_variant};
        if constexpr (!std::is_void_v<Result>) {
            record.result = Parameter{"", Type<Result>::variant, Type<Result>::metadata, Type<Result>::class_name,
                                      Type<Result>::usage};
        }
        register_method(class_name, record);
    }
};

// Binds `Function` as a method of the class `class_name`, named after
// `site`'s function text, with its arguments' names.
template <auto Function, std::size_t Count = 0>
void method(GDExtensionConstStringNamePtr class_name, const Site& site, const char* const (&names)[Count],
            Flags flags = Flags::Normal) {
    std::array<const char*, Count> kept{};
    for (std::size_t i = 0; i < Count; ++i) kept[i] = names[i];
    Bound<Function>::bind(class_name, site, kept, flags);
}
template <auto Function>
void method(GDExtensionConstStringNamePtr class_name, const Site& site, Flags flags = Flags::Normal) {
    Bound<Function>::bind(class_name, site, {}, flags);
}
// The same, with the last arguments' defaults.
template <auto Function, Optional Leave, std::size_t Count>
void method(GDExtensionConstStringNamePtr class_name, const Site& site, const char* const (&names)[Count],
            Flags flags = Flags::Normal) {
    static_assert(Bound<Function>::may_leave_out(Leave.trailing), "only an argument with an empty value is left out");
    std::array<const char*, Count> kept{};
    for (std::size_t i = 0; i < Count; ++i) kept[i] = names[i];
    Bound<Function>::bind(class_name, site, kept, flags, Leave);
}

// A property of the class, after its setter and getter are bound as
// methods: its hint (PropertyHint) and hint text for the inspector; its
// type, class name and usage are the getter's result's, and the names of
// its accessors those they were bound under.
struct Hint {
    std::uint32_t hint;
    const char* text;
};
void register_property(GDExtensionConstStringNamePtr class_name, const char* name, const Parameter& value, Hint hint,
                       std::string_view setter, std::string_view getter);

// The inspector group of the properties registered after it on the class,
// up to the next group.
void group(GDExtensionConstStringNamePtr class_name, std::string_view name);

template <auto Setter, auto Getter>
void property(GDExtensionConstStringNamePtr class_name, const char* name, Hint hint) {
    using Value = typename Signature<decltype(Getter)>::result;
    static_assert(std::is_same_v<Value, typename Signature<decltype(Setter)>::template argument<0>>,
                  "a property's setter takes what its getter returns");
    register_property(class_name, name,
                      Parameter{name, Type<Value>::variant, Type<Value>::metadata, Type<Value>::class_name,
                                Type<Value>::usage},
                      hint, Bound<Setter>::site.method(), Bound<Getter>::site.method());
}

// A property whose getter is a method the class inherits from its engine
// base (AudioStream.get_length, which answers through the class's
// virtual): its type is the setter's argument's.
template <auto Setter>
void property_with_inherited_getter(GDExtensionConstStringNamePtr class_name, const char* name, Hint hint,
                                    std::string_view getter) {
    using Value = typename Signature<decltype(Setter)>::template argument<0>;
    register_property(class_name, name,
                      Parameter{name, Type<Value>::variant, Type<Value>::metadata, Type<Value>::class_name,
                                Type<Value>::usage},
                      hint, Bound<Setter>::site.method(), getter);
}

// A virtual method of the class, which the engine looks up by name and
// calls with its arguments and result in slots as a typed call's: bound
// from a function of the same form as a method's, with the same
// containment, and the same refusal while a node is being freed.
struct Virtual {
    const char* name;
    GDExtensionClassCallVirtual call;
};

// `Function` as the virtual named after `site`'s function text.
template <auto Function>
Virtual virtual_method(const Site& site) {
    Bound<Function>::site = site;
    return Virtual{Bound<Function>::site.method().data(), &Bound<Function>::virtual_call};
}

}  // namespace osc::godot4::bind
