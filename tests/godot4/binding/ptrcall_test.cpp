// The typed path (ptrcall_func: a typed GDScript call; arguments as double
// and int64_t, the result an array the engine made): the core's frames bit
// for bit, whatever the shape, rate, bend or frequency, and however a
// sound is split into blocks.
#include <limits>
#include <stdexcept>

#include "scenario.h"

namespace osc::godot4_test {
namespace {

// Drives an Osc node and a plain oscillator side by side and requires the same frames of both. The
// node is given a shape by method name and the model by member pointer, so the two tables here
// must keep the same order. One test goes through a grid of settings, one cuts a block in two, and
// one asks for no frames at all. Each ends by comparing further blocks, because a node can give
// the right frames and still stop at the wrong phase.
const char* const shapes[] = {"sine", "square", "triangle", "sawtooth", "noise"};
void (Osc::*const selectors[])() = {&Osc::sine, &Osc::square, &Osc::triangle, &Osc::sawtooth, &Osc::noise};

// Compares text, not addresses: "sawtooth" matches at index 3 and gives &Osc::sawtooth.
void (Osc::*selector_of(std::string_view shape))() {
    for (std::size_t k = 0; k < std::size(shapes); ++k) {
        if (shapes[k] == shape) return selectors[k];
    }
    // A shape missing from the table ends the test here, before a member pointer could be called.
    throw std::out_of_range(std::string(shape));
}

TEST_F(Started, TheCoresFramesForEveryShapeRateBendAndFrequency) {
    const double nan = std::nan("");
    const double rates[] = {48000.0, 44100.0, 1.5, -8000.0, 1e300, nan};
    const double bends[] = {0.5, 0.0, 1.0, -2.0, 1e9, nan};
    const double frequencies[] = {440.0, -330.0, 0.0, 12345.6, nan};
    for (std::size_t shape = 0; shape < std::size(shapes); ++shape) {
        for (const double rate : rates) {
            for (const double bend : bends) {
                for (const double frequency : frequencies) {
                    SCOPED_TRACE(std::string(shapes[shape]) + " at " + std::to_string(rate) + " bent by " +
                                 std::to_string(bend) + ", " + std::to_string(frequency) + " Hz");
                    // A new pair for each of the 5 * 6 * 6 * 5 = 900 combinations, so no phase or
                    // rate comes over from the one before.
                    Modelled m(s.engine);
                    EXPECT_TRUE(m.node().ptrcall(shapes[shape]).untouched);
                    (m.model().*selectors[shape])();
                    EXPECT_TRUE(m.node().ptrcall("set_sample_rate", {rate}).untouched);
                    m.model().set_sample_rate(static_cast<float>(rate));
                    // Narrowed once here: block_as_model hands this same float to the model and,
                    // widened without loss, to the node.
                    const auto f = static_cast<float>(frequency);
                    const auto b = static_cast<float>(bend);
                    // The phase carries on into the next block, and from
                    // one path into the other.
                    EXPECT_TRUE(m.block_as_model(Path::Ptrcall, f, 9, b));
                    EXPECT_TRUE(m.block_as_model(Path::Call, f, 5, b));
                }
            }
        }
    }
    EXPECT_EQ(s.engine.errors().size(), 0u);
}

TEST_F(Started, ABlockSplitInTwoGivesTheSameFramesAsOne) {
    // The split node gives `first` frames through first_path and total - first through
    // second_path, so 4801 cut at 2400 makes 2400 + 2401.
    struct Case {
        const char* shape;
        std::int64_t total;
        std::int64_t first;
        Path first_path;
        Path second_path;
    };
    // The cuts at 0 and 12 leave one half empty, and those at 1 and 11 leave a single frame on one
    // side.
    const Case cases[] = {
        {"sine", 12, 0, Path::Ptrcall, Path::Ptrcall},    {"sine", 12, 1, Path::Ptrcall, Path::Call},
        {"sine", 12, 6, Path::Call, Path::Ptrcall},       {"sine", 12, 11, Path::Call, Path::Call},
        {"sine", 12, 12, Path::Ptrcall, Path::Ptrcall},   {"sawtooth", 1000, 377, Path::Ptrcall, Path::Call},
        {"triangle", 4801, 2400, Path::Call, Path::Ptrcall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shape) + " " + std::to_string(c.first) + " + " +
                     std::to_string(c.total - c.first) + " through " + path_name(c.first_path) + " then " +
                     path_name(c.second_path));
        Modelled whole(s.engine);
        Modelled split(s.engine);
        for (Modelled* m : {&whole, &split}) {
            EXPECT_TRUE(m->node().ptrcall(c.shape).untouched);
            (m->model().*selector_of(c.shape))();
        }
        const Outcome one = whole.frames(Path::Ptrcall, 523.25, c.total, 0.3);
        std::vector<Vector2> two = split.frames(c.first_path, 523.25, c.first, 0.3).frames;
        const std::vector<Vector2> rest = split.frames(c.second_path, 523.25, c.total - c.first, 0.3).frames;
        two.insert(two.end(), rest.begin(), rest.end());
        // Moves whole's model on by c.total frames, level with its node; split's model has made
        // none yet.
        const std::vector<StereoFrame> due =
            osc::frames(whole.model(), 523.25f, static_cast<std::int32_t>(c.total), 0.3f);
        EXPECT_TRUE(same_frames(one.frames, due));
        EXPECT_TRUE(same_frames(two, due));
        // Both nodes end where the core does after as many frames.
        split.model() = whole.model();
        // The copy above has to come first: this call moves whole's model four frames further,
        // past where split's node stands.
        whole.expect_as_model();
        split.expect_as_model();
    }
}

TEST_F(Started, NoFramesAskedGiveAnEmptyArrayInPlaceOfTheEngines) {
    const std::int64_t durations[] = {0, -1, std::numeric_limits<std::int64_t>::min()};
    for (const Path path : {Path::Ptrcall, Path::Call}) {
        Modelled m(s.engine);
        for (const std::int64_t duration : durations) {
            SCOPED_TRACE(std::string(path_name(path)) + " " + std::to_string(duration));
            // The previous round's expect_as_model called the node too, and the counts below are
            // for this request alone.
            s.engine.clear_log();
            const Outcome outcome = m.frames(path, 440.0, duration, 0.5);
            // The engine's array (which held a frame) is replaced, not kept.
            EXPECT_FALSE(outcome.untouched);
            EXPECT_EQ(outcome.type, array_type);
            EXPECT_EQ(outcome.frames.size(), 0u);
            EXPECT_EQ(s.engine.count("PackedVector2Array.resize"), 0u);
            EXPECT_EQ(s.engine.errors().size(), 0u);
            // The model was not told of the request, so this holds only if the node's phase did
            // not move either.
            m.expect_as_model();
        }
    }
}

}  // namespace
}  // namespace osc::godot4_test
