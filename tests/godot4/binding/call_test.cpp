// The variant call path (call_func: Object.call, callv, an untyped script):
// each argument converted as the engine's own methods convert theirs, and
// every refusal given back through the call error, the node untouched.
#include <functional>
#include <limits>

#include "scenario.h"

namespace osc::godot4_test {
namespace {

using MakeValue = std::function<Variant(Engine&)>;

// A float parameter, where it is among the method's arguments.
struct FloatPosition {
    const char* method;
    // Counted from 0, as in the call error's `argument`.
    std::size_t index;
};
// Index 1 of frames is missing because the duration is an int parameter, with rules of its own
// tested below.
const FloatPosition float_positions[] = {{"set_sample_rate", 0}, {"frames", 0}, {"frames", 2}};

// Arguments every check accepts.
std::vector<Variant> valid_arguments(Engine& engine, std::string_view method) {
    // The tests replace one of these at a time, so a refusal or a changed result can come only
    // from the replaced argument. A method without parameters gets an empty list.
    if (method == "set_sample_rate") return {engine.real(44100.0)};
    if (method == "frames") return {engine.real(440.0), engine.integer(3), engine.real(0.5)};
    if (method == "set_shape") return {engine.integer(1)};
    return {};
}

// Has to agree with the number of values valid_arguments gives for the same method: 3 for frames,
// 1 for the two setters that take a value, otherwise 0.
std::size_t argument_count(std::string_view method) {
    return method == "frames" ? 3 : method == "set_sample_rate" || method == "set_shape" ? 1 : 0;
}

// The tests of counts and of null instances go through this list, so a method missing from it is
// not covered there.
const char* const all_methods[] = {"sine",   "square",          "triangle", "sawtooth",  "noise",
                                   "set_sample_rate", "frames", "set_shape", "get_shape", "get_sample_rate"};

// Tries each value in each float position and gives the model the float it should have become. The
// node and the model must then agree, also for NaN and infinity.
TEST_F(Started, FloatParametersTakeBoolsIntsAndFloats) {
    struct Case {
        const char* name;
        MakeValue value;
        float as;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Case> cases = {
        {"float", [](Engine& e) { return e.real(0.1); }, 0.1f},
        {"negative float", [](Engine& e) { return e.real(-220.5); }, -220.5f},
        {"float beyond a float's range", [](Engine& e) { return e.real(1e300); }, inf},
        {"NaN", [](Engine& e) { return e.real(std::nan("")); }, std::nanf("")},
        {"int", [](Engine& e) { return e.integer(3); }, 3.0f},
        {"negative int", [](Engine& e) { return e.integer(-44100); }, -44100.0f},
        // The engine makes a double of it first: 2^53 + 2^29 + 1 rounds to
        // 2^53 + 2^29 and then to 2^53, where a float made straight from
        // the int would be 2^53 + 2^30.
        {"int beyond a double's precision", [](Engine& e) { return e.integer(9007199791611905); },
         9007199254740992.0f},
        {"true", [](Engine& e) { return e.boolean(true); }, 1.0f},
        {"false", [](Engine& e) { return e.boolean(false); }, 0.0f},
    };
    for (const FloatPosition& p : float_positions) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(p.method) + " #" + std::to_string(p.index) + ": " + c.name);
            // A fresh pair for each case, since set_sample_rate and the rendered frames leave
            // their mark on the node.
            Modelled m(s.engine);
            std::vector<Variant> arguments = valid_arguments(s.engine, p.method);
            arguments[p.index] = c.value(s.engine);
            const CallOutcome outcome = m.node().call(p.method, arguments);
            EXPECT_EQ(outcome.error.error, GDEXTENSION_CALL_OK);
            if (p.method == std::string("set_sample_rate")) {
                // A method without a result leaves the engine's Nil.
                EXPECT_TRUE(outcome.result.untouched);
                // The model gets the converted value unfiltered. Whatever it makes of a negative
                // or NaN rate, the node must do the same.
                m.model().set_sample_rate(c.as);
            } else {
                // Only the parameter under test takes the case's value. For index 2 the frequency
                // stays 440 and `bend` becomes c.as; 440, 3 and 0.5 have to match valid_arguments.
                const float frequency = p.index == 0 ? c.as : 440.0f;
                const float bend = p.index == 2 ? c.as : 0.5f;
                EXPECT_EQ(outcome.result.type, array_type);
                EXPECT_TRUE(same_frames(outcome.result.frames, osc::frames(m.model(), frequency, 3, bend)));
            }
            m.expect_as_model();
        }
    }
    // The log is not cleared between cases, so this covers all of them at once.
    EXPECT_EQ(s.engine.errors().size(), 0u);
}

