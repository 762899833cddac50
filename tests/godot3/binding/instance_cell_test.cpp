// The rules of an instance's storage: who may borrow its oscillator, how
// borrows nest, and how long the holders keep it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

#include "instance_cell.h"

namespace osc::godot3 {
namespace {

// These tests run small operations through borrow(), which hands back an empty optional when the
// operation ran and a CellAccessError when the cell refused it. They then read the cell's counters
// directly. borrow_state is 0 with no borrow open, the number of shared borrows when positive, and
// -1 under an exclusive one; ref_count is the number of holders. Tests of borrowing mostly take
// their cell from the Cell guard, while the holder tests at the end call create, retain and
// release themselves and must balance them.
enum class Kind { Shared, Exclusive };

InstanceCell& cell_at(void* user_data) { return *static_cast<InstanceCell*>(user_data); }

// Runs `operation` under a borrow of `kind`; the refusal, if any.
template <class Operation>
std::optional<CellAccessError> borrow(Kind kind, void* user_data, Operation&& operation) {
    // Takes any variant that has CellAccessError among its alternatives, so one lambda serves the
    // results of both borrow calls.
    const auto refusal = [](auto result) -> std::optional<CellAccessError> {
        if (const auto* error = std::get_if<CellAccessError>(&result)) return *error;
        return std::nullopt;
    };
    // An operation that takes Osc& cannot be called with a const Osc, so the shared call has to be
    // compiled out for it. Such an operation ends in the exclusive call below whatever kind says;
    // pass Kind::Shared only with one that accepts const Osc&.
    if constexpr (std::is_invocable_v<Operation&, const Osc&>) {
        if (kind == Kind::Shared) return refusal(InstanceCell::with_shared(user_data, operation));
    }
    return refusal(InstanceCell::with_exclusive(user_data, operation));
}

// A cell freed at the end of the test through the engine's holder.
struct Cell {
    void* user_data = InstanceCell::create(Osc{});
    // Drops the one holder that create() counted. A test that retains more must release them
    // itself.
    ~Cell() { InstanceCell::release(user_data); }
    // A const Cell still gives a mutable InstanceCell, which lets tests set borrow_state by hand.
    InstanceCell& operator*() const { return cell_at(user_data); }
    InstanceCell* operator->() const { return &cell_at(user_data); }
};

TEST(InstanceCell, AFreshCellHoldsTheDefaultOscillator) {
    const Cell cell;
    EXPECT_EQ(cell->ref_count.load(), 1u);
    EXPECT_EQ(cell->owner_thread, ThreadId::current());
    EXPECT_EQ(cell->borrow_state, 0);
    const auto refused = borrow(Kind::Shared, cell.user_data, [](const Osc& osc) {
        EXPECT_EQ(osc.sample_rate, 48000.0f);
        EXPECT_EQ(osc.phase, 0.0f);
        EXPECT_EQ(osc.waveform, Waveform::Sine);
    });
    EXPECT_FALSE(refused.has_value());
}

TEST(InstanceCell, BorrowsNestByTheRules) {
    struct Case {
        const char* name;
        Kind outer;
        Kind inner;
        bool granted;
        // The borrow_state expected while the inner operation runs. The refused rows hold 0, which
        // is never compared because their inner operation does not run.
        std::intptr_t inside_inner;
    };
    const Case cases[] = {
        {"shared inside shared", Kind::Shared, Kind::Shared, true, 2},
        {"exclusive inside shared", Kind::Shared, Kind::Exclusive, false, 0},
        {"shared inside exclusive", Kind::Exclusive, Kind::Shared, false, 0},
        {"exclusive inside exclusive", Kind::Exclusive, Kind::Exclusive, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Cell cell;
        const std::intptr_t outer_state = c.outer == Kind::Shared ? 1 : -1;
        bool inner_ran = false;
        std::optional<CellAccessError> inner_refusal;
        // Taking const auto& lets the same lambda run under either kind. For shared inside shared,
        // borrow_state goes 0, 1, 2, 1, 0 through this nesting.
        const auto outer_refusal = borrow(c.outer, cell.user_data, [&](const auto&) {
            EXPECT_EQ(cell->borrow_state, outer_state);
            inner_refusal = borrow(c.inner, cell.user_data, [&](const auto&) {
                inner_ran = true;
                EXPECT_EQ(cell->borrow_state, c.inside_inner);
            });
            // The inner attempt must leave the outer borrow as it was: a granted one has gone from
            // 2 back to 1, a refused one has left 1 or -1 untouched.
            EXPECT_EQ(cell->borrow_state, outer_state);
        });
        EXPECT_FALSE(outer_refusal.has_value());
        EXPECT_EQ(inner_ran, c.granted);
        ASSERT_EQ(inner_refusal.has_value(), !c.granted);
        if (inner_refusal) {
            EXPECT_EQ(inner_refusal->kind, CellAccessError::Kind::BorrowConflict);
        }
        EXPECT_EQ(cell->borrow_state, 0);
        EXPECT_EQ(cell->ref_count.load(), 1u);
    }
}

TEST(InstanceCell, AFailureInsideAnOperationEndsItsBorrow) {
    struct Case {
        const char* name;
        // Empty when the failing borrow is itself the outermost one.
        std::optional<Kind> outer;
        Kind failing;
        // The borrow_state once the exception has left the failing borrow but before any outer one
        // ends, hence 1 for the nested case.
        std::intptr_t after;
    };
    const Case cases[] = {
        {"shared", std::nullopt, Kind::Shared, 0},
        {"exclusive", std::nullopt, Kind::Exclusive, 0},
        {"shared inside shared", Kind::Shared, Kind::Shared, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Cell cell;
        const auto fail = [&] {
            // The exception must reach the caller as itself, not as a CellAccessError, and the
            // count must be undone while it unwinds. It is caught here, inside the outer
            // operation, so the outer borrow still ends normally.
            EXPECT_THROW(borrow(c.failing, cell.user_data,
                                [](const auto&) { throw std::runtime_error("inside"); }),
                         std::runtime_error);
            EXPECT_EQ(cell->borrow_state, c.after);
        };
        if (c.outer) {
            borrow(*c.outer, cell.user_data, [&](const auto&) { fail(); });
        } else {
            fail();
        }
        EXPECT_EQ(cell->borrow_state, 0);
        // The cell serves again.
        EXPECT_FALSE(borrow(Kind::Exclusive, cell.user_data, [](Osc& osc) { osc.square(); }).has_value());
    }
}

TEST(InstanceCell, TheLargestSharedCountTakesNoMore) {
    const Cell cell;
    // Set by hand, since nobody can nest that many borrows. One below the maximum leaves room for
    // exactly one more shared borrow.
    cell->borrow_state = INTPTR_MAX - 1;
    bool ran = false;
    EXPECT_FALSE(borrow(Kind::Shared, cell.user_data, [&](const Osc&) {
                     ran = true;
                     EXPECT_EQ(cell->borrow_state, INTPTR_MAX);
                 }).has_value());
    EXPECT_TRUE(ran);
    EXPECT_EQ(cell->borrow_state, INTPTR_MAX - 1);

    // Counting one more from here would overflow a signed integer, which is undefined behaviour,
    // so a shared borrow must be refused just like an exclusive one.
    cell->borrow_state = INTPTR_MAX;
    for (const Kind kind : {Kind::Shared, Kind::Exclusive}) {
        ran = false;
        const auto refusal = borrow(kind, cell.user_data, [&](const auto&) { ran = true; });
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->kind, CellAccessError::Kind::BorrowConflict);
        EXPECT_FALSE(ran);
        EXPECT_EQ(cell->borrow_state, INTPTR_MAX);
    }
    // No borrow is open to bring the hand-set count down, so it is reset before the guard releases
    // the cell.
    cell->borrow_state = 0;
}

TEST(InstanceCell, OnlyTheCreatingThreadMayBorrow) {
    // Also while a borrow is held: the thread is checked first.
    for (const std::intptr_t state : {std::intptr_t{0}, std::intptr_t{-1}, std::intptr_t{3}}) {
        SCOPED_TRACE(state);
        const Cell cell;
        // Stands in for held borrows: -1 for an exclusive one, 3 for three shared. On the owner
        // thread -1 would refuse both kinds as BorrowConflict, so getting WrongThread shows which
        // check came first.
        cell->borrow_state = state;
        std::vector<std::optional<CellAccessError>> refusals;
        ThreadId caller;
        bool ran = false;
        // Joined at once, so the locals the thread writes can be read below without a lock.
        std::thread([&] {
            caller = ThreadId::current();
            for (const Kind kind : {Kind::Shared, Kind::Exclusive}) {
                refusals.push_back(borrow(kind, cell.user_data, [&](const auto&) { ran = true; }));
            }
        }).join();
        EXPECT_FALSE(ran);
        for (const auto& refusal : refusals) {
            ASSERT_TRUE(refusal.has_value());
            EXPECT_EQ(refusal->kind, CellAccessError::Kind::WrongThread);
            EXPECT_EQ(refusal->expected, ThreadId::current());
            EXPECT_EQ(refusal->found, caller);
            EXPECT_EQ(refusal->message(), "Accessing from the wrong thread, expected " +
                                              to_string(ThreadId::current()) + " found " +
                                              to_string(caller));
        }
        EXPECT_EQ(cell->borrow_state, state);
        EXPECT_EQ(cell->ref_count.load(), 1u);
        cell->borrow_state = 0;
    }
}

TEST(CellAccessError, Messages) {
    const CellAccessError wrong{CellAccessError::Kind::WrongThread, ThreadId{1}, ThreadId{2}};
    EXPECT_EQ(wrong.message(), "Accessing from the wrong thread, expected ThreadId(1) found ThreadId(2)");
    // The largest 64-bit value must print in full as unsigned; through a signed type it would come
    // out as -1.
    const CellAccessError big{CellAccessError::Kind::WrongThread, ThreadId{UINT64_MAX}, ThreadId{7}};
    EXPECT_EQ(big.message(),
              "Accessing from the wrong thread, expected ThreadId(18446744073709551615) found ThreadId(7)");
    // A default-constructed error gives the borrow conflict text. Only two phrases are checked,
    // leaving the rest of the wording free.
    const std::string conflict = CellAccessError{}.message();
    EXPECT_NE(conflict.find("exclusive access"), std::string::npos);
    EXPECT_NE(conflict.find("re-entrant"), std::string::npos);
}

TEST(ThreadId, OneNumberPerThreadNeverZeroNeverTwice) {
    constexpr int threads = 8;
    // Sized before the threads start, so the vector never reallocates under them and each thread
    // writes only its own element.
    std::vector<std::pair<ThreadId, ThreadId>> seen(threads);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&seen, i] { seen[i] = {ThreadId::current(), ThreadId::current()}; });
    }
    for (auto& t : pool) t.join();
    // Starts with this thread's number. A set drops duplicates, so eight threads plus this one
    // give nine entries only if no number repeats.
    std::set<std::uint64_t> numbers{ThreadId::current().value};
    for (const auto& [first, second] : seen) {
        EXPECT_EQ(first, second);
        EXPECT_NE(first.value, 0u);
        numbers.insert(first.value);
    }
    EXPECT_EQ(numbers.size(), threads + 1u);
    EXPECT_FALSE(numbers.contains(0));
}

