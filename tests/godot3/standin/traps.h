// The stand-in's traps, numbered: first one per entry of
// osc::gdnative::EngineFunctions (the ten required tables), then those of the
// tables the library does not require (Android 1.1, core 1.3, ARVR 1.2).
#pragma once

#include <cstddef>

#include "gdnative_api.gen.h"

namespace osc::standin {

inline constexpr std::size_t android_trap_count = 4;
inline constexpr std::size_t core_1_3_trap_count = 19;
inline constexpr std::size_t arvr_1_2_trap_count = 2;

inline constexpr std::size_t android_first_trap = gdnative::engine_function_count;
inline constexpr std::size_t core_1_3_first_trap = android_first_trap + android_trap_count;
inline constexpr std::size_t arvr_1_2_first_trap = core_1_3_first_trap + core_1_3_trap_count;
inline constexpr std::size_t trap_count = arvr_1_2_first_trap + arvr_1_2_trap_count;

void* trap_address(std::size_t index);
const char* trap_name(std::size_t index);

}  // namespace osc::standin
