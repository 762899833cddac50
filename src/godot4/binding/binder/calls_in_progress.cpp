// The waiting of free_instance for the calls in progress on a node.
#include "calls_in_progress.h"

#include <cstddef>

namespace osc::godot4 {
namespace {

// Counts the calls that have left a node being freed, for every node: such
// a call wakes whoever waits, and each waiter looks at its own node again.
// It is the last thing the call touches, never the node's storage, which
// may be gone the moment its count reaches zero.
constinit std::atomic<std::uint32_t> departures{0};

// The nodes this thread is inside a call on, innermost last. Calls nest on
// a thread (a script the engine runs from inside one call may call
// another); a nesting deeper than the list holds is counted but not noted,
// and a free from there waits as a free from another thread does.
struct Entered {
    static constexpr std::size_t room = 16;
    const CallCount* nodes[room];
    std::size_t depth;
};
constinit thread_local Entered entered{};

}  // namespace

bool CallCount::enter() noexcept {
    // Once the node is going the word is only read: a refused call never
    // counts itself in, so the count the free waits on only falls.
    std::uint32_t seen = state_.load();
    do {
        if ((seen & going) != 0) return false;
    } while (!state_.compare_exchange_weak(seen, seen + 1));
    if (entered.depth < Entered::room) entered.nodes[entered.depth] = this;
    ++entered.depth;
    return true;
}

bool CallCount::entered_on_this_thread() const noexcept {
    const std::size_t noted = entered.depth < Entered::room ? entered.depth : Entered::room;
    for (std::size_t i = 0; i < noted; ++i) {
        if (entered.nodes[i] == this) return true;
    }
    return false;
}

void CallCount::leave() noexcept {
    --entered.depth;
    const std::uint32_t before = state_.fetch_sub(1);
    if ((before & ~flags) != 1 || (before & going) == 0) return;
    // The last call out of a node being freed.
    if ((before & handed_over) != 0) {
        // Its free came from inside a call: the storage is this call's to
        // retire, and nothing of it is touched after.
        void (*const dispose)(void*) = dispose_;
        void* const owner = owner_;
        dispose(owner);
        return;
    }
    departures.fetch_add(1);
    departures.notify_all();
}

bool CallCount::retire(void (*dispose)(void*), void* owner) noexcept {
    if (entered_on_this_thread()) {
        // This thread's own call keeps the count above zero until it leaves.
        dispose_ = dispose;
        owner_ = owner;
        state_.fetch_or(going | handed_over);
        return false;
    }
    state_.fetch_or(going);
    // Only the calls counted in before the mark are waited for: none can
    // join them now.
    for (;;) {
        // Read before the look at the count: a departure after the look
        // changes it, and the wait then returns at once.
        const std::uint32_t seen = departures.load();
        if (state_.load() == going) return true;
        departures.wait(seen);
    }
}

}  // namespace osc::godot4
