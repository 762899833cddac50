// A node freed while another thread is inside one of its calls: the engine
// calls free_instance at once (a typed call holds no lock of the engine's,
// and the library does not lean on the one a variant call takes either),
// and the storage must outlive the call. The call is held inside an
// engine function it uses (converting an argument, allocating its block,
// reaching the block's frames just before the fill) until the free has
// begun; free_instance must not return before the call has finished, the
// call must make its whole block, and a call on another node meanwhile is
// not held up. Under AddressSanitizer a write into the freed storage is a
// report; without it, the order of the events shows.
#include <atomic>
#include <chrono>
#include <thread>

#include "scenario.h"

namespace osc::godot4_test {
namespace {

using namespace std::chrono_literals;

struct Moment {
    Path path;
    // The stand-in function the call is held in (as Engine::on_call names it).
    const char* inside;
    const char* what;
};

const Moment moments[] = {
    {Path::Call, "variant_get_type", "converting an argument"},
    {Path::Call, "PackedVector2Array.resize", "allocating its block"},
    {Path::Ptrcall, "PackedVector2Array.resize", "allocating its block"},
    {Path::Call, "packed_vector2_array_operator_index", "about to fill its block"},
    {Path::Ptrcall, "packed_vector2_array_operator_index", "about to fill its block"},
};

// Waits (briefly) until `flag` is set; false if it never is.
bool await(const std::atomic<bool>& flag) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(Started, FreeingANodeWaitsForTheCallInsideIt) {
    // Long enough that the fill itself takes a while after the free begins.
    constexpr std::int64_t duration = 1 << 18;
    Osc fresh;
    const std::vector<StereoFrame> expected = osc::frames(fresh, 440.0f, static_cast<std::int32_t>(duration), 0.5f);
    Osc fresh_other;
    const std::vector<StereoFrame> expected_other = osc::frames(fresh_other, 440.0f, 4, 0.5f);

    for (const Moment& moment : moments) {
        SCOPED_TRACE(std::string(path_name(moment.path)) + ", freed while " + moment.what);
        const GDExtensionObjectPtr object = s.engine.create();
        const GDExtensionClassInstancePtr instance = s.engine.instance_of(object);
        Node other(s.engine);

        std::atomic<bool> held{false}, free_begun{false}, freed{false}, released{false};
        std::atomic<bool> freed_while_inside{false}, other_done_while_held{false};
        s.engine.on_call(moment.inside, [&] {
            if (held.exchange(true)) return;  // the first call only
            if (!await(free_begun)) return;
            // Time for free_instance to get as far as it goes.
            std::this_thread::sleep_for(50ms);
            freed_while_inside = freed.load();
            released = true;
        });

        Outcome got;
        std::thread caller([&] {
            if (moment.path == Path::Ptrcall) {
                got = s.engine.ptrcall("frames", instance, {440.0, duration, 0.5});
            } else {
                const CallOutcome o = s.engine.call(
                    "frames", instance, {s.engine.real(440.0), s.engine.integer(duration), s.engine.real(0.5)});
                EXPECT_EQ(o.error.error, GDEXTENSION_CALL_OK);
                got = o.result;
            }
        });
        std::thread freer([&] {
            if (!await(held)) return;
            free_begun = true;
            s.engine.free(object);
            freed = true;
        });
        // Another node is served while this one waits to be freed.
        ASSERT_TRUE(await(free_begun));
        std::this_thread::sleep_for(10ms);
        const Outcome o = other.ptrcall("frames", {440.0, std::int64_t{4}, 0.5});
        other_done_while_held = !released.load();
        caller.join();
        freer.join();
        s.engine.clear_hooks();

        EXPECT_FALSE(freed_while_inside.load()) << "free_instance returned while the call was inside";
        EXPECT_TRUE(freed.load());
        EXPECT_TRUE(other_done_while_held.load()) << "a call on another node waited for this one's free";
        EXPECT_TRUE(same_frames(o.frames, expected_other));
        EXPECT_FALSE(got.untouched);
        EXPECT_TRUE(same_frames(got.frames, expected)) << "the call's block";
        EXPECT_EQ(described(s.engine.errors()), std::vector<std::string>{});
        EXPECT_EQ(s.engine.violations(), std::vector<std::string>{});
    }
}

// The engine runs scripts from inside a call when it reports one of the
// call's errors (a script Logger, Godot 4.5 and later), and such a script
// may free the node on the very thread that is inside the call: the free
// must not wait for that call (it would wait for itself), and the storage
// must last until the call has left it. Under AddressSanitizer a use of the
// storage after it went is a report, and one never deleted is a leak.
TEST_F(Started, AFreeFromInsideTheNodesOwnCallLetsTheCallFinishFirst) {
    const std::int64_t too_many = (std::int64_t{1} << 24) + 1;
    for (const Path path : {Path::Call, Path::Ptrcall}) {
        SCOPED_TRACE(std::string(path_name(path)) + ", freed from inside the refusal's error line");
        const GDExtensionObjectPtr object = s.engine.create();
        const GDExtensionClassInstancePtr instance = s.engine.instance_of(object);
        std::atomic<bool> freed{false};
        s.engine.on_call("print_error", [&] {
            if (freed.exchange(true)) return;
            s.engine.free(object);
        });
        std::atomic<bool> returned{false};
        Outcome got;
        // On a thread of its own, so that a free that waits for its own
        // call fails the test instead of hanging it.
        std::thread caller([&] {
            if (path == Path::Ptrcall) {
                got = s.engine.ptrcall("frames", instance, {440.0, too_many, 0.5});
            } else {
                got = s.engine.call("frames", instance,
                                    {s.engine.real(440.0), s.engine.integer(too_many), s.engine.real(0.5)})
                          .result;
            }
            returned = true;
        });
        ASSERT_TRUE(await(returned)) << "the call never returned: its free waited for it";
        caller.join();
        s.engine.clear_hooks();
        EXPECT_TRUE(freed.load());
        EXPECT_EQ(s.engine.errors().size(), 1u);  // the refusal, once
        EXPECT_EQ(got.frames.size(), 0u);
        EXPECT_EQ(s.engine.violations(), std::vector<std::string>{});
        s.engine.clear_log();
    }
    // Nodes made afterwards are served as before.
    Node after(s.engine);
    EXPECT_EQ(after.ptrcall("frames", {440.0, std::int64_t{4}, 0.5}).frames.size(), 4u);
}

}  // namespace
}  // namespace osc::godot4_test
