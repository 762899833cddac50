// The storage of one script instance: its oscillator, the thread that made
// it, a holder count and a borrow state, all in one heap block whose address
// is the instance's user-data pointer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "oscillator.h"
#include "thread_id.h"

namespace osc::godot3 {

// Why an access to an instance's oscillator was refused.
struct CellAccessError {
    enum class Kind { WrongThread, BorrowConflict };
    Kind kind = Kind::BorrowConflict;
    ThreadId expected{};  // WrongThread: the creating thread
    ThreadId found{};     // WrongThread: the calling thread

    std::string message() const;
};

// The result of an access: the operation's value (std::monostate for an
// operation with none), or the refusal.
template <class Result>
using Access = std::variant<std::conditional_t<std::is_void_v<Result>, std::monostate, Result>,
                            CellAccessError>;

class InstanceCell {
public:
    std::atomic<std::size_t> ref_count{1};
    ThreadId owner_thread;
    // 0 free, n > 0 shared borrows, -1 one exclusive borrow; owner thread only.
    std::intptr_t borrow_state = 0;
    Osc osc;

    // A new cell holding `osc`, owned by the calling thread, with the
    // engine's one holder; returns its address (the user-data pointer).
    static void* create(const Osc& osc);

    static void retain(void* user_data) noexcept {
        cell(user_data).ref_count.fetch_add(1, std::memory_order_relaxed);
    }
    // The release that takes the count to 0 destroys the oscillator.
    static void release(void* user_data) noexcept {
        InstanceCell& c = cell(user_data);
        if (c.ref_count.fetch_sub(1, std::memory_order_release) == 1) {
#if defined(__SANITIZE_THREAD__)
            // ThreadSanitizer does not model fences; an acquire load of the
            // count orders the same way.
            (void)c.ref_count.load(std::memory_order_acquire);
#else
            std::atomic_thread_fence(std::memory_order_acquire);
#endif
            delete &c;
        }
    }

    template <class Operation>
    static auto with_shared(void* user_data, Operation&& operation)
        -> Access<std::invoke_result_t<Operation, const Osc&>> {
        InstanceCell& c = cell(user_data);
        if (auto refused = c.check_thread()) return *refused;
        // Wrap-around add: the largest shared count refuses one more.
        const auto n = static_cast<std::intptr_t>(static_cast<std::uintptr_t>(c.borrow_state) + 1);
        if (n <= 0) return CellAccessError{};
        c.borrow_state = n;
        const Borrow end{c.borrow_state, -1};
        return run(operation, static_cast<const Osc&>(c.osc));
    }

    template <class Operation>
    static auto with_exclusive(void* user_data, Operation&& operation)
        -> Access<std::invoke_result_t<Operation, Osc&>> {
        InstanceCell& c = cell(user_data);
        if (auto refused = c.check_thread()) return *refused;
        if (c.borrow_state != 0) return CellAccessError{};
        c.borrow_state = -1;
        const Borrow end{c.borrow_state, +1};
        return run(operation, c.osc);
    }

private:
    explicit InstanceCell(const Osc& o) : owner_thread(ThreadId::current()), osc(o) {}

    static InstanceCell& cell(void* user_data) { return *static_cast<InstanceCell*>(user_data); }

    std::optional<CellAccessError> check_thread() const noexcept {
        const ThreadId caller = ThreadId::current();
        if (caller == owner_thread) return std::nullopt;
        return CellAccessError{CellAccessError::Kind::WrongThread, owner_thread, caller};
    }

    // Ends a borrow on every path, a raised failure included.
    struct Borrow {
        std::intptr_t& state;
        std::intptr_t undo;
        ~Borrow() { state += undo; }
    };

    template <class Operation, class Target>
    static auto run(Operation& operation, Target& osc)
        -> Access<std::invoke_result_t<Operation, Target&>> {
        if constexpr (std::is_void_v<std::invoke_result_t<Operation, Target&>>) {
            operation(osc);
            return std::monostate{};
        } else {
            return operation(osc);
        }
    }
};

}  // namespace osc::godot3
