// The tests' reach into an sfxr sound's 22 values by their place in
// OSC_SFXR_VALUES (the order of sfxr_generate.h's Value), their names, and
// which of them sfxr keeps from -1 to 1 rather than 0 to 1.
#pragma once

#include <cstddef>

#include "sfxr.h"
#include "sfxr_generate.h"

namespace osc::voice::sfxr {

inline double& value(Sound& s, std::size_t i) {
    double* values[] = {
#define OSC_SFXR_ADDRESS(name) &s.name,
        OSC_SFXR_VALUES(OSC_SFXR_ADDRESS)
#undef OSC_SFXR_ADDRESS
    };
    return *values[i];
}
inline double value(const Sound& s, std::size_t i) { return value(const_cast<Sound&>(s), i); }

inline constexpr const char* value_names[] = {
#define OSC_SFXR_NAME(name) #name,
    OSC_SFXR_VALUES(OSC_SFXR_NAME)
#undef OSC_SFXR_NAME
};

// sfxr's signed values, -1 to 1; the rest are 0 to 1.
inline bool is_signed(std::size_t i) {
    using V = Value;
    for (const V v : {V::p_freq_ramp, V::p_freq_dramp, V::p_arp_mod, V::p_duty_ramp, V::p_pha_offset, V::p_pha_ramp,
                      V::p_lpf_ramp, V::p_hpf_ramp}) {
        if (static_cast<std::size_t>(v) == i) return true;
    }
    return false;
}

}  // namespace osc::voice::sfxr
