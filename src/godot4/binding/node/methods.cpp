// The script methods of Osc: one table row per method, one procedure for
// each of the engine's two ways in (a variant call and a typed ptrcall).
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "osc_node.h"
#include "contain.h"
#include "decimal.h"
#include "values.h"

namespace osc::godot4 {
namespace {

using gdextension::api;
using gdextension::Interface;
using gdextension::PackedVector2Array;
using gdextension::report_error;
using script::ValueType;

struct Method {
    const script::Method& shared;
    // The function text of its error lines.
    const char* function;
    // Where the method is declared; its error lines name this position.
    SourcePosition declared;
};

// clang-format off
constexpr Method methods[] = {
    {script::sine,            "Osc::sine",            OSC_HERE},  // call: sine
    {script::square,          "Osc::square",          OSC_HERE},  // call: square
    {script::triangle,        "Osc::triangle",        OSC_HERE},  // call: triangle
    {script::sawtooth,        "Osc::sawtooth",        OSC_HERE},  // call: sawtooth
    {script::set_sample_rate, "Osc::set_sample_rate", OSC_HERE},  // call: set_sample_rate
    {script::frames,          "Osc::frames",          OSC_HERE},  // call: frames
};
// clang-format on

constexpr std::size_t most_parameters = 3;

// An argument as the engine passes it to a typed call: a float as a double,
// an int as 64 bits.
union Value {
    double f;
    std::int64_t i;
};
using Values = std::array<Value, most_parameters>;

static_assert(sizeof(gdextension::Vector2) == sizeof(StereoFrame) &&
              offsetof(gdextension::Vector2, y) == offsetof(StereoFrame, y));

// Makes the block of a frames call; the array stays empty when the block is
// refused, and the phase then stays where it was.
void make_block(const Method& method, OscNode& node, const Values& values,
                PackedVector2Array& block) {
    const auto frequency = static_cast<float>(values[0].f);
    const std::int64_t duration = values[1].i;
    const auto bend_factor = static_cast<float>(values[2].f);
    const std::int64_t most = method.shared.parameters[1].most_frames;
    if (duration > most) {
        const auto& words = script::ceiling_words;
        report_error({tag, words[0], Decimal(duration).text(), words[1], Decimal(most).text(), words[2]},
                     method.function, method.declared);
        return;
    }
    if (duration <= 0) return;
    // The storage is asked for before the node is locked: only the frames
    // themselves are made under the lock.
    if (!block.resize(duration)) {
        block.resize(0);
        report_error({tag, "the engine could not make an array of ", Decimal(duration).text(),
                      " frames"},
                     method.function, method.declared);
        return;
    }
    const auto length = static_cast<std::size_t>(duration);
    const std::span<StereoFrame> frames(reinterpret_cast<StereoFrame*>(block.frames()), length);
    const std::lock_guard<std::mutex> hold(node.lock);
    fill_frames(node.osc, frequency, frames, bend_factor);
}

// Runs the method with its arguments converted; `give` hands a block over
// to the engine's result.
template <class Give>
void perform(const Method& method, OscNode& node, const Values& values, Give&& give) {
    if (method.shared.operation != script::Operation::Frames) {
        const float value =
            method.shared.parameters.empty() ? 0.0f : static_cast<float>(values[0].f);
        const std::lock_guard<std::mutex> hold(node.lock);
        script::change_setting(method.shared.operation, node.osc, value);
        return;
    }
    PackedVector2Array block;
    make_block(method, node, values, block);
    give(block);
}

GDExtensionVariantType engine_type(ValueType type) {
    return type == ValueType::Float ? GDEXTENSION_VARIANT_TYPE_FLOAT : GDEXTENSION_VARIANT_TYPE_INT;
}

// A variant call: `call`, `callv`, an untyped script. The count and each
// argument are checked as the engine checks those of its own methods, and a
// refusal goes back through the engine's call error, which the engine
// reports in its own words.
void call(void* method_userdata, GDExtensionClassInstancePtr instance,
          const GDExtensionConstVariantPtr* arguments, GDExtensionInt count,
          GDExtensionVariantPtr result, GDExtensionCallError* error) {
    const Method& method = *static_cast<const Method*>(method_userdata);
    const auto parameters = method.shared.parameters;
    const auto wanted = static_cast<GDExtensionInt>(parameters.size());
    error->error = GDEXTENSION_CALL_OK;
    if (instance == nullptr) {
        error->error = GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL;
        return;
    }
    // From here to the return the node outlives the call.
    const CallCount::InProgress in_progress(static_cast<OscNode*>(instance)->calls);
    if (!count_accepted(count, wanted, *error)) return;
    if (in_progress.refused()) {
        refuse_while_freed(method.shared.name, method.function, method.declared);
        if (method.shared.operation == script::Operation::Frames) {
            guarded(method.function, method.declared, [&] { PackedVector2Array().give_to_variant(result); });
        }
        return;
    }
    guarded(method.function, method.declared, [&] {
        Values values{};
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            bool ok = false;
            if (parameters[i].type == ValueType::Float) {
                const std::optional<double> f = gdextension::argument_as_float(arguments[i]);
                ok = f.has_value();
                if (ok) values[i].f = *f;
            } else {
                const std::optional<std::int64_t> n = gdextension::argument_as_int(arguments[i]);
                ok = n.has_value();
                if (ok) values[i].i = *n;
            }
            if (!ok) {
                error->error = GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT;
                error->argument = static_cast<int32_t>(i);
                error->expected = engine_type(parameters[i].type);
                return;
            }
        }
        perform(method, *static_cast<OscNode*>(instance), values,
                [&](const PackedVector2Array& block) { block.give_to_variant(result); });
    });
}

// A typed call: the engine has checked and converted every argument and
// passes each as its type's own value.
void ptrcall(void* method_userdata, GDExtensionClassInstancePtr instance,
             const GDExtensionConstTypePtr* arguments, GDExtensionTypePtr result) {
    const Method& method = *static_cast<const Method*>(method_userdata);
    if (instance == nullptr) return;
    // From here to the return the node outlives the call.
    const CallCount::InProgress in_progress(static_cast<OscNode*>(instance)->calls);
    if (in_progress.refused()) {
        refuse_while_freed(method.shared.name, method.function, method.declared);
        if (method.shared.operation == script::Operation::Frames) {
            guarded(method.function, method.declared, [&] { PackedVector2Array().give_to_array(result); });
        }
        return;
    }
    const auto parameters = method.shared.parameters;
    Values values{};
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i].type == ValueType::Float) {
            values[i].f = *static_cast<const double*>(arguments[i]);
        } else {
            values[i].i = *static_cast<const std::int64_t*>(arguments[i]);
        }
    }
    guarded(method.function, method.declared, [&] {
        perform(method, *static_cast<OscNode*>(instance), values,
                [&](const PackedVector2Array& block) { block.give_to_array(result); });
    });
}

