// A node's storage outlives every call inside it. The engine frees a node
// (free(), queue_free(), its parent freed) on one thread while another
// thread may still be inside one of its methods: a typed call (ptrcall)
// holds no lock of the engine's on the object, so free_instance can arrive
// at any point of it. Each call counts itself in on the node's storage
// before it reads anything of it and out after its last access;
// free_instance marks the storage as going and waits until the count is
// zero before it deletes it.
//
// The thread that frees may itself be inside a call on the node: the
// engine runs scripts from inside our calls when it reports one of their
// errors (a script Logger), and such a script may free the node. Waiting
// would then wait for itself; instead the storage is handed to the calls
// in progress, and the last of them to leave deletes it.
//
// A call costs one atomic increment and one atomic decrement, and a note in
// its own thread's list of the nodes it is inside; only a call that ends
// while its node is being freed also wakes the thread that frees, or
// deletes the storage. Nothing here locks or allocates.
#pragma once

#include <atomic>
#include <cstdint>

namespace osc::godot4 {

// The count of calls in progress on one node, with the bits free_instance
// sets once it has begun.
class CallCount {
public:
    CallCount() = default;
    CallCount(const CallCount&) = delete;
    CallCount& operator=(const CallCount&) = delete;

    // Counts a call in for as long as it lives.
    class InProgress {
    public:
        explicit InProgress(CallCount& count) noexcept : count_(count) { count_.enter(); }
        ~InProgress() { count_.leave(); }
        InProgress(const InProgress&) = delete;
        InProgress& operator=(const InProgress&) = delete;

    private:
        CallCount& count_;
    };

    // Marks the node as going. True once no call is in progress on it: the
    // caller then deletes the storage. Calls on other threads, those that
    // came in after the mark (the script's own race) among them, are waited
    // for. False when this thread is itself inside a call on the node: the
    // last call to leave then deletes the storage, with dispose(owner).
    bool retire(void (*dispose)(void*), void* owner) noexcept;

private:
    static constexpr std::uint32_t going = std::uint32_t{1} << 31;
    static constexpr std::uint32_t handed_over = std::uint32_t{1} << 30;
    static constexpr std::uint32_t flags = going | handed_over;

    void enter() noexcept;
    void leave() noexcept;
    bool entered_on_this_thread() const noexcept;

    std::atomic<std::uint32_t> state_{0};
    // Set before handed_over, read by the last call out.
    void (*dispose_)(void*) = nullptr;
    void* owner_ = nullptr;
};

}  // namespace osc::godot4
