// A node's storage outlives every call inside it. The engine frees a node
// (free(), queue_free(), its parent freed) on one thread while another
// thread may still be inside one of its methods: a typed call (ptrcall)
// holds no lock of the engine's on the object, so free_instance can arrive
// at any point of it. Each call counts itself in on the node's storage
// before it reads anything of it and out after its last access;
// free_instance marks the storage as going and waits until the count is
// zero before it deletes it.
//
// A call costs one atomic increment and one atomic decrement; only a call
// that ends while its node is being freed also wakes the thread that frees.
// Nothing here locks or allocates.
#pragma once

#include <atomic>
#include <cstdint>

namespace osc::godot4 {

// The count of calls in progress on one node, with the bit free_instance
// sets once it has begun.
class CallCount {
public:
    CallCount() = default;
    CallCount(const CallCount&) = delete;
    CallCount& operator=(const CallCount&) = delete;

    // Counts a call in for as long as it lives.
    class InProgress {
    public:
        explicit InProgress(CallCount& count) noexcept : count_(count) {
            count_.state_.fetch_add(1);
        }
        ~InProgress() { count_.leave(); }
        InProgress(const InProgress&) = delete;
        InProgress& operator=(const InProgress&) = delete;

    private:
        CallCount& count_;
    };

    // Marks the node as going and returns once no call is in progress on
    // it; the storage may then be deleted. Calls that came in after the
    // mark (the script's own race) are waited for as well.
    void wait_until_idle() noexcept;

private:
    static constexpr std::uint32_t going = std::uint32_t{1} << 31;

    void leave() noexcept;

    std::atomic<std::uint32_t> state_{0};
};

}  // namespace osc::godot4
