// The properties of Osc, as every Godot 4 node keeps its settings: `shape`
// (the enum Osc.Shape) and `sample_rate` (Hz), each with a setter and a
// getter registered as methods, so that the inspector shows them, a scene
// stores them and duplicate() copies them. The phase is the running voice
// and no property: a copy or a loaded node starts at phase 0.
//
// set_sample_rate is one of the script methods (methods.cpp); the other
// three accessors are here, each served on both of the engine's ways in.
#include <cstdint>
#include <optional>

#include "osc_node.h"
#include "contain.h"
#include "decimal.h"
#include "shape.h"
#include "values.h"

namespace osc::godot4 {
namespace {

using gdextension::api;
using gdextension::Interface;
using gdextension::report_error;

enum class Access { SetShape, GetShape, GetSampleRate };

struct Accessor {
    const char* name;
    Access access;
    // The function text of its error lines.
    const char* function;
    // Where the accessor is declared; its error lines name this position.
    SourcePosition declared;
};

// clang-format off
constexpr Accessor accessors[] = {
    {"set_shape",       Access::SetShape,      "Osc::set_shape",       OSC_HERE},  // call: set_shape
    {"get_shape",       Access::GetShape,      "Osc::get_shape",       OSC_HERE},  // call: get_shape
    {"get_sample_rate", Access::GetSampleRate, "Osc::get_sample_rate", OSC_HERE},  // call: get_sample_rate
};
// clang-format on

// What the inspector takes for the rate: whole Hz from 1 up, the slider
// reaching 192 kHz and a typed value beyond it taken as well. A script may
// set any float with set_sample_rate, as before.
constexpr const char* sample_rate_hint = "1,192000,1,or_greater,suffix:Hz";

// A number that is no shape is refused, and the shape stays as it was.
void set_shape(const Accessor& accessor, OscNode& node, std::int64_t value) {
    const std::optional<Waveform> waveform = shape::waveform_of(value);
    if (!waveform) {
        report_error({tag, shape::refusal_words[0], Decimal(value).text(), shape::refusal_words[1]},
                     accessor.function, accessor.declared);
        return;
    }
    const std::lock_guard<std::mutex> hold(node.lock);
    node.osc.waveform = *waveform;
}

std::int64_t get_shape(OscNode& node) {
    const std::lock_guard<std::mutex> hold(node.lock);
    return shape::number(node.osc.waveform);
}

double get_sample_rate(OscNode& node) {
    const std::lock_guard<std::mutex> hold(node.lock);
    return static_cast<double>(node.osc.sample_rate);
}

// A variant call: the count, then the argument converted as the engine
// converts those of its own methods; a refusal goes back through the call
// error.
void call(void* method_userdata, GDExtensionClassInstancePtr instance,
          const GDExtensionConstVariantPtr* arguments, GDExtensionInt count,
          GDExtensionVariantPtr result, GDExtensionCallError* error) {
    const Accessor& accessor = *static_cast<const Accessor*>(method_userdata);
    const GDExtensionInt wanted = accessor.access == Access::SetShape ? 1 : 0;
    error->error = GDEXTENSION_CALL_OK;
    if (instance == nullptr) {
        error->error = GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL;
        return;
    }
    // From here to the return the node outlives the call.
    const CallCount::InProgress in_progress(static_cast<OscNode*>(instance)->calls);
    if (!count_accepted(count, wanted, *error)) return;
    if (in_progress.refused()) {
        // A getter gives its type's zero.
        refuse_while_freed(accessor.name, accessor.function, accessor.declared);
        switch (accessor.access) {
        case Access::SetShape: break;
        case Access::GetShape: gdextension::give_int_to_variant(0, result); break;
        case Access::GetSampleRate: gdextension::give_float_to_variant(0.0, result); break;
        }
        return;
    }
    guarded(accessor.function, accessor.declared, [&] {
        OscNode& node = *static_cast<OscNode*>(instance);
        switch (accessor.access) {
        case Access::SetShape: {
            const std::optional<std::int64_t> value = gdextension::argument_as_int(arguments[0]);
            if (!value) {
                error->error = GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT;
                error->argument = 0;
                error->expected = GDEXTENSION_VARIANT_TYPE_INT;
                return;
            }
            set_shape(accessor, node, *value);
            break;
        }
        case Access::GetShape: gdextension::give_int_to_variant(get_shape(node), result); break;
        case Access::GetSampleRate: gdextension::give_float_to_variant(get_sample_rate(node), result); break;
        }
    });
}

// A typed call: an enum argument or result is an int64, a float result a
// double.
void ptrcall(void* method_userdata, GDExtensionClassInstancePtr instance,
             const GDExtensionConstTypePtr* arguments, GDExtensionTypePtr result) {
    const Accessor& accessor = *static_cast<const Accessor*>(method_userdata);
    if (instance == nullptr) return;
    // From here to the return the node outlives the call.
    const CallCount::InProgress in_progress(static_cast<OscNode*>(instance)->calls);
    if (in_progress.refused()) {
        refuse_while_freed(accessor.name, accessor.function, accessor.declared);
        switch (accessor.access) {
        case Access::SetShape: break;
        case Access::GetShape: *static_cast<std::int64_t*>(result) = 0; break;
        case Access::GetSampleRate: *static_cast<double*>(result) = 0.0; break;
        }
        return;
    }
    guarded(accessor.function, accessor.declared, [&] {
        OscNode& node = *static_cast<OscNode*>(instance);
        switch (accessor.access) {
        case Access::SetShape:
            set_shape(accessor, node, *static_cast<const std::int64_t*>(arguments[0]));
            break;
        case Access::GetShape: *static_cast<std::int64_t*>(result) = get_shape(node); break;
        case Access::GetSampleRate: *static_cast<double*>(result) = get_sample_rate(node); break;
        }
    });
}

void register_accessor(GDExtensionConstStringNamePtr class_name, const Accessor& accessor) {
    gdextension::StringName no_name("");
    gdextension::StringName enum_class(shape::class_name);
    gdextension::String no_hint("");
    gdextension::StringName name(accessor.name);
    gdextension::StringName argument_name("shape");
    const GDExtensionPropertyInfo shape_value{GDEXTENSION_VARIANT_TYPE_INT, no_name.get(),
                                              enum_class.get(),           shape::property_hint_none,
                                              no_hint.get(),              shape::enum_usage};
    GDExtensionPropertyInfo argument = shape_value;
    argument.name = argument_name.get();
    GDExtensionClassMethodArgumentMetadata argument_metadata = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
    const GDExtensionPropertyInfo rate_value{GDEXTENSION_VARIANT_TYPE_FLOAT, no_name.get(),
                                             no_name.get(),                  shape::property_hint_none,
                                             no_hint.get(),                  shape::property_usage_default};
    GDExtensionPropertyInfo returned = accessor.access == Access::GetShape ? shape_value : rate_value;

    const bool setter = accessor.access == Access::SetShape;
    GDExtensionClassMethodInfo info{};
    info.name = name.get();
    info.method_userdata = const_cast<Accessor*>(&accessor);
    info.call_func = &call;
    info.ptrcall_func = &ptrcall;
    // A getter is const, as the engine's own are.
    info.method_flags = setter ? GDEXTENSION_METHOD_FLAGS_DEFAULT
                               : GDEXTENSION_METHOD_FLAGS_DEFAULT | GDEXTENSION_METHOD_FLAG_CONST;
    info.has_return_value = setter ? 0 : 1;
    info.return_value_info = setter ? nullptr : &returned;
    info.return_value_metadata = accessor.access == Access::GetSampleRate
                                     ? GDEXTENSION_METHOD_ARGUMENT_METADATA_REAL_IS_FLOAT
                                     : GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
    info.argument_count = setter ? 1 : 0;
    info.arguments_info = setter ? &argument : nullptr;
    info.arguments_metadata = setter ? &argument_metadata : nullptr;
    info.default_argument_count = 0;
    info.default_arguments = nullptr;
    api().classdb_register_extension_class_method(Interface::library(), class_name, &info);
}

void register_property(GDExtensionConstStringNamePtr class_name, GDExtensionVariantType type,
                       const char* property, const char* enum_class, std::uint32_t hint,
                       const char* hint_text, std::uint32_t usage, const char* setter,
                       const char* getter) {
    gdextension::StringName name(property);
    gdextension::StringName type_class(enum_class);
    gdextension::String hint_string(hint_text);
    gdextension::StringName setter_name(setter);
    gdextension::StringName getter_name(getter);
    const GDExtensionPropertyInfo info{type, name.get(), type_class.get(), hint, hint_string.get(), usage};
    api().classdb_register_extension_class_property(Interface::library(), class_name, &info,
                                                    setter_name.get(), getter_name.get());
}

}  // namespace

// The accessors, the enum's constants, then the properties (the engine
// finds a property's setter and getter among the methods already there).
void register_properties(GDExtensionConstStringNamePtr class_name) {
    for (const Accessor& accessor : accessors) register_accessor(class_name, accessor);
    {
        gdextension::StringName enum_name(shape::enum_name);
        for (const shape::Constant& constant : shape::constants) {
            gdextension::StringName name(constant.name);
            api().classdb_register_extension_class_integer_constant(
                Interface::library(), class_name, enum_name.get(), name.get(),
                shape::number(constant.waveform), /*is_bitfield=*/0);
        }
    }
    register_property(class_name, GDEXTENSION_VARIANT_TYPE_INT, "shape", shape::class_name,
                      shape::property_hint_enum, shape::hint_string, shape::enum_usage, "set_shape",
                      "get_shape");
    register_property(class_name, GDEXTENSION_VARIANT_TYPE_FLOAT, "sample_rate", "",
                      shape::property_hint_range, sample_rate_hint, shape::property_usage_default,
                      "set_sample_rate", "get_sample_rate");
}

}  // namespace osc::godot4
