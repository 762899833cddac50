// Registration of the script class and the life of its instances.
#include <array>
#include <optional>

#include "contain.h"
#include "instance_cell.h"
#include "script_class.h"
#include "values.h"

namespace osc::godot3 {
namespace {

using gdnative::api;
using gdnative::EngineApi;
using gdnative::report_engine_error;

// Identifies Osc among this library's classes; the engine only compares it.
constexpr char osc_type_tag = 0;

// Asks the engine whether `owner` is a Node, through Object.is_class.
bool owner_is_node(godot_object* owner) {
    godot_method_bind* is_class = EngineApi::is_class_bind();
    std::uint8_t result = 0;  // false
    if (is_class != nullptr) {
        const gdnative::EngineString base{std::string_view(base_class_name)};
        const void* arguments[] = {base.get()};
        api().godot_method_bind_ptrcall(is_class, owner, arguments, &result);
    }
    return (result & 1) != 0;
}

void* create_instance(godot_object* owner, void* /*method_data*/) {
    if (!EngineApi::is_bound()) return nullptr;
    if (owner == nullptr) {
        report_engine_error({tag, "error constructing ", class_name, ": owner pointer is null"},
                            OSC_HERE);  // report: create_instance.null_owner
        return nullptr;
    }
    if (!owner_is_node(owner)) {
        report_engine_error({tag, "error constructing ", class_name,
                             ": incompatible owner type, expecting ", base_class_name},
                            OSC_HERE);  // report: create_instance.incompatible_owner
        return nullptr;
    }
    // The cell's allocation is contained too: running out of memory here is
    // refused like a failed construction instead of ending the process.
    void* cell = nullptr;
    if (!contain([&] { cell = InstanceCell::create(Osc{}); })) {
        report_engine_error({tag, "error constructing ", class_name, ": constructor panicked"},
                            OSC_HERE);  // report: create_instance.constructor_panicked
        return nullptr;
    }
    return cell;
}

void destroy_instance(godot_object* /*owner*/, void* /*method_data*/, void* user_data) {
    if (user_data == nullptr) {
        // Unbound, there is no console to report to.
        if (EngineApi::is_bound()) {
            report_engine_error({tag, "user data pointer for ", class_name,
                                 " is null (did the constructor fail?)"},
                                OSC_HERE);  // report: destroy_instance.null_user_data
        }
        return;
    }
    // Releasing our own storage needs no engine call, bound or not.
    InstanceCell::release(user_data);
}

godot_variant_type engine_type(script::ValueType type) {
    return type == script::ValueType::Float ? GODOT_VARIANT_TYPE_REAL : GODOT_VARIANT_TYPE_INT;
}

// Names and types of a method's arguments, for the editor's hints and
// get_script_method_list(); the engine copies what it keeps.
void describe_arguments(void* handle, const MethodRegistration& method) {
    constexpr std::size_t most = 3;
    if (method.parameters.empty() || method.parameters.size() > most) return;
    std::array<std::optional<gdnative::EngineString>, most> names;
    const gdnative::EngineString no_hint{std::string_view("")};
    std::array<godot_method_arg, most> arguments{};
    for (std::size_t i = 0; i < method.parameters.size(); ++i) {
        const Parameter& parameter = method.parameters[i];
        names[i].emplace(std::string_view(parameter.name));
        arguments[i] = godot_method_arg{*names[i]->get(), engine_type(parameter.type),
                                        GODOT_PROPERTY_HINT_NONE, *no_hint.get()};
    }
    api().godot_nativescript_set_method_argument_information(
        handle, class_name, method.name, static_cast<int>(method.parameters.size()),
        arguments.data());
}

void register_methods(void* handle) {
    for (const MethodRegistration& method : method_registrations()) {
        const godot_method_attributes attributes{0};
        const godot_instance_method record{method.entry, nullptr, nullptr};
        api().godot_nativescript_register_method(handle, class_name, method.name, attributes,
                                                 record);
        describe_arguments(handle, method);
    }
}

}  // namespace

// The names are literals, already the zero-terminated UTF-8 the engine
// wants, so they are passed as they stand.
void init(void* handle) {
    const godot_instance_create_func create{&create_instance, nullptr, nullptr};
    const godot_instance_destroy_func destroy{&destroy_instance, nullptr, nullptr};
    api().godot_nativescript_register_class(handle, class_name, base_class_name, create, destroy);
    api().godot_nativescript_set_type_tag(handle, class_name, &osc_type_tag);
    register_methods(handle);
}

}  // namespace osc::godot3
