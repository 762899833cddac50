// The script methods of Osc: one table row per method, one procedure for all.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "contain.h"
#include "decimal.h"
#include "instance_cell.h"
#include "script_class.h"
#include "values.h"

namespace osc::godot3 {
namespace {

using gdnative::api;
using gdnative::EngineApi;
using gdnative::nil_variant;
using gdnative::report_engine_error;
using script::ValueType;

// ------------------------------------------------------------------ results

static_assert(sizeof(godot_vector2) == sizeof(StereoFrame) &&
              offsetof(godot_vector2, y) == offsetof(StereoFrame, y));

// The block goes straight into the engine's array: sized once, written
// through one write access, never stored twice.
godot_variant frames_value(Osc& osc, float frequency, std::int32_t duration, float bend_factor) {
    const std::size_t length = block_length(duration);
    gdnative::PoolVector2Array array;
    if (length > 0) {
        const auto size = static_cast<godot_int>(length);
        api().godot_pool_vector2_array_resize(array.get(), size);
        if (api().godot_pool_vector2_array_size(array.get()) != size) {
            throw Failure("the engine could not allocate an array of " + std::to_string(length) +
                          " frames");
        }
        const gdnative::Vector2ArrayWrite write(array);
        godot_vector2* data = write.data();
        if (data == nullptr) throw Failure("the engine gave no storage for the frame array");
        fill_frames(osc, frequency,
                    std::span<StereoFrame>(reinterpret_cast<StereoFrame*>(data), length),
                    bend_factor);
    }
    godot_variant value;
    api().godot_variant_new_pool_vector2_array(&value, array.get());
    return value;
}

// ------------------------------------------------------------- method table

union ArgumentValue {
    float f32;
    std::int32_t i32;
};
using Arguments = std::span<const ArgumentValue>;
using SharedOperation = godot_variant (*)(const Osc&, Arguments);
using ExclusiveOperation = godot_variant (*)(Osc&, Arguments);

enum class AccessKind { Shared, Exclusive };

struct Method {
    const char* name;
    std::span<const Parameter> parameters;
    AccessKind access;
    SharedOperation shared;
    ExclusiveOperation exclusive;
    // Where the method is declared; its error lines name this position.
    SourcePosition declared;
};

// The banner every node prints as it enters the tree.
godot_variant ready(const Osc&, Arguments) {
    gdnative::print_engine_line(script::banner);
    return nil_variant();
}

// sine, square, triangle, sawtooth and set_sample_rate.
template <const script::Method& method>
godot_variant change_setting(Osc& osc, Arguments args) {
    script::change_setting(method.operation, osc, args.empty() ? 0.0f : args[0].f32);
    return nil_variant();
}

godot_variant frames(Osc& osc, Arguments args) {
    return frames_value(osc, args[0].f32, args[1].i32, args[2].f32);
}

constexpr AccessKind shared = AccessKind::Shared;
constexpr AccessKind exclusive = AccessKind::Exclusive;

// Every method but _ready takes its name and parameters from the class's
// description (src/script); each row is where its method is declared.
template <const script::Method& method>
constexpr Method setting(SourcePosition declared) {
    return {method.name, method.parameters, exclusive, nullptr, change_setting<method>, declared};
}

// clang-format off
constexpr Method methods[] = {
    {"_ready", {}, shared, ready, nullptr, OSC_HERE},  // method: _ready
    setting<script::sine>(OSC_HERE),  // method: sine
    setting<script::square>(OSC_HERE),  // method: square
    setting<script::triangle>(OSC_HERE),  // method: triangle
    setting<script::sawtooth>(OSC_HERE),  // method: sawtooth
    setting<script::set_sample_rate>(OSC_HERE),  // method: set_sample_rate
    {script::frames.name, script::frames.parameters, exclusive, nullptr, frames, OSC_HERE},  // method: frames
};
// clang-format on

// ---------------------------------------------------------------- the entry

// The engine's holder count on the cell for the length of one call.
class Hold {
public:
    explicit Hold(void* user_data) : user_data_(user_data) { InstanceCell::retain(user_data_); }
    ~Hold() { InstanceCell::release(user_data_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    void* user_data_;
};

// Checks the count and converts each argument; false after reporting why not.
// The texts of these lines are the ones Godot users meet from other native
// scripts, and scripts and tests match on them: they stay word for word.
bool convert_arguments(const Method& method, int argc, godot_variant** argv,
                       ArgumentValue (&values)[3]) {
    const auto required = static_cast<std::int64_t>(method.parameters.size());
    const auto given = static_cast<std::int64_t>(argc);
    if (given < required) {
        report_engine_error({"Incorrect number of parameters: required ", Decimal(required).text(),
                             " but got ", Decimal(given).text()},
                            method.declared);
        return false;
    }
    if (given > required) {
        report_engine_error({"Incorrect number of parameters: expected at most ",
                             Decimal(required).text(), " but got ", Decimal(given).text()},
                            method.declared);
        return false;
    }
    for (std::size_t i = 0; i < method.parameters.size(); ++i) {
        const Parameter& parameter = method.parameters[i];
        if (argv == nullptr || argv[i] == nullptr) {
            throw Failure("the engine passed a null pointer for argument #" + std::to_string(i + 1) +
                          " (" + parameter.name + ") of " + method.name);
        }
        int expected = 0;
        int actual = 0;
        // Stores the value, or the type codes of the refusal.
        const auto take = [&](const auto& converted, auto& slot) {
            slot = converted.value;
            expected = converted.expected;
            actual = converted.actual;
            return converted.ok;
        };
        const bool is_float = parameter.type == ValueType::Float;
        const bool ok = is_float
                            ? take(gdnative::argument_as_f32(argv[i]), values[i].f32)
                            : take(gdnative::argument_as_i32(argv[i]), values[i].i32);
        if (!ok) {
            report_engine_error(
                {"Cannot convert argument #", Decimal(static_cast<std::int64_t>(i + 1)).text(), " (",
                 parameter.name, ") to ", is_float ? "f32" : "i32",
                 ": invalid variant type: expected ", gdnative::variant_type_name(expected),
                 ", got ", gdnative::variant_type_name(actual),
                 " (non-primitive types may impose structural checks)"},
                method.declared);
            return false;
        }
    }
    // Only arguments of the right types are held against their limits.
    for (std::size_t i = 0; i < method.parameters.size(); ++i) {
        const Parameter& parameter = method.parameters[i];
        if (parameter.type == ValueType::Int && values[i].i32 > parameter.most_frames) {
            const auto& words = script::ceiling_words;
            report_engine_error({tag, words[0], Decimal(values[i].i32).text(), words[1],
                                 Decimal(parameter.most_frames).text(), words[2]},
                                method.declared);
            return false;
        }
    }
    return true;
}

godot_variant method_entry(const Method& method, godot_object* owner, void* user_data, int argc,
                           godot_variant** argv) {
    // Unbound, there is no engine to call: all zero is what the engine reads as nil.
    if (!EngineApi::is_bound()) return godot_variant{};
    if (user_data == nullptr) {
        report_engine_error({tag, "user data pointer for ", class_name,
                             " is null (did the constructor fail?)"},
                            method.declared);
        return nil_variant();
    }
    if (owner == nullptr) {
        report_engine_error({tag, "base object pointer for ", class_name,
                             " is null (probably a bug in Godot)"},
                            method.declared);
        return nil_variant();
    }

    godot_variant result{};
    bool have_result = false;
    const bool done = contain([&] {
        const Hold hold(user_data);
        ArgumentValue values[3] = {};
        if (!convert_arguments(method, argc, argv, values)) return;
        const Arguments arguments(values, method.parameters.size());
        const auto refusal = [&](const CellAccessError& error) {
            const std::string message = error.message();
            report_engine_error({tag, "method call failed with error: ", message}, method.declared);
            report_engine_error({tag, "check module level documentation on ", storage_docs,
                                 " for more information"},
                                method.declared);
        };
        const auto take = [&](auto access) {
            if (auto* error = std::get_if<CellAccessError>(&access)) {
                refusal(*error);
            } else {
                result = std::get<0>(access);
                have_result = true;
            }
        };
        if (method.access == shared) {
            take(InstanceCell::with_shared(
                user_data, [&](const Osc& osc) { return method.shared(osc, arguments); }));
        } else {
            take(InstanceCell::with_exclusive(
                user_data, [&](Osc& osc) { return method.exclusive(osc, arguments); }));
        }
    });
    if (!done) {
        report_engine_error({tag, "method panicked (check stderr for output)"}, method.declared);
        return nil_variant();
    }
    return have_result ? result : nil_variant();
}

template <std::size_t Index>
godot_variant entry(godot_object* owner, void* /*method_data*/, void* user_data, int argc,
                    godot_variant** argv) {
    return method_entry(methods[Index], owner, user_data, argc, argv);
}

template <std::size_t... Index>
constexpr auto registrations(std::index_sequence<Index...>) {
    return std::array<MethodRegistration, sizeof...(Index)>{
        MethodRegistration{methods[Index].name, &entry<Index>,
                           methods[Index].parameters}...};
}

constexpr auto method_list = registrations(std::make_index_sequence<std::size(methods)>{});

}  // namespace

std::span<const MethodRegistration> method_registrations() { return method_list; }

}  // namespace osc::godot3
