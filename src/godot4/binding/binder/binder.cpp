// The registration records the binder makes, and the line of a refused call.
#include "binder.h"
#include "engine_enum.h"

#include <algorithm>

namespace osc::godot4::bind {

using gdextension::api;
using gdextension::Interface;
using gdextension::String;
using gdextension::StringName;

void refuse_while_freed(const Site& site) {
    // The class and method are cut from the one function text at its "::", so a method bound as
    // "Osc::frames" is named in the line as "Osc.frames()".
    gdextension::report_error({tag, site.class_name(), ".", site.method(),
                               "() was called while the node is being freed: the call is refused"},
                              site.function, site.declared);
}

namespace {

// A name as the engine's StringName, from a piece of a longer text.
StringName name_of(std::string_view text) {
    // A string_view need not end in a zero and copy() writes none, so the zero-filled buffer
    // supplies it. At most 127 bytes are copied, which leaves the last one zero.
    char buffer[128] = {};
    const std::size_t n = text.size() < sizeof buffer - 1 ? text.size() : sizeof buffer - 1;
    text.copy(buffer, n);
    // StringName can be neither copied nor moved: it is built directly in the caller's variable,
    // so return it only as a fresh temporary.
    return StringName(buffer);
}

}  // namespace

// Builds the engine's record out of pointers into locals, so every name, array and variant below
// has to live until the ClassDB call has returned. Index i means the same argument in all the
// argument arrays.
void register_method(GDExtensionConstStringNamePtr class_name, const MethodRecord& record) {
    const StringName name = name_of(record.site->method());
    const StringName no_name("");
    const String no_hint("");
    // The engine's records hold pointers to these names while it copies.
    std::array<std::optional<StringName>, 8> argument_names;
    // Optional, because a StringName has no empty state to start from: emplace() makes each in its
    // final place, and an unused slot holds no engine value to destroy.
    std::array<std::optional<StringName>, 8> argument_classes;
    std::array<GDExtensionPropertyInfo, 8> arguments{};
    std::array<GDExtensionClassMethodArgumentMetadata, 8> metadata{};
    for (std::size_t i = 0; i < record.argument_count && i < arguments.size(); ++i) {
        const Parameter& p = record.arguments[i];
        argument_names[i].emplace(p.name);
        argument_classes[i].emplace(p.class_name);
        arguments[i] = GDExtensionPropertyInfo{p.variant,
                                               argument_names[i]->get(),
                                               argument_classes[i]->get(),
                                               gdextension::PROPERTY_HINT_NONE,
                                               const_cast<GDExtensionStringPtr>(no_hint.get()),
                                               p.usage};
        metadata[i] = p.metadata;
    }
    // A method without a result leaves record.result zeroed, its class_name null, so an empty text
    // is used in its place.
    const StringName result_class(record.has_result ? record.result.class_name : "");
    GDExtensionPropertyInfo result{record.result.variant,
                                   const_cast<GDExtensionStringNamePtr>(no_name.get()),
                                   const_cast<GDExtensionStringNamePtr>(result_class.get()),
                                   gdextension::PROPERTY_HINT_NONE,
                                   const_cast<GDExtensionStringPtr>(no_hint.get()),
                                   record.result.usage};
    GDExtensionClassMethodInfo info{};
    info.name = const_cast<GDExtensionStringNamePtr>(name.get());
    // Points at the static Site of the method's Bound, which outlives the registration. Bound's
    // call and ptrcall ignore this pointer and read that Site themselves.
    info.method_userdata = const_cast<Site*>(record.site);
    info.call_func = record.call;
    info.ptrcall_func = record.ptrcall;
    info.method_flags = GDEXTENSION_METHOD_FLAGS_DEFAULT;
    if (record.flags == Flags::Const) info.method_flags |= GDEXTENSION_METHOD_FLAG_CONST;
    if (record.is_static) info.method_flags |= GDEXTENSION_METHOD_FLAG_STATIC;
    info.has_return_value = record.has_result ? 1 : 0;
    // `result` is filled in even for a void method, but the engine is shown it only when there is
    // one.
    info.return_value_info = record.has_result ? &result : nullptr;
    info.return_value_metadata = record.has_result ? record.result.metadata : GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
    info.argument_count = static_cast<uint32_t>(record.argument_count);
    info.arguments_info = record.argument_count > 0 ? arguments.data() : nullptr;
    info.arguments_metadata = record.argument_count > 0 ? metadata.data() : nullptr;
    // The defaults of the arguments a call may leave out, which the engine
    // copies.
    std::array<gdextension::Opaque<gdextension::variant_size>, 8> defaults;
    // Raw room: a slot holds a variant only once absent_to_variant has made one there.
    std::array<GDExtensionVariantPtr, 8> default_pointers{};
    const std::size_t optional = std::min(record.optional_count, defaults.size());
    for (std::size_t k = 0; k < optional; ++k) {
        // Defaults belong to the last arguments, in order: with 4 arguments and 2 optional, k = 0
        // makes argument 2's and k = 1 argument 3's. Each of these types must have an empty value,
        // or its slot would stay unmade and still be destroyed below; method() asserts this when
        // it compiles.
        record.absent_to_variant(record.argument_count - optional + k, &defaults[k]);
        default_pointers[k] = &defaults[k];
    }
    info.default_argument_count = static_cast<uint32_t>(optional);
    info.default_arguments = optional > 0 ? default_pointers.data() : nullptr;
    api().classdb_register_extension_class_method(Interface::library(), class_name, &info);
    // Opaque has no destructor, so the variants made above are released here, after the engine has
    // copied them, and only the first `optional` slots hold one.
    for (std::size_t k = 0; k < optional; ++k) api().variant_destroy(&defaults[k]);
}

void group(GDExtensionConstStringNamePtr class_name, std::string_view name) {
    char buffer[128] = {};
    name.copy(buffer, name.size() < sizeof buffer - 1 ? name.size() : sizeof buffer - 1);
    const String group_name(buffer);
    // With an empty prefix, properties join the group by registration order alone, whatever their
    // names begin with.
    const String no_prefix("");
    api().classdb_register_extension_class_property_group(Interface::library(), class_name, group_name.get(),
                                                          no_prefix.get());
}

// Ties a property to its accessors by name only. The templates in binder.h read those names from
// the Site that bind() fills in, which is why the accessors have to be bound first.
void register_property(GDExtensionConstStringNamePtr class_name, const char* name, const Parameter& value, Hint hint,
                       std::string_view setter, std::string_view getter) {
    const StringName property(name);
    const StringName type_class(value.class_name);
    const String hint_text(hint.text);
    const StringName setter_name = name_of(setter);
    const StringName getter_name = name_of(getter);
    // The property goes under `name`; value.name and value.metadata are not used, as this record
    // has no place for metadata.
    const GDExtensionPropertyInfo info{value.variant,
                                       const_cast<GDExtensionStringNamePtr>(property.get()),
                                       const_cast<GDExtensionStringNamePtr>(type_class.get()),
                                       hint.hint,
                                       const_cast<GDExtensionStringPtr>(hint_text.get()),
                                       value.usage};
    api().classdb_register_extension_class_property(Interface::library(), class_name, &info, setter_name.get(),
                                                    getter_name.get());
}

}  // namespace osc::godot4::bind

namespace osc::godot4 {

using gdextension::api;
using gdextension::Interface;
using gdextension::StringName;

// Each constant's value is its position: constant_names[2] is registered as 2. Reordering the
// array therefore changes the numbers scripts see. `constant_names` must hold at least `count`
// entries, and a count of 0 registers nothing, not even the enum's name.
void register_enum_constants(GDExtensionConstStringNamePtr class_name, const char* enum_name,
                             const FixedText<48>* constant_names, std::size_t count) {
    const StringName name_of_enum(enum_name);
    for (std::size_t i = 0; i < count; ++i) {
        const StringName name(constant_names[i].c_str());
        api().classdb_register_extension_class_integer_constant(Interface::library(), class_name, name_of_enum.get(),
                                                                name.get(), static_cast<GDExtensionInt>(i),
                                                                /*is_bitfield=*/0);
    }
}

}  // namespace osc::godot4
