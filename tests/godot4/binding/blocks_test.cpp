// Blocks the library refuses or cannot make: above the ceiling, an array
// the engine cannot grow, and an engine function that fails by throwing.
// Each gives its one line and leaves the node where it was; nothing leaks.
#include <limits>

#include "scenario.h"

namespace osc::godot4_test {
namespace {

// The description of the line sent when a frames call is cut short by an exception.
const std::string panicked = std::string(tag) + "method panicked (check stderr for output)";

TEST_F(Started, OneBlockHoldsAtMost16777216Frames) {
    // The ceiling itself is made in full (square: no sine to wait for).
    {
        // The node and its model are kept in step by hand: a change made to one, such as the shape
        // here, has to be made to the other before their output is compared.
        Modelled m(s.engine);
        m.node().ptrcall("square");
        m.model().square();
        EXPECT_TRUE(m.block_as_model(Path::Ptrcall, 440.0f, 16777216, 0.5f));
        EXPECT_EQ(s.engine.errors().size(), 0u);
    }
    // One frame more, or any larger count (2^32 + 5 included, which is 5 in
    // its low 32 bits), is refused before the engine is asked for storage.
    const std::int64_t too_many[] = {16777217, 4294967301, std::numeric_limits<std::int64_t>::max()};
    // Both call paths must refuse alike. The count has to be checked at its full 64 bits: cut to
    // 32 bits, 4294967301 would pass as 5.
    for (const Path path : {Path::Ptrcall, Path::Call}) {
        Modelled m(s.engine);
        for (const std::int64_t duration : too_many) {
            SCOPED_TRACE(std::string(path_name(path)) + " " + std::to_string(duration));
            // The checks below count the errors and resizes of this one call, so the records start
            // empty each time round.
            s.engine.clear_log();
            const Outcome outcome = m.frames(path, 440.0, duration, 0.5);
            // A refusal still writes a result: an empty array, not whatever was there before.
            EXPECT_FALSE(outcome.untouched);
            EXPECT_EQ(outcome.type, array_type);
            EXPECT_EQ(outcome.frames.size(), 0u);
            EXPECT_EQ(described(s.engine.errors()),
                      std::vector<std::string>{frames_line(
                          std::string(tag) + "cannot make a block of " + std::to_string(duration) +
                          " frames: one block holds at most 16777216 frames; render longer sounds in several "
                          "blocks: the phase carries on")});
            EXPECT_EQ(s.engine.count("PackedVector2Array.resize"), 0u);
            // The model rendered nothing for the refused block, so the node's phase must not have
            // moved either.
            m.expect_as_model();
        }
    }
}

// Covers both ways an array can miss its size: grown, but not far enough, and not grown at all.
// The library must look at the size it got and hand over no part of a block.
TEST_F(Started, AnArrayTheEngineCannotGrowGivesItsLineAndAnEmptyBlock) {
    for (const Engine::Resize resize : {Engine::Resize::Short, Engine::Resize::Refused}) {
        for (const Path path : {Path::Ptrcall, Path::Call}) {
            SCOPED_TRACE(std::string(path_name(path)) +
                         (resize == Engine::Resize::Short ? ", grown short" : ", not grown"));
            Modelled m(s.engine);
            s.engine.resize = resize;
            s.engine.clear_log();
            const Outcome outcome = m.frames(path, 440.0, 5, 0.5);
            // The switch belongs to the engine that the whole test shares, so it goes back before
            // anything else is rendered.
            s.engine.resize = Engine::Resize::Exact;
            EXPECT_FALSE(outcome.untouched);
            EXPECT_EQ(outcome.frames.size(), 0u);
            EXPECT_EQ(described(s.engine.errors()),
                      std::vector<std::string>{
                          frames_line(std::string(tag) + "the engine could not make an array of 5 frames")});
            m.expect_as_model();
        }
    }
}

// -------------------------------------------------------------- containment

// How an engine function fails: before its work (nothing made), or once
// its work is done.
enum class Fails { Before, After };

// Sets up a failure that lasts until the test calls clear_hooks. Either way the text must be "the
// engine failed", because the tests search standard error for it.
void make_fail(Engine& engine, const char* function, Fails when) {
    if (when == Fails::Before) {
        engine.fail(function);
    } else {
        // The hook throws once the function has done its work, so whatever the function made
        // exists and has to be released by the library.
        engine.on_call(function, [] { throw std::runtime_error("the engine failed"); });
    }
}

// Lets each engine function used by a frames call fail in turn, then checks the report, the
// result, the values left alive and the node's state.
TEST_F(Started, AFailingEngineFunctionInsideAFramesCallIsContained) {
    struct Case {
        const char* function;
        Path path;
        Fails when;
        bool made;  // the frames were made and handed over before it failed
    };
    const Case cases[] = {
        {"PackedVector2Array()", Path::Ptrcall, Fails::Before, false},
        {"PackedVector2Array()", Path::Call, Fails::Before, false},
        {"PackedVector2Array.resize", Path::Ptrcall, Fails::Before, false},
        {"PackedVector2Array.resize", Path::Call, Fails::After, false},
        {"PackedVector2Array.size", Path::Ptrcall, Fails::Before, false},
        {"PackedVector2Array.size", Path::Call, Fails::After, false},
        {"packed_vector2_array_operator_index", Path::Ptrcall, Fails::Before, false},
        {"packed_vector2_array_operator_index", Path::Call, Fails::After, false},
        // Handing the block over: the result holds it when the engine fails.
        {"PackedVector2Array(PackedVector2Array)", Path::Ptrcall, Fails::After, true},
        {"Variant(PackedVector2Array)", Path::Call, Fails::After, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " through " + path_name(c.path) +
                     (c.when == Fails::Before ? ", before its work" : ", after its work"));
        Modelled m(s.engine);
        // Set only after the node exists, so that making the node does not meet the failure.
        make_fail(s.engine, c.function, c.when);
        s.engine.clear_log();
        Outcome outcome;
        std::string text;
        {
            // The capture covers just the failing call. Its text is taken inside the block, while
            // the capture exists, and the result is kept outside for the checks.
            const StderrCapture stderr_text;
            outcome = m.frames(c.path, 440.0, 4, 0.5);
            text = stderr_text.text();
        }
        // Removed before the checks, so that nothing they ask of the engine fails as well.
        s.engine.clear_hooks();
        EXPECT_EQ(described(s.engine.errors()), std::vector<std::string>{frames_line(panicked)});
        // The failure's own text went to standard error first.
        EXPECT_NE(text.find("osc: failure: the engine failed"), std::string::npos) << text;
        ASSERT_EQ(s.engine.errors().size(), 1u);
        // Above 0 means that standard error already held text when the error line was sent.
        EXPECT_GT(s.engine.errors()[0].stderr_offset, 0);
        if (c.made) {
            // The block was complete, so rendering it on the model moves the model's phase as the
            // node's has moved. In the other branch the model stays where it was, and
            // expect_as_model below then demands that the node did not advance for a block nobody
            // received.
            EXPECT_TRUE(same_frames(outcome.frames, osc::frames(m.model(), 440.0f, 4, 0.5f)));
        } else {
            EXPECT_TRUE(outcome.untouched);
        }
        // Every value the call made is gone (the two class names stay).
        EXPECT_EQ(s.engine.violations(), std::vector<std::string>{});
        EXPECT_EQ(s.engine.live_library_values(), kept_names);
        m.expect_as_model();
    }
}

// These failures happen while the library starts or a node is notified, so each case builds its
// own Scenario instead of using one that has started.
TEST(Containment, AFailingEngineFunctionAtEveryOtherBoundaryIsContained) {
    struct Case {
        const char* function;
        Fails when;
        // Passed to start(). Only the case about the class reference sets it.
        bool editor;
        const char* description;
        const char* reporter;
        const char* file;
        const char* marker;
        // The audio stream's registration fails as well, with its own line.
        bool stream_too = false;
    };
    const Case cases[] = {
        {"classdb_register_extension_class", Fails::After, false, "registering the class Osc failed (check stderr for output)",
         "initialize", "src/godot4/binding/entry.cpp", "// report: gdextension.register_failed", true},
        {"classdb_register_extension_class_method", Fails::Before, false,
         "registering the class Osc failed (check stderr for output)", "initialize",
         "src/godot4/binding/entry.cpp", "// report: gdextension.register_failed", true},
        {"editor_help_load_xml_from_utf8_chars", Fails::Before, true,
         "loading the class reference failed (check stderr for output)", "initialize",
         "src/godot4/binding/entry.cpp", "// report: gdextension.reference_failed"},
        {"print", Fails::Before, false, "printing the banner failed (check stderr for output)", "Osc::_notification",
         "src/godot4/binding/node/osc_node.cpp", "// report: gdextension.banner_failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        Scenario s;
        // Must come before start(), where the registration functions run.
        make_fail(s.engine, c.function, c.when);
        std::string text;
        {
            const StderrCapture stderr_text;
            s.start(c.editor);
            // A failed registration may leave a class without methods: when the failure comes
            // after the class was recorded, or in the first method. A node is made only if both
            // are there.
            if (!s.engine.classes().empty() && !s.engine.methods().empty()) {
                Node node(s.engine);
                // The banner is printed from the node's notification, so the "print" case does not
                // fail until this call.
                s.engine.notify(node.object(), 13);
            }
            text = stderr_text.text();
        }
        s.engine.clear_hooks();
        // The line number is looked up through a marker comment in the source file, so code may
        // move there, but the marker must stay with its report.
        std::vector<std::string> expected{
            line_from(std::string(tag) + c.description, c.reporter, c.file, line_holding(c.file, c.marker))};
        // Both classes are registered through the same engine function, and the failure is still
        // set for the second. The second line shows that the first failure did not keep the
        // stream's registration from being tried.
        if (c.stream_too) {
            expected.push_back(line_from(std::string(tag) +
                                             "registering the class AudioStreamOsc failed (check stderr for output)",
                                         "initialize", c.file, line_holding(c.file, "// report: stream.register_failed")));
        }
        EXPECT_EQ(described(s.engine.errors()), expected);
        EXPECT_NE(text.find("osc: failure: the engine failed"), std::string::npos) << text;
        // Stopping is part of the test: a library that started only in part must also shut down
        // without leaving a problem behind.
        s.stop();
        EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace osc::godot4_test
