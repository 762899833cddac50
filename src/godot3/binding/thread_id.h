#pragma once

#include <cstdint>
#include <string>

namespace osc::godot3 {

// A thread's identity: never 0, handed out once from a process-wide counter
// the first time the thread asks, and kept for the thread's life.
struct ThreadId {
    std::uint64_t value = 0;

    static ThreadId current() noexcept;
    friend bool operator==(ThreadId, ThreadId) = default;
};

// "ThreadId(N)"
std::string to_string(ThreadId id);

}  // namespace osc::godot3