TEST_F(Started, DurationTakesBoolsIntsAndFloatsCutTowardZero) {
    // The largest 64-bit count, 2^63 - 1. Durations too large for the type end here instead of
    // wrapping round.
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        MakeValue value;
        std::int64_t frames;  // above the ceiling: refused, naming this count
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut toward zero, so 3.9 gives 3 and -0.5 gives 0. A negative count gives an
    // empty block and NaN counts as 0. 2^63 is one more than an int64 can hold, so it becomes the
    // maximum, as 1e300 and infinity do.
    const std::vector<Case> cases = {
        {"int", [](Engine& e) { return e.integer(5); }, 5},
        {"int 0", [](Engine& e) { return e.integer(0); }, 0},
        {"negative int", [](Engine& e) { return e.integer(-3); }, 0},
        {"true", [](Engine& e) { return e.boolean(true); }, 1},
        {"false", [](Engine& e) { return e.boolean(false); }, 0},
        {"3.9", [](Engine& e) { return e.real(3.9); }, 3},
        {"0.999", [](Engine& e) { return e.real(0.999); }, 0},
        {"-0.5", [](Engine& e) { return e.real(-0.5); }, 0},
        {"-2.5", [](Engine& e) { return e.real(-2.5); }, 0},
        {"NaN", [](Engine& e) { return e.real(std::nan("")); }, 0},
        {"-inf", [=](Engine& e) { return e.real(-inf); }, 0},
        {"-1e300", [](Engine& e) { return e.real(-1e300); }, 0},
        {"16777217.5", [](Engine& e) { return e.real(16777217.5); }, 16777217},
        {"2^63", [](Engine& e) { return e.real(9223372036854775808.0); }, most},
        {"1e300", [](Engine& e) { return e.real(1e300); }, most},
        {"+inf", [=](Engine& e) { return e.real(inf); }, most},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Modelled m(s.engine);
        s.engine.clear_log();
        const CallOutcome outcome =
            m.node().call("frames", {s.engine.real(440.0), c.value(s.engine), s.engine.real(0.5)});
        EXPECT_EQ(outcome.error.error, GDEXTENSION_CALL_OK);
        EXPECT_EQ(outcome.result.type, array_type);
        // The ceiling applies after the cut: 16777217.5 becomes 16777217, one frame too many, and
        // the error line names that whole number.
        const bool refused = c.frames > 16777216;
        std::vector<std::string> lines;
        if (refused) {
            lines = {frames_line(std::string(tag) + "cannot make a block of " + std::to_string(c.frames) +
                                 " frames: one block holds at most 16777216 frames; render longer sounds in "
                                 "several blocks: the phase carries on")};
        }
        EXPECT_EQ(described(s.engine.errors()), lines);
        // Storage is asked for once, and only for a block that has frames: 5 gives one resize,
        // while 0 and 16777217 give none.
        EXPECT_EQ(s.engine.count("PackedVector2Array.resize"), c.frames > 0 && !refused ? 1u : 0u);
        // A refused block is modelled as one of 0 frames, so the model's phase stays put. Every
        // other count here is at most 16777216 and fits in 32 bits.
        const auto duration = static_cast<std::int32_t>(refused ? 0 : c.frames);
        EXPECT_TRUE(same_frames(outcome.result.frames, osc::frames(m.model(), 440.0f, duration, 0.5f)));
        m.expect_as_model();
    }
}

// ------------------------------------------------------------- refusals

