// A node's storage outlives every call that can reach it. The engine frees
// a node (free(), queue_free(), its parent freed) on one thread while other
// threads may be inside its methods, or about to enter one: a typed call
// (ptrcall) holds no lock of the engine's on the object, and the engine
// hands a call the node's storage while its free is still under way.
//
// One atomic word per node both counts the calls in progress and refuses
// new ones. Each call counts itself in before it reads anything of the
// storage and out after its last access. free_instance marks the word as
// going: from then on a call that arrives is refused without counting
// itself in (it reads the word and nothing else), and the free waits only
// for the calls that were already in, so it returns within the time those
// take, whatever other threads do. The storage itself then goes to a small
// graveyard, not straight back to the heap: a refused latecomer still
// reads the word, so the word must outlive every caller that can still
// reach it. The graveyard keeps the most recently freed nodes' storage and
// deletes the oldest as new ones come in; a caller would have to stall
// between the engine's look at the object and our word for as long as the
// engine takes to free that many more nodes, while the engine's own object
// is gone the moment its free returns.
//
// The thread that frees may itself be inside a call on the node: the
// engine runs scripts from inside our calls when it reports one of their
// errors (a script Logger), and such a script may free the node. Waiting
// would then wait for itself; instead the storage is handed to the calls
// in progress, and the last of them to leave retires it.
//
// A call costs one compare-and-swap in and one atomic decrement out, and a
// note in its own thread's list of the nodes it is inside; the thread that
// frees looks at the word until the calls are out (yielding, then pausing
// 50 µs between looks), which no platform's wakeups can make it miss. Only
// a call that ends a free from inside itself retires the storage. Nothing
// on a call's path locks or allocates.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace osc::godot4 {

// The count of calls in progress on one node, with the bits free_instance
// sets once it has begun.
class CallCount {
public:
    CallCount() = default;
    CallCount(const CallCount&) = delete;
    CallCount& operator=(const CallCount&) = delete;

    // Counts a call in for as long as it lives, unless the node is being
    // freed: the call is then refused (`refused()`), counted nowhere, and
    // must touch nothing of the storage but this.
    class InProgress {
    public:
        explicit InProgress(CallCount& count) noexcept : count_(count), entered_(count_.enter()) {}
        ~InProgress() {
            if (entered_) count_.leave();
        }
        InProgress(const InProgress&) = delete;
        InProgress& operator=(const InProgress&) = delete;

        bool refused() const noexcept { return !entered_; }

    private:
        CallCount& count_;
        const bool entered_;
    };

    // Marks the node as going: calls from now on are refused. True once
    // the calls already in progress have left: the caller then retires the
    // storage. False when this thread is itself inside a call on the node:
    // the last call to leave then retires it, with dispose(owner).
    bool retire(void (*dispose)(void*), void* owner) noexcept;

private:
    static constexpr std::uint32_t going = std::uint32_t{1} << 31;
    static constexpr std::uint32_t handed_over = std::uint32_t{1} << 30;
    static constexpr std::uint32_t flags = going | handed_over;

    // True when the call is counted in, false when it is refused.
    bool enter() noexcept;
    void leave() noexcept;
    bool entered_on_this_thread() const noexcept;

    std::atomic<std::uint32_t> state_{0};
    // Set before handed_over, read by the last call out.
    void (*dispose_)(void*) = nullptr;
    void* owner_ = nullptr;
};

// Where freed storage of one kind waits before it goes back to the heap:
// the last `Room` retired, the oldest deleted as each new one comes in.
// Taking one in is an atomic ticket and an atomic exchange, and the delete
// of the one it displaces. Storage still here at deinitialization goes
// with flush(), when no call can come any more.
template <class Storage, std::size_t Room>
class Graveyard {
public:
    constexpr Graveyard() = default;
    Graveyard(const Graveyard&) = delete;
    Graveyard& operator=(const Graveyard&) = delete;
    ~Graveyard() { flush(); }

    void take(Storage* storage) noexcept {
        const std::size_t ticket = next_.fetch_add(1) % Room;
        delete slots_[ticket].exchange(storage);
    }
    void flush() noexcept {
        for (auto& slot : slots_) delete slot.exchange(nullptr);
    }

private:
    std::atomic<std::size_t> next_{0};
    std::atomic<Storage*> slots_[Room]{};
};

}  // namespace osc::godot4
