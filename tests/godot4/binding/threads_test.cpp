// Calls on one node from several threads at once, through both paths: the
// calls take turns, so each block is a contiguous run of the one serial
// sequence of frames, the runs together are that sequence, and the node
// ends where a serial run would. Small enough for ThreadSanitizer.
#include <atomic>
#include <map>
#include <thread>

#include "scenario.h"

namespace osc::godot4_test {
namespace {

using test_support::bits;

TEST_F(Started, ConcurrentBlocksOnOneNodeAreRunsOfTheSerialSequence) {
    constexpr int threads = 4;
    constexpr int blocks = 12;
    // A slow rising sawtooth: the phase only climbs (to about 0.2), so no
    // frame repeats and each block's first frame tells where in the
    // sequence it lies.
    constexpr double frequency = 0.02;
    constexpr double bend = 0.5;
    // Long enough that the threads' fills overlap, as they would if the
    // calls did not take turns.
    const auto length = [](int t, int k) { return std::int64_t{1000 + (t * 3889 + k * 2267) % 9000}; };

    Modelled m(s.engine);
    m.node().ptrcall("sawtooth");
    m.model().sawtooth();

    struct Block {
        bool ok = false;
        std::vector<Vector2> frames;
    };
    std::vector<std::vector<Block>> got(threads, std::vector<Block>(blocks));
    std::vector<std::thread> pool;
    std::atomic<int> waiting{threads};
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // All at once.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            for (int k = 0; k < blocks; ++k) {
                Block& block = got[t][k];
                if ((t + k) % 2 == 0) {
                    const Outcome o =
                        s.engine.ptrcall("frames", m.node().instance(), {frequency, length(t, k), bend});
                    block = {!o.untouched, o.frames};
                } else {
                    const CallOutcome o = s.engine.call(
                        "frames", m.node().instance(),
                        {s.engine.real(frequency), s.engine.integer(length(t, k)), s.engine.real(bend)});
                    block = {o.error.error == GDEXTENSION_CALL_OK && !o.result.untouched, o.result.frames};
                }
            }
        });
    }
    for (std::thread& thread : pool) thread.join();

    std::int64_t total = 0;
    for (int t = 0; t < threads; ++t) {
        for (int k = 0; k < blocks; ++k) total += length(t, k);
    }
    const std::vector<StereoFrame> serial =
        osc::frames(m.model(), static_cast<float>(frequency), static_cast<std::int32_t>(total), static_cast<float>(bend));
    std::map<std::uint64_t, std::size_t> where;
    for (std::size_t i = 0; i < serial.size(); ++i) {
        ASSERT_TRUE(where.emplace(bits(serial[i]), i).second) << "frame " << i << " repeats";
    }

    std::vector<int> covered(serial.size(), 0);
    for (int t = 0; t < threads; ++t) {
        for (int k = 0; k < blocks; ++k) {
            SCOPED_TRACE("thread " + std::to_string(t) + ", block " + std::to_string(k));
            const Block& block = got[t][k];
            ASSERT_TRUE(block.ok);
            ASSERT_EQ(block.frames.size(), static_cast<std::size_t>(length(t, k)));
            const auto found = where.find(bits(block.frames[0]));
            ASSERT_NE(found, where.end()) << "a frame of no serial run";
            const std::size_t from = found->second;
            ASSERT_LE(from + block.frames.size(), serial.size());
            const std::vector<StereoFrame> run(serial.begin() + static_cast<std::ptrdiff_t>(from),
                                               serial.begin() + static_cast<std::ptrdiff_t>(from + block.frames.size()));
            EXPECT_TRUE(same_frames(block.frames, run)) << "a torn block from frame " << from;
            for (std::size_t i = from; i < from + block.frames.size(); ++i) ++covered[i];
        }
    }
    EXPECT_EQ(covered, std::vector<int>(serial.size(), 1));
    // The phase at the end is the serial run's.
    m.expect_as_model();
    EXPECT_EQ(s.engine.errors().size(), 0u);
}

}  // namespace
}  // namespace osc::godot4_test