TEST_F(Started, AnyOtherTypeIsRefusedNamingTheArgumentAndItsType) {
    struct Position {
        const char* method;
        std::size_t index;
        // The type the call error must name. It is the parameter's declared type, although bools
        // and the other number type are accepted too.
        GDExtensionVariantType wanted;
    };
    const Position positions[] = {
        {"set_sample_rate", 0, float_type},
        {"frames", 0, float_type},
        {"frames", 1, int_type},
        {"frames", 2, float_type},
        {"set_shape", 0, int_type},
    };
    for (const Position& p : positions) {
        // One node serves for all the types, because a refusal must change nothing;
        // expect_as_model confirms that after each.
        Modelled m(s.engine);
        for (int type = 0; type < GDEXTENSION_VARIANT_TYPE_VARIANT_MAX; ++type) {
            const auto given = static_cast<GDExtensionVariantType>(type);
            // These three convert to either kind of parameter. Nil, type 0, is not skipped and
            // must be refused.
            if (given == GDEXTENSION_VARIANT_TYPE_BOOL || given == int_type || given == float_type) continue;
            SCOPED_TRACE(std::string(p.method) + " #" + std::to_string(p.index) + " of type " +
                         std::to_string(type));
            std::vector<Variant> arguments = valid_arguments(s.engine, p.method);
            arguments[p.index] = s.engine.of_type(given);
            // The first refused argument is the one named.
            for (std::size_t later = p.index + 1; later < arguments.size(); ++later) {
                // Makes the later arguments wrong too. With frames and index 0, arguments 1 and 2
                // become strings, yet the error must still name 0.
                arguments[later] = s.engine.string("later");
            }
            s.engine.clear_log();

            const CallOutcome outcome = m.node().call(p.method, arguments);
            EXPECT_EQ(outcome.error.error, GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT);
            EXPECT_EQ(outcome.error.argument, static_cast<std::int32_t>(p.index));
            EXPECT_EQ(outcome.error.expected, static_cast<std::int32_t>(p.wanted));
            EXPECT_TRUE(outcome.result.untouched);
            // The engine reports a call error in its own words.
            EXPECT_EQ(s.engine.errors().size(), 0u);
            // No array was even begun, so the arguments are checked before any of the block's
            // work.
            EXPECT_EQ(s.engine.count("PackedVector2Array()"), 0u);
            // The node as it was: rate, shape and phase.
            m.expect_as_model();
        }
    }
}

TEST_F(Started, ACountOtherThanTheMethodsIsRefused) {
    // Includes counts that no real argument list has. Neither a negative count nor the largest one
    // may be used to reach into the pointers.
    const GDExtensionInt counts[] = {-1, 0, 1, 2, 3, 4, 7, std::numeric_limits<GDExtensionInt>::max()};
    for (const char* method : all_methods) {
        Modelled m(s.engine);
        const auto wanted = static_cast<GDExtensionInt>(argument_count(method));
        // More values than any count asks for.
        std::vector<Variant> values(8, s.engine.real(1.0));
        std::vector<GDExtensionConstVariantPtr> pointers;
        // Taken by reference, so the pointers lead to the elements of `values`, which must not
        // grow or shrink after this.
        for (const Variant& v : values) pointers.push_back(&v);
        for (const GDExtensionInt count : counts) {
            if (count == wanted) continue;
            SCOPED_TRACE(std::string(method) + " with " + std::to_string(count));
            s.engine.clear_log();
            // The raw call takes the count apart from the pointers. For the largest count only 8
            // pointers really exist, so the library has to refuse before it reads one.
            const CallOutcome outcome = s.engine.call_raw(method, m.node().instance(), pointers.data(), count);
            // For set_shape, which wants 1, the counts -1 and 0 are too few and 2 is too many. For
            // a method that wants 0, only -1 is too few.
            EXPECT_EQ(outcome.error.error, count < wanted ? GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS
                                                          : GDEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS);
            // Here `expected` carries the wanted number of arguments; in a refusal over a type it
            // carries the type.
            EXPECT_EQ(outcome.error.expected, wanted);
            EXPECT_TRUE(outcome.result.untouched);
            // Not one argument looked at.
            EXPECT_EQ(s.engine.call_names(), std::vector<std::string>{});
            m.expect_as_model();
        }
    }
}

TEST_F(Started, ANullInstanceIsRefusedOnBothPaths) {
    // This node is never passed to the calls. It is there to show at the end that calls without an
    // instance did not reach another node.
    Modelled m(s.engine);
    for (const char* method : all_methods) {
        SCOPED_TRACE(method);
        s.engine.clear_log();
        // The arguments are valid, so the missing instance is the only thing left to refuse.
        const CallOutcome outcome = s.engine.call(method, nullptr, valid_arguments(s.engine, method));
        EXPECT_EQ(outcome.error.error, GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL);
        EXPECT_TRUE(outcome.result.untouched);

        // The typed path takes plain values instead of variants: a float parameter travels as a
        // double and an int as 64 bits. Methods without parameters keep the empty list.
        std::vector<PtrArgument> typed;
        if (method == std::string("set_sample_rate")) typed = {1.0};
        if (method == std::string("frames")) typed = {440.0, std::int64_t{3}, 0.5};
        if (method == std::string("set_shape")) typed = {std::int64_t{1}};
        // This path gives back no call error, so the untouched result is the sign that the call
        // was refused.
        EXPECT_TRUE(s.engine.ptrcall(method, nullptr, typed).untouched);
        EXPECT_EQ(s.engine.call_names(), std::vector<std::string>{});
        EXPECT_EQ(s.engine.errors().size(), 0u);
    }
    m.expect_as_model();
}

}  // namespace
}  // namespace osc::godot4_test
