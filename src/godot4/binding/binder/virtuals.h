// The virtual methods of a class of ours, as the engine looks them up.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "interface.h"

namespace osc::godot4 {

// The lookup of a class's virtual methods by the engine's StringName of
// the name. The engine interns its StringNames: two of the same text are
// one pointer, the 8 bytes a StringName holds, for as long as one of them
// lives. The library keeps a StringName of each virtual's name from
// registration on, so comparing those 8 bytes with the ones the engine
// hands over finds a virtual with no engine call, no allocation and no
// lock: the lookup runs on the audio thread. A lookup only compares the
// 8 bytes kept, never reads a name, so it is safe at any time, during the
// unregistering too. The keys are atomics, so that a table may be cleared
// while a lookup runs: the stream's is at deinitialization (no playback can
// be made once its class is gone), the playback's is not, since the engine
// may still mix a playback after it and look its `_mix` up then (it holds
// its own names of AudioStreamPlayback's virtuals for as long as it runs,
// so their bytes stay theirs).
template <std::size_t Count>
struct VirtualTable {
    struct Entry {
        std::atomic<std::uint64_t> key{0};
        GDExtensionClassCallVirtual function = nullptr;
    };
    std::array<Entry, Count> entries;
    static constexpr std::size_t size = Count;

    static std::uint64_t key_of(GDExtensionConstStringNamePtr name) noexcept {
        std::uint64_t key = 0;
        std::memcpy(&key, name, sizeof key);
        return key;
    }
    GDExtensionClassCallVirtual find(GDExtensionConstStringNamePtr name) const noexcept {
        if (name == nullptr) return nullptr;
        const std::uint64_t key = key_of(name);
        if (key == 0) return nullptr;
        for (const Entry& entry : entries) {
            if (entry.key.load(std::memory_order_acquire) == key) return entry.function;
        }
        return nullptr;
    }
    void clear() noexcept {
        for (Entry& entry : entries) entry.key.store(0, std::memory_order_release);
    }
};
static_assert(gdextension::string_name_size == sizeof(std::uint64_t));

}  // namespace osc::godot4