// Of the engine's PropertyHint and PropertyUsageFlags.
constexpr uint32_t property_hint_none = 0;
constexpr uint32_t property_usage_default = 6;

}  // namespace

// Each method's name, its arguments' names and types, its return type, for
// the engine's ClassDB (and so the editor and GDScript's analyzer); the
// engine copies what it keeps.
void register_methods(GDExtensionConstStringNamePtr class_name) {
    gdextension::StringName no_name("");
    gdextension::String no_hint("");
    for (const Method& method : methods) {
        const auto parameters = method.shared.parameters;
        gdextension::StringName name(method.shared.name);
        std::array<std::optional<gdextension::StringName>, most_parameters> argument_names;
        std::array<GDExtensionPropertyInfo, most_parameters> arguments{};
        std::array<GDExtensionClassMethodArgumentMetadata, most_parameters> metadata{};
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            argument_names[i].emplace(parameters[i].name);
            const bool is_float = parameters[i].type == ValueType::Float;
            arguments[i] = GDExtensionPropertyInfo{engine_type(parameters[i].type),
                                                   argument_names[i]->get(), no_name.get(),
                                                   property_hint_none, no_hint.get(),
                                                   property_usage_default};
            metadata[i] = is_float ? GDEXTENSION_METHOD_ARGUMENT_METADATA_REAL_IS_FLOAT
                                   : GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_INT64;
        }
        const bool returns_frames = method.shared.operation == script::Operation::Frames;
        GDExtensionPropertyInfo returned{GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY,
                                         no_name.get(),
                                         no_name.get(),
                                         property_hint_none,
                                         no_hint.get(),
                                         property_usage_default};
        GDExtensionClassMethodInfo info{};
        info.name = name.get();
        info.method_userdata = const_cast<Method*>(&method);
        info.call_func = &call;
        info.ptrcall_func = &ptrcall;
        info.method_flags = GDEXTENSION_METHOD_FLAGS_DEFAULT;
        info.has_return_value = returns_frames ? 1 : 0;
        info.return_value_info = returns_frames ? &returned : nullptr;
        info.return_value_metadata = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
        info.argument_count = static_cast<uint32_t>(parameters.size());
        info.arguments_info = arguments.data();
        info.arguments_metadata = metadata.data();
        info.default_argument_count = 0;
        info.default_arguments = nullptr;
        api().classdb_register_extension_class_method(Interface::library(), class_name, &info);
    }
}

}  // namespace osc::godot4