// ------------------------------------------------------------ holders

TEST(InstanceCell, HoldersKeepTheOscillatorAcrossThreads) {
    void* user_data = InstanceCell::create(Osc{});
    InstanceCell::retain(user_data);  // a call in progress on this thread
    EXPECT_EQ(cell_at(user_data).ref_count.load(), 2u);

    // The engine gives up its holder on another thread meanwhile.
    std::thread([user_data] { InstanceCell::release(user_data); }).join();
    EXPECT_EQ(cell_at(user_data).ref_count.load(), 1u);
    // The creating thread may still borrow after a release elsewhere: releasing is open to other
    // threads, and the remaining holder keeps the oscillator alive.
    EXPECT_FALSE(borrow(Kind::Exclusive, user_data, [](Osc& osc) {
                     osc.sawtooth();
                     osc.phase = 0.25f;
                 }).has_value());
    EXPECT_FALSE(borrow(Kind::Shared, user_data, [](const Osc& osc) {
                     EXPECT_EQ(osc.phase, 0.25f);
                 }).has_value());
    // The call ends: the last holder goes and takes the oscillator with it
    // (a use after this is what the address sanitizer would report).
    InstanceCell::release(user_data);
}

TEST(InstanceCell, HoldersCountedFromManyThreadsAtOnce) {
    void* user_data = InstanceCell::create(Osc{});
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t) {
        // The holder from create() stays throughout, so the count moves between 1 and 5 and no
        // release here can free the cell. A lost update would leave a final count other than 1.
        pool.emplace_back([user_data] {
            for (int i = 0; i < 2000; ++i) {
                InstanceCell::retain(user_data);
                InstanceCell::release(user_data);
            }
        });
    }
    for (auto& t : pool) t.join();
    EXPECT_EQ(cell_at(user_data).ref_count.load(), 1u);
    // The last release from another thread frees it there.
    std::thread([user_data] { InstanceCell::release(user_data); }).join();
}

TEST(InstanceCell, TheLastOfTwoRacingReleasesSeesEveryChange) {
    // The engine's release races the end of a call that changed the
    // oscillator; whichever comes last frees it, after every change (the
    // thread sanitizer checks the ordering).
    for (int round = 0; round < 50; ++round) {
        void* user_data = InstanceCell::create(Osc{});
        // With two holders, neither release alone frees the cell, and which thread does so depends
        // on the race.
        InstanceCell::retain(user_data);
        std::atomic<bool> go{false};
        std::thread engine([&] {
            // The flag only lines up the start. It is stored before the oscillator is changed, so
            // it cannot order those changes before a free on this thread; that ordering has to
            // come from the releases themselves.
            while (!go.load(std::memory_order_relaxed)) {
            }
            InstanceCell::release(user_data);
        });
        go.store(true, std::memory_order_relaxed);
        borrow(Kind::Exclusive, user_data, [](Osc& osc) {
            osc.square();
            osc.phase = 0.5f;
        });
        // From here on the cell may be gone, so user_data must not be used again.
        InstanceCell::release(user_data);
        // The thread refers to go and user_data by reference, so it must finish before the round's
        // scope ends.
        engine.join();
    }
}

}  // namespace
}  // namespace osc::godot3
