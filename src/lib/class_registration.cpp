// Registration of the script class and the life of its instances.
#include <string>

#include "instance_cell.h"
#include "lib.h"

namespace osc::lib {
namespace {

using engine::api;
using engine::EngineApi;
using engine::report_engine_error;

// Identifies Osc among this library's classes; the engine only compares it.
constexpr char osc_type_tag = 0;

// Asks the engine whether `owner` is a Node, through Object.is_class.
bool owner_is_node(godot_object* owner) {
    godot_method_bind* is_class = EngineApi::is_class_bind();
    std::uint8_t result = 0;  // false
    if (is_class != nullptr) {
        const engine::EngineString base(base_class_name);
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
    if (!EngineApi::is_bound()) return;
    if (user_data == nullptr) {
        report_engine_error({tag, "user data pointer for ", class_name,
                             " is null (did the constructor fail?)"},
                            OSC_HERE);  // report: destroy_instance.null_user_data
        return;
    }
    InstanceCell::release(user_data);
}

void register_methods(void* handle, const std::string& class_copy) {
    for (const MethodRegistration& method : method_registrations()) {
        const std::string name_copy(method.name);
        const godot_method_attributes attributes{0};
        const godot_instance_method record{method.entry, nullptr, nullptr};
        api().godot_nativescript_register_method(handle, class_copy.c_str(), name_copy.c_str(),
                                                 attributes, record);
    }
}

}  // namespace

void init(void* handle) {
    const std::string class_copy(class_name);
    const std::string base_copy(base_class_name);
    const godot_instance_create_func create{&create_instance, nullptr, nullptr};
    const godot_instance_destroy_func destroy{&destroy_instance, nullptr, nullptr};
    api().godot_nativescript_register_class(handle, class_copy.c_str(), base_copy.c_str(), create,
                                            destroy);
    api().godot_nativescript_set_type_tag(handle, class_copy.c_str(), &osc_type_tag);
    register_methods(handle, class_copy);
}

}  // namespace osc::lib
