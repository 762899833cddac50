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


// A call that arrives once the node's free has begun: the free has marked
// the node and waits for the call already inside, and a script's other
// thread calls again, or calls with what it read of the node just before
// the free returned. Each such call is refused without waiting, touching
// nothing of the storage but the word that refuses it: one line that says
// the node is being freed, an empty block or a getter's zero, nothing set.
// Under AddressSanitizer a read of freed storage is a report.
struct LateCall {
    const char* method;
    std::vector<PtrArgument> ptr_arguments;
    // What a refused call hands back: an empty array, an int or float zero,
    // or nothing (a setter's result stays as the engine made it).
    GDExtensionVariantType result;
    const char* file;
    const char* function;
    // The marker of the line it is bound on, "call: MARKER"; the method's
    // name when empty.
    const char* marker = "";
};

const char* const properties_file = "src/godot4/binding/node/methods.cpp";

const LateCall late_calls[] = {
    {"frames", {440.0, std::int64_t{64}, 0.5}, array_type, methods_file, "Osc::frames"},
    {"sawtooth", {}, nil_type, methods_file, "Osc::sawtooth", "selectors"},
    {"set_sample_rate", {22050.0}, nil_type, methods_file, "Osc::set_sample_rate"},
    {"set_shape", {std::int64_t{2}}, nil_type, properties_file, "Osc::set_shape"},
    {"get_shape", {}, int_type, properties_file, "Osc::get_shape"},
    {"get_sample_rate", {}, float_type, properties_file, "Osc::get_sample_rate"},
};

std::string refusal(const LateCall& c) {
    const std::string method = c.method;
    const std::string marker = *c.marker != '\0' ? c.marker : method;
    return line_from(std::string(tag) + "Osc." + method + "() was called while the node is being freed: the call is refused",
                     c.function, c.file, line_holding(c.file, "// call: " + marker));
}

Variant variant_of(Engine& engine, const PtrArgument& argument) {
    if (const auto* f = std::get_if<double>(&argument)) return engine.real(*f);
    return engine.integer(std::get<std::int64_t>(argument));
}

// Makes every late call through `path` on `instance`; the lines expected.
std::vector<std::string> call_late(Engine& engine, GDExtensionClassInstancePtr instance, Path path,
                                   const char* when) {
    std::vector<std::string> lines;
    for (const LateCall& c : late_calls) {
        SCOPED_TRACE(std::string(c.method) + " through " + path_name(path) + ", " + when);
        Outcome got;
        if (path == Path::Ptrcall) {
            if (c.result == int_type || c.result == float_type) {
                const PtrArgument n = engine.ptrcall_number(c.method, instance, c.ptr_arguments, c.result);
                if (c.result == int_type) {
                    EXPECT_EQ(std::get<std::int64_t>(n), 0);
                } else {
                    EXPECT_EQ(std::get<double>(n), 0.0);
                }
            } else {
                got = engine.ptrcall(c.method, instance, c.ptr_arguments);
                if (c.result == array_type) {
                    EXPECT_FALSE(got.untouched);
                    EXPECT_EQ(got.frames.size(), 0u) << "a refused block is empty";
                }
            }
        } else {
            std::vector<Variant> arguments;
            for (const PtrArgument& a : c.ptr_arguments) arguments.push_back(variant_of(engine, a));
            const CallOutcome o = engine.call(c.method, instance, std::move(arguments));
            EXPECT_EQ(o.error.error, GDEXTENSION_CALL_OK);
            EXPECT_EQ(o.result.type, c.result);
            if (c.result == array_type) {
                EXPECT_EQ(o.result.frames.size(), 0u);
            } else if (c.result == int_type || c.result == float_type) {
                EXPECT_EQ(o.result.payload, 0u);
            }
        }
        lines.push_back(refusal(c));
    }
    return lines;
}

