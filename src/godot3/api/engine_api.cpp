#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine.h"
#include "joined_text.h"
#include "values.h"

namespace osc::gdnative {
namespace {

// The outcome of a failed binding: a version mismatch or a loading failure.
struct BindFailure {
    enum class Kind { VersionMismatch, LoadingFailure };
    Kind kind = Kind::LoadingFailure;
    std::uint32_t type = 0;
    godot_gdnative_api_version want{};
    godot_gdnative_api_version have{};
    char message[160] = {};
};

constexpr std::uint32_t core_type = 0;
constexpr const char* godot4_message =
    "GodotEngine v4.* is not yet supported. See "
    "https://docs.godotengine.org/en/stable/tutorials/scripting/gdextension/"
    "what_is_gdextension.html";

bool same_version(godot_gdnative_api_version a, godot_gdnative_api_version b) {
    return a.major == b.major && a.minor == b.minor;
}

void set_message(BindFailure& failure, std::initializer_list<std::string_view> pieces) {
    failure.kind = BindFailure::Kind::LoadingFailure;
    std::size_t used = 0;
    for (std::string_view piece : pieces) {
        const std::size_t room = sizeof failure.message - 1 - used;
        const std::size_t n = piece.size() < room ? piece.size() : room;
        std::memcpy(failure.message + used, piece.data(), n);
        used += n;
    }
    failure.message[used] = '\0';
}

// Godot 4 announces itself with a core 1.3 table; Godot 3.5 and later add a
// core 1.3 table after 1.2 and must load, so only a chain with 1.3 and no 1.2
// is refused.
bool looks_like_godot4(const godot_gdnative_api_struct* core) {
    bool has_1_2 = false;
    bool has_1_3 = false;
    for (const godot_gdnative_api_struct* t = core; t != nullptr; t = t->next) {
        if (t->type != core_type) continue;
        has_1_2 = has_1_2 || same_version(t->version, {1, 2});
        has_1_3 = has_1_3 || same_version(t->version, {1, 3});
    }
    return has_1_3 && !has_1_2;
}

// Walks one chain for a table of `type` and exactly `version`; every table
// of that type with another version becomes the remembered mismatch.
const godot_gdnative_api_struct* search_chain(const godot_gdnative_api_struct* head,
                                              std::uint32_t type,
                                              godot_gdnative_api_version version,
                                              const godot_gdnative_api_version*& mismatch) {
    if (head == nullptr || head->type != type) return nullptr;
    for (const godot_gdnative_api_struct* t = head; t != nullptr; t = t->next) {
        if (t->type != type) continue;
        if (same_version(t->version, version)) return t;
        mismatch = &t->version;
    }
    return nullptr;
}

const godot_gdnative_api_struct* find_table(const godot_gdnative_init_options& options,
                                            const RequiredTable& wanted, BindFailure& failure) {
    const godot_gdnative_api_version* mismatch = nullptr;
    const godot_gdnative_core_api_struct_head* core = options.api_struct;
    const godot_gdnative_api_struct* core_header = core ? &core->header : nullptr;
    if (const auto* found = search_chain(core_header, wanted.type, wanted.version, mismatch)) {
        return found;
    }
    if (core != nullptr && core->extensions != nullptr) {
        for (std::uint32_t i = 0; i < core->num_extensions; ++i) {
            if (const auto* found =
                    search_chain(core->extensions[i], wanted.type, wanted.version, mismatch)) {
                return found;
            }
        }
    }
    if (mismatch != nullptr) {
        failure.kind = BindFailure::Kind::VersionMismatch;
        failure.type = wanted.type;
        failure.want = wanted.version;
        failure.have = *mismatch;
    } else {
        char number[16];
        const int n = std::snprintf(number, sizeof number, "%u", wanted.type);
        set_message(failure, {"Couldn't find API struct with type ",
                              std::string_view(number, static_cast<std::size_t>(n))});
    }
    return nullptr;
}

// The functions of the core table 1.0 follow its extension list; those of
// every other table follow the header.
std::size_t functions_offset(std::size_t table_index) {
    return table_index == 0 ? sizeof(godot_gdnative_core_api_struct_head)
                            : sizeof(godot_gdnative_api_struct);
}

void report(const godot_gdnative_init_options& options, const BindFailure& failure) {
    if (failure.kind == BindFailure::Kind::LoadingFailure) {
        if (options.report_loading_error != nullptr) {
            options.report_loading_error(options.gd_native_library, failure.message);
        }
        return;
    }
    if (options.report_version_mismatch != nullptr) {
        char type[16];
        std::snprintf(type, sizeof type, "%u", failure.type);
        options.report_version_mismatch(options.gd_native_library, type, failure.want,
                                        failure.have);
    }
}

// Checks the tables the engine offers and gathers their entries into `out`;
// on a failure, says why in `failure`.
bool locate(const godot_gdnative_init_options& options, EngineFunctions& out,
            BindFailure& failure) noexcept {
    const godot_gdnative_api_struct* core = options.api_struct ? &options.api_struct->header : nullptr;
    if (looks_like_godot4(core)) {
        set_message(failure, {godot4_message});
        return false;
    }

    // All ten tables are required, though only the core 1.0 and the two
    // NativeScript tables are called: the library accepts exactly the engines
    // that offer the whole 3.2 interface, and refuses the others at load,
    // through the engine's own reports, rather than failing later.
    const godot_gdnative_api_struct* tables[required_table_count] = {};
    for (std::size_t i = 0; i < required_table_count; ++i) {
        tables[i] = find_table(options, required_tables[i], failure);
        if (tables[i] == nullptr) return false;
    }

    // Entries are consecutive pointers; EngineFunctions lays the ten blocks
    // end to end in the same order.
    auto* slots = reinterpret_cast<unsigned char*>(&out);
    for (std::size_t i = 0; i < required_table_count; ++i) {
        const RequiredTable& table = required_tables[i];
        const auto* entries = reinterpret_cast<const unsigned char*>(tables[i]) + functions_offset(i);
        for (std::size_t k = 0; k < table.count; ++k) {
            void* entry = nullptr;
            std::memcpy(&entry, entries + k * sizeof entry, sizeof entry);
            if (entry == nullptr) {
                set_message(failure, {"API function missing: ", table.name, ".",
                                      engine_function_names[table.first + k]});
                return false;
            }
            std::memcpy(slots + (table.first + k) * sizeof entry, &entry, sizeof entry);
        }
    }
    return true;
}

}  // namespace

bool EngineApi::bind(const godot_gdnative_init_options& options) noexcept {
    EngineFunctions found{};
    BindFailure failure;
    if (!locate(options, found, failure)) {
        report(options, failure);
        return false;
    }
    functions_ = found;
    bound_ = true;
    static std::once_flag is_class_lookup;
    try {
        std::call_once(is_class_lookup, [] {
            is_class_bind_ = functions_.godot_method_bind_get_method("Object", "is_class");
        });
    } catch (...) {
        // call_once reports a failure to start a thread primitive by throwing;
        // without the bind every owner fails its check, which is reported then.
    }
    return true;
}

void report_engine_error(std::initializer_list<std::string_view> description,
                         SourcePosition position) noexcept {
    if (!EngineApi::is_bound()) return;
    // Ordinary descriptions fit; a longer one is cut rather than risk an
    // allocation on a path that must not throw.
    const JoinedText<2048> text(description);
    api().godot_print_error(text.c_str(), "<native>", position.file, position.line);
}

void print_engine_line(std::string_view text) {
    const EngineString line(text);
    api().godot_print(line.get());
}

}  // namespace osc::gdnative
