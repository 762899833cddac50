// AudioStreamOsc: the resource, its three properties (shape, frequency,
// bend_factor) with their setters and getters, and `_instantiate_playback`.
#include <array>
#include <optional>

#include "contain.h"
#include "decimal.h"
#include "shape.h"
#include "stream.h"
#include "values.h"

namespace osc::godot4 {
namespace {

using gdextension::api;
using gdextension::Interface;
using gdextension::report_error;
using gdextension::String;
using gdextension::StringName;

// The names the stream class keeps from registration to deinitialization,
// on the heap (as ClassNames in class_registration.cpp).
struct StreamNames {
    StringName stream{"AudioStreamOsc"};
    StringName base{"AudioStream"};
    StringName instantiate_playback{"_instantiate_playback"};
    StringName audio_server{"AudioServer"};
    StringName get_mix_rate{"get_mix_rate"};
};
StreamNames* names = nullptr;

using shape::property_hint_enum;
using shape::property_hint_none;
using shape::property_hint_range;
using shape::property_usage_default;

// What the library looks up once the classes register:
// AudioServer.get_mix_rate (the getters' variant results are made with
// the built-ins bound before any class registers).
GDExtensionMethodBindPtr get_mix_rate = nullptr;

// The engine's mix rate, read on the main thread as a playback is made:
// AudioServer.get_mix_rate(). Without the server, the engine's default,
// after an error line.
float engine_mix_rate() {
    constexpr double fallback = 44100.0;
    GDExtensionObjectPtr server = api().global_get_singleton(names->audio_server.get());
    if (server == nullptr) {
        report_error({tag, "the engine has no AudioServer; the stream plays at 44100 Hz"},
                     "AudioStreamOsc::_instantiate_playback", OSC_HERE);  // report: stream.no_audio_server
        return static_cast<float>(fallback);
    }
    double rate = fallback;
    api().object_method_bind_ptrcall(get_mix_rate, server, nullptr, &rate);
    return static_cast<float>(rate);
}

StreamInstance& stream_of(GDExtensionClassInstancePtr instance) {
    return *static_cast<StreamInstance*>(instance);
}

// `_instantiate_playback`: a new playback sharing this stream's settings,
// handed back through the engine's Ref, which takes over the new object's
// first reference.
void call_instantiate_playback(GDExtensionClassInstancePtr instance, const GDExtensionConstTypePtr* /*arguments*/,
                               GDExtensionTypePtr result) {
    if (instance == nullptr || names == nullptr) return;
    const bool done = contain([&] {
        GDExtensionObjectPtr playback = new_playback(stream_of(instance).settings, engine_mix_rate());
        if (playback != nullptr) api().ref_set_object(result, playback);
    });
    if (!done) {
        report_error({tag, "making a playback failed (check stderr for output)"},
                     "AudioStreamOsc::_instantiate_playback", OSC_HERE);  // report: stream.instantiate_failed
    }
}

VirtualTable<1> virtuals;

GDExtensionClassCallVirtual get_virtual(void* /*class_userdata*/, GDExtensionConstStringNamePtr name) {
    return virtuals.find(name);
}

GDExtensionObjectPtr create_instance(void* /*class_userdata*/) {
    if (names == nullptr) return nullptr;
    const Constructed made = construct_object<StreamInstance>(names->base.get(), names->stream.get());
    if (made.failed) {
        report_error({tag, "error constructing AudioStreamOsc: constructor panicked (check stderr for output)"},
                     "AudioStreamOsc::AudioStreamOsc", OSC_HERE);  // report: stream.constructor_failed
    }
    return made.object;
}

void free_instance(void* /*class_userdata*/, GDExtensionClassInstancePtr instance) {
    delete static_cast<StreamInstance*>(instance);
}

// ------------------------------------------------------------ the settings

enum class Setting { Shape, Frequency, BendFactor };

struct Accessor {
    const char* name;
    Setting setting;
    bool is_setter;
    // The function text of its error lines, and where it is declared.
    const char* function;
    SourcePosition declared;
};

// clang-format off
constexpr Accessor accessors[] = {
    {"set_shape",       Setting::Shape,      true,  "AudioStreamOsc::set_shape",       OSC_HERE},  // call: stream.set_shape
    {"get_shape",       Setting::Shape,      false, "AudioStreamOsc::get_shape",       OSC_HERE},
    {"set_frequency",   Setting::Frequency,  true,  "AudioStreamOsc::set_frequency",   OSC_HERE},
    {"get_frequency",   Setting::Frequency,  false, "AudioStreamOsc::get_frequency",   OSC_HERE},
    {"set_bend_factor", Setting::BendFactor, true,  "AudioStreamOsc::set_bend_factor", OSC_HERE},
    {"get_bend_factor", Setting::BendFactor, false, "AudioStreamOsc::get_bend_factor", OSC_HERE},
};
// clang-format on

// A setter's argument or a getter's result: the shape as an int, the
// others as a double.
union Value {
    std::int64_t i;
    double f;
};

bool is_int(Setting setting) { return setting == Setting::Shape; }

// Changes a setting; every playback of the stream hears it from its next
// block. A shape outside 0..3 is refused with an error line and the shape
// stays. Frequencies and bend factors are taken as they come, as the node
// takes them: zero, negative, infinite and NaN give what the oscillator's
// arithmetic gives.
void set(const Accessor& accessor, StreamSettings& settings, Value value) {
    switch (accessor.setting) {
    case Setting::Shape:
        if (!shape::waveform_of(value.i)) {
            report_error({tag, shape::refusal_words[0], Decimal(value.i).text(), shape::refusal_words[1]},
                         accessor.function, accessor.declared);
            return;
        }
        settings.shape.store(static_cast<std::int32_t>(value.i), std::memory_order_relaxed);
        return;
    case Setting::Frequency: settings.frequency.store(value.f, std::memory_order_relaxed); return;
    case Setting::BendFactor: settings.bend_factor.store(value.f, std::memory_order_relaxed); return;
    }
}

Value get(const Accessor& accessor, const StreamSettings& settings) {
    Value value{};
    switch (accessor.setting) {
    case Setting::Shape: value.i = settings.shape.load(std::memory_order_relaxed); break;
    case Setting::Frequency: value.f = settings.frequency.load(std::memory_order_relaxed); break;
    case Setting::BendFactor: value.f = settings.bend_factor.load(std::memory_order_relaxed); break;
    }
    return value;
}

GDExtensionVariantType engine_type(Setting setting) {
    return is_int(setting) ? GDEXTENSION_VARIANT_TYPE_INT : GDEXTENSION_VARIANT_TYPE_FLOAT;
}

// A variant call (`call`, an untyped script, the inspector, an animation):
// the count and the argument checked as the engine checks its own methods'.
void call(void* method_userdata, GDExtensionClassInstancePtr instance, const GDExtensionConstVariantPtr* arguments,
          GDExtensionInt count, GDExtensionVariantPtr result, GDExtensionCallError* error) {
    const Accessor& accessor = *static_cast<const Accessor*>(method_userdata);
    const GDExtensionInt wanted = accessor.is_setter ? 1 : 0;
    error->error = GDEXTENSION_CALL_OK;
    if (instance == nullptr) {
        error->error = GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL;
        return;
    }
    if (!count_accepted(count, wanted, *error)) return;
    guarded(accessor.function, accessor.declared, [&] {
        StreamSettings& settings = *stream_of(instance).settings;
        if (!accessor.is_setter) {
            const Value value = get(accessor, settings);
            if (is_int(accessor.setting)) {
                gdextension::give_int_to_variant(value.i, result);
            } else {
                gdextension::give_float_to_variant(value.f, result);
            }
            return;
        }
        Value value{};
        bool ok = false;
        if (is_int(accessor.setting)) {
            const std::optional<std::int64_t> n = gdextension::argument_as_int(arguments[0]);
            ok = n.has_value();
            if (ok) value.i = *n;
        } else {
            const std::optional<double> f = gdextension::argument_as_float(arguments[0]);
            ok = f.has_value();
            if (ok) value.f = *f;
        }
        if (!ok) {
            error->error = GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT;
            error->argument = 0;
            error->expected = engine_type(accessor.setting);
            return;
        }
        set(accessor, settings, value);
    });
}

// A typed call: an int argument or result as 64 bits, a float as a double.
void ptrcall(void* method_userdata, GDExtensionClassInstancePtr instance, const GDExtensionConstTypePtr* arguments,
             GDExtensionTypePtr result) {
    const Accessor& accessor = *static_cast<const Accessor*>(method_userdata);
    if (instance == nullptr) return;
    guarded(accessor.function, accessor.declared, [&] {
        StreamSettings& settings = *stream_of(instance).settings;
        if (accessor.is_setter) {
            Value value{};
            if (is_int(accessor.setting)) {
                value.i = *static_cast<const std::int64_t*>(arguments[0]);
            } else {
                value.f = *static_cast<const double*>(arguments[0]);
            }
            set(accessor, settings, value);
        } else {
            const Value value = get(accessor, settings);
            if (is_int(accessor.setting)) {
                *static_cast<std::int64_t*>(result) = value.i;
            } else {
                *static_cast<double*>(result) = value.f;
            }
        }
    });
}

struct PropertyText {
    const char* name;
    Setting setting;
    std::uint32_t hint;
    const char* hint_string;
    // The enum's class, for the shape.
    const char* class_name;
    std::uint32_t usage;
    const char* setter;
    const char* getter;
};

// clang-format off
constexpr PropertyText properties[] = {
    {"shape", Setting::Shape, property_hint_enum, shape::hint_string, shape::class_name,
     shape::enum_usage, "set_shape", "get_shape"},
    {"frequency", Setting::Frequency, property_hint_range, "20,20000,0.1,or_greater,or_less,exp,suffix:Hz", "",
     property_usage_default, "set_frequency", "get_frequency"},
    {"bend_factor", Setting::BendFactor, property_hint_range, "0,1,0.001,or_greater,or_less", "",
     property_usage_default, "set_bend_factor", "get_bend_factor"},
};
// clang-format on

const char* argument_name(Setting setting) {
    switch (setting) {
    case Setting::Shape: return "shape";
    case Setting::Frequency: return "frequency";
    case Setting::BendFactor: return "bend_factor";
    }
    return "value";
}

void register_accessors(GDExtensionConstStringNamePtr class_name) {
    StringName no_name("");
    String no_hint("");
    for (const Accessor& accessor : accessors) {
        StringName name(accessor.name);
        StringName parameter(argument_name(accessor.setting));
        const GDExtensionClassMethodArgumentMetadata metadata = is_int(accessor.setting)
                                                                    ? GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_INT32
                                                                    : GDEXTENSION_METHOD_ARGUMENT_METADATA_REAL_IS_DOUBLE;
        GDExtensionPropertyInfo value_info{engine_type(accessor.setting), parameter.get(), no_name.get(),
                                           property_hint_none, no_hint.get(), property_usage_default};
        GDExtensionClassMethodArgumentMetadata argument_metadata = metadata;
        GDExtensionClassMethodInfo info{};
        info.name = name.get();
        info.method_userdata = const_cast<Accessor*>(&accessor);
        info.call_func = &call;
        info.ptrcall_func = &ptrcall;
        info.method_flags = accessor.is_setter ? GDEXTENSION_METHOD_FLAGS_DEFAULT
                                               : GDEXTENSION_METHOD_FLAGS_DEFAULT | GDEXTENSION_METHOD_FLAG_CONST;
        if (accessor.is_setter) {
            info.has_return_value = 0;
            info.return_value_info = nullptr;
            info.return_value_metadata = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
            info.argument_count = 1;
            info.arguments_info = &value_info;
            info.arguments_metadata = &argument_metadata;
        } else {
            value_info.name = no_name.get();
            info.has_return_value = 1;
            info.return_value_info = &value_info;
            info.return_value_metadata = metadata;
            info.argument_count = 0;
            info.arguments_info = nullptr;
            info.arguments_metadata = nullptr;
        }
        info.default_argument_count = 0;
        info.default_arguments = nullptr;
        api().classdb_register_extension_class_method(Interface::library(), class_name, &info);
    }
    for (const PropertyText& property : properties) {
        StringName name(property.name);
        StringName enum_class(property.class_name);
        String hint(property.hint_string);
        StringName setter(property.setter);
        StringName getter(property.getter);
        const GDExtensionPropertyInfo info{engine_type(property.setting), name.get(), enum_class.get(), property.hint,
                                           hint.get(), property.usage};
        api().classdb_register_extension_class_property(Interface::library(), class_name, &info, setter.get(),
                                                        getter.get());
    }
}

}  // namespace

bool register_stream_classes() {
    if (!Interface::has_builtins()) return false;
    auto made = std::make_unique<StreamNames>();
    const GDExtensionMethodBindPtr found = api().classdb_get_method_bind(
        made->audio_server.get(), made->get_mix_rate.get(), gdextension::audio_server_get_mix_rate_hash);
    if (found == nullptr) {
        report_error({tag, "this engine lacks AudioServer.get_mix_rate, which AudioStreamOsc needs; it is not "
                      "registered"},
                     "initialize", OSC_HERE);  // report: stream.lacks
        return false;
    }
    get_mix_rate = found;

    register_playback_class();
    virtuals.entries[0].function = &call_instantiate_playback;
    virtuals.entries[0].key.store(decltype(virtuals)::key_of(made->instantiate_playback.get()),
                                  std::memory_order_release);
    GDExtensionClassCreationInfo info{};
    info.is_virtual = 0;
    info.is_abstract = 0;
    info.create_instance_func = &create_instance;
    info.free_instance_func = &free_instance;
    info.get_virtual_func = &get_virtual;
    // Kept from here on: what is kept is unregistered at the end.
    delete names;
    names = made.release();
    api().classdb_register_extension_class(Interface::library(), names->stream.get(), names->base.get(), &info);
    register_accessors(names->stream.get());
    return true;
}

void unregister_stream_classes() {
    virtuals.clear();
    if (names != nullptr) {
        const std::unique_ptr<StreamNames> kept(names);
        names = nullptr;
        api().classdb_unregister_extension_class(Interface::library(), kept->stream.get());
    }
    unregister_playback_class();
    get_mix_rate = nullptr;
}

}  // namespace osc::godot4
