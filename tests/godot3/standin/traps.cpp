// One distinct trap per table entry the library has no business calling:
// each records its entry's name with the active Engine and returns.
#include "traps.h"

#include <array>
#include <string>
#include <utility>

#include "standin.h"

namespace osc::standin {
namespace {

constexpr const char* android_names[android_trap_count] = {
    "godot_android_get_env",
    "godot_android_get_activity",
    "godot_android_get_surface",
    "godot_android_is_activity_resumed",
};

template <std::size_t Index>
void trap() {
    Engine::active().trap_fired(trap_name(Index));
}

template <std::size_t... Index>
constexpr std::array<void (*)(), sizeof...(Index)> make_traps(std::index_sequence<Index...>) {
    return {&trap<Index>...};
}

constexpr auto traps = make_traps(std::make_index_sequence<trap_count>{});

// Names of the entries of the tables whose functions the engine's 3.2.3
// description does not list: "<table>[<position>]".
const std::array<std::string, core_1_3_trap_count + arvr_1_2_trap_count> numbered_names = [] {
    std::array<std::string, core_1_3_trap_count + arvr_1_2_trap_count> names;
    for (std::size_t k = 0; k < core_1_3_trap_count; ++k) {
        names[k] = "godot_gdnative_core_1_3_api_struct[" + std::to_string(k) + "]";
    }
    for (std::size_t k = 0; k < arvr_1_2_trap_count; ++k) {
        names[core_1_3_trap_count + k] =
            "godot_gdnative_ext_arvr_1_2_api_struct[" + std::to_string(k) + "]";
    }
    return names;
}();

}  // namespace

void* trap_address(std::size_t index) { return reinterpret_cast<void*>(traps.at(index)); }

const char* trap_name(std::size_t index) {
    if (index < gdnative::engine_function_count) return gdnative::engine_function_names[index];
    index -= gdnative::engine_function_count;
    if (index < android_trap_count) return android_names[index];
    index -= android_trap_count;
    return numbered_names.at(index).c_str();
}

}  // namespace osc::standin
