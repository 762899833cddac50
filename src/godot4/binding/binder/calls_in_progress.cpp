// The waiting of free_instance for the calls in progress on a node.
#include "calls_in_progress.h"

#include <chrono>
#include <cstddef>
#include <thread>

namespace osc::godot4 {
namespace {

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
    // join them now. The free looks at the word again and again, yielding
    // and then pausing between looks: no wakeup to be lost on any
    // platform, and the word stays readable, since the storage goes only
    // once this returns (to the graveyard).
    for (unsigned looks = 0; state_.load() != going; ++looks) {
        if (looks < 64) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    return true;
}

}  // namespace osc::godot4