TEST_F(Started, ACallThatArrivesOnceTheFreeHasBegunIsRefused) {
    constexpr std::int64_t duration = 1 << 16;
    Osc fresh;
    const std::vector<StereoFrame> expected = osc::frames(fresh, 440.0f, static_cast<std::int32_t>(duration), 0.5f);
    for (const Path path : {Path::Call, Path::Ptrcall}) {
        SCOPED_TRACE(std::string("late calls through ") + path_name(path));
        const GDExtensionObjectPtr object = s.engine.create();
        const GDExtensionClassInstancePtr instance = s.engine.instance_of(object);

        // One call is held inside, allocating its block, until the late
        // calls are done; the free waits for it meanwhile.
        std::atomic<bool> held{false}, free_begun{false}, late_done{false}, freed{false};
        s.engine.on_call("PackedVector2Array.resize", [&] {
            if (held.exchange(true)) return;
            await(late_done);
        });
        Outcome inside;
        std::thread caller([&] { inside = s.engine.ptrcall("frames", instance, {440.0, duration, 0.5}); });
        std::thread freer([&] {
            if (!await(held)) return;
            free_begun = true;
            s.engine.free(object);
            freed = true;
        });
        ASSERT_TRUE(await(free_begun));
        // Until the free has marked the node, a call would be served: wait
        // for the mark to show, pausing between probes rather than spinning,
        // so that the freer gets the engine's lock where locks are not fair
        // (as under wine).
        std::vector<std::string> expected_lines;
        const auto give_up = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            s.engine.ptrcall_number("get_shape", instance, {}, int_type);
            if (!s.engine.errors().empty()) break;
            ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the free never marked the node";
            std::this_thread::sleep_for(1ms);
        }
        s.engine.clear_log();
        expected_lines = call_late(s.engine, instance, path, "while the free waits");
        EXPECT_FALSE(freed.load()) << "the free returned before the call inside it";
        late_done = true;
        caller.join();
        freer.join();
        s.engine.clear_hooks();
        EXPECT_TRUE(freed.load());
        EXPECT_TRUE(same_frames(inside.frames, expected)) << "the call that was inside made its whole block";

        // What a script's thread read of the node just before the free
        // returned: the node is still refused, never served from freed
        // storage.
        const std::vector<std::string> after = call_late(s.engine, instance, path, "after the free returned");
        expected_lines.insert(expected_lines.end(), after.begin(), after.end());
        EXPECT_EQ(described(s.engine.errors()), expected_lines);
        EXPECT_EQ(s.engine.violations(), std::vector<std::string>{});
        s.engine.clear_log();
    }
    // A new node is served as before.
    Node after(s.engine);
    EXPECT_EQ(after.ptrcall("frames", {440.0, std::int64_t{4}, 0.5}).frames.size(), 4u);
}

// Threads that keep calling a node while another frees it: the free
// returns once the calls in progress when it began are out, however many
// come after; every later call is refused; no thread waits on another's
// refusal. Small enough for ThreadSanitizer.
TEST_F(Started, AFreeUnderCallsFromManyThreadsReturnsAndRefusesTheRest) {
    for (const int workers : {1, 4, 8}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        const GDExtensionObjectPtr object = s.engine.create();
        const GDExtensionClassInstancePtr instance = s.engine.instance_of(object);
        std::atomic<bool> freed{false}, stop{false};
        std::atomic<int> served{0}, refused_after{0}, calls_after{0};
        std::vector<std::thread> pool;
        for (int w = 0; w < workers; ++w) {
            pool.emplace_back([&, w] {
                while (!stop.load()) {
                    const bool was_freed = freed.load();
                    const Outcome o = w % 2 == 0 ? s.engine.ptrcall("frames", instance, {440.0, std::int64_t{64}, 0.5})
                                                 : s.engine.call("frames", instance,
                                                                 {s.engine.real(440.0), s.engine.integer(64),
                                                                  s.engine.real(0.5)})
                                                       .result;
                    if (o.frames.size() == 64) ++served;
                    if (was_freed) {
                        ++calls_after;
                        if (o.frames.empty()) ++refused_after;
                    }
                    // Calls keep coming, with room between them for the
                    // freer to get the engine's lock where locks are not
                    // fair (under wine).
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
                }
            });
        }
        while (served.load() < 4 * workers) std::this_thread::sleep_for(1ms);
        std::atomic<bool> returned{false};
        std::thread freer([&] {
            s.engine.free(object);
            freed = true;
            returned = true;
        });
        ASSERT_TRUE(await(returned)) << "the free never returned while threads kept calling";
        freer.join();
        // The threads go on calling what they read of the node for a while.
        while (calls_after.load() < 16 * workers) std::this_thread::sleep_for(1ms);
        stop = true;
        for (std::thread& t : pool) t.join();
        EXPECT_EQ(refused_after.load(), calls_after.load()) << "a call after the free was served";
        const std::string line = refusal(late_calls[0]);
        for (const ErrorLine& l : s.engine.errors()) ASSERT_EQ(describe(l), line);
        EXPECT_GE(s.engine.errors().size(), static_cast<std::size_t>(calls_after.load()));
        EXPECT_EQ(s.engine.violations(), std::vector<std::string>{});
        s.engine.clear_log();
    }
}

}  // namespace
}  // namespace osc::godot4_test
