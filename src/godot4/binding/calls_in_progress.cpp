// The waiting of free_instance for the calls in progress on a node.
#include "calls_in_progress.h"

namespace osc::godot4 {
namespace {

// Counts the calls that have left a node being freed, for every node: such
// a call wakes whoever waits, and each waiter looks at its own node again.
// It is the last thing the call touches, never the node's storage, which
// may be gone the moment its count reaches zero.
constinit std::atomic<std::uint32_t> departures{0};

}  // namespace

void CallCount::leave() noexcept {
    if (state_.fetch_sub(1) != (going | 1)) return;
    // The last call out of a node being freed.
    departures.fetch_add(1);
    departures.notify_all();
}

void CallCount::wait_until_idle() noexcept {
    state_.fetch_or(going);
    for (;;) {
        // Read before the look at the count: a departure after the look
        // changes it, and the wait then returns at once.
        const std::uint32_t seen = departures.load();
        if (state_.load() == going) return;
        departures.wait(seen);
    }
}

}  // namespace osc::godot4
