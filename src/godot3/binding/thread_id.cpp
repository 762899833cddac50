#include "thread_id.h"

#include <mutex>

namespace osc::godot3 {
namespace {
std::mutex counter_lock;
std::uint64_t next_id = 1;
// Trivially initialised, so it costs a plain read once set.
thread_local std::uint64_t this_thread_id = 0;
}  // namespace

ThreadId ThreadId::current() noexcept {
    if (this_thread_id == 0) {
        const std::lock_guard<std::mutex> hold(counter_lock);
        this_thread_id = next_id++;
    }
    return ThreadId{this_thread_id};
}

std::string to_string(ThreadId id) { return "ThreadId(" + std::to_string(id.value) + ")"; }

}  // namespace osc::godot3
