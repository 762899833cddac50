// The seven script methods as the engine calls them: checks of the call,
// conversions, results, refusals and failures, each with its exact lines.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <limits>

#include "scenario.h"

namespace osc::binding_test {
namespace {

constexpr const char* methods_file = "src/godot3/binding/methods.cpp";

// A script method and the exact number of arguments it takes. The count test skips the one argc
// equal to count and expects every other to be refused.
struct MethodInfo {
    const char* name;
    int count;
};
// The order matters to the wrong-thread test, which stores its results by position: entries 0 to 6
// belong to these rows and its two extra calls land at 7 and 8. A new row here shifts those two
// indices.
const MethodInfo all_methods[] = {
    {"_ready", 0},   {"sine", 0},           {"square", 0}, {"triangle", 0},
    {"sawtooth", 0}, {"set_sample_rate", 1}, {"frames", 3},
};

// The line of the method's row in the method table, which ends with the
// marker "// method: NAME".
int declared_line(std::string_view method) {
    // The line is searched for by its marker rather than written down as a number, so rows can
    // move in the table without breaking the tests. A row that loses its marker can no longer be
    // found.
    return line_holding(methods_file, "// method: " + std::string(method));
}

// Every error line since the log was cleared, each from the method's row.
void expect_lines(const Engine& engine, std::string_view method, const std::vector<std::string>& texts) {
    std::vector<std::string> expected;
    for (const std::string& text : texts) {
        expected.push_back(describe(line_from(text, methods_file, declared_line(method))));
    }
    // Whole lists are compared, so a missing, extra or reordered line fails too. An empty `texts`
    // therefore asserts that nothing was reported.
    EXPECT_EQ(described(engine.errors()), expected);
}

// Reported ahead of any other refusal: the null pointer cases expect this line alone even when
// owner, count and argv are bad as well.
const std::string user_data_null = std::string(tag) + "user data pointer for Osc is null (did the constructor fail?)";
const std::string owner_null = std::string(tag) + "base object pointer for Osc is null (probably a bug in Godot)";
// The one line the engine gets when a call fails inside the method or its argument reading. The
// details go to stderr, which is why the tests that expect this line also capture stderr.
const std::string panicked = std::string(tag) + "method panicked (check stderr for output)";
// Only a prefix. The reason follows it, either the two thread identities or the text about a
// re-entrant call, and a second line with the storage hint comes after.
const std::string refused = std::string(tag) + "method call failed with error: ";
const std::string storage_hint = std::string(tag) +
    "check module level documentation on docs/godot3.md, section \"Per-instance storage\" for more information";

// An instance beside the oscillator it should hold, kept in step: every
// call that should change the instance changes the model too.
class Modelled {
public:
    // Keeps a reference to the engine, which must outlive this object. The instance is constructed
    // on the calling thread, and the wrong-thread test relies on that.
    explicit Modelled(Engine& engine) : engine_(engine), instance_(engine) {}

    Instance& instance() { return instance_; }
    Osc& model() { return model_; }

    // Calls the instance only and leaves the model alone. After a successful call the caller has
    // to advance the model itself, or use expect_block, which does both; otherwise the phases
    // drift apart and the next comparison fails.
    Outcome frames(double frequency, std::int64_t duration, double bend_factor) {
        return instance_.call("frames", {engine_.real(frequency), engine_.integer(duration),
                                         engine_.real(bend_factor)});
    }

    // frames(440.0, 2, 0.5) in the current shape (sees the shape), then in
    // Sawtooth (sees phase and rate), then back to the shape.
    void expect_as_model() {
        // Saved first because model_.sawtooth() below overwrites the model's shape, and both sides
        // have to be put back to it at the end.
        const Waveform shape = model_.waveform;
        expect_block(440.0f, 2, 0.5f);
        EXPECT_TRUE(instance_.call("sawtooth").is_nil());
        model_.sawtooth();
        expect_block(440.0f, 2, 0.5f);
        // Indexed by the numeric value of Waveform, so the names must stand in the order of its
        // enumerators. With a different order the instance would be restored to another shape than
        // the model.
        const char* selector[] = {"sine", "square", "triangle", "sawtooth"};
        EXPECT_TRUE(instance_.call(selector[static_cast<int>(shape)]).is_nil());
        model_.waveform = shape;
    }

    // Renders the same block on both sides, so the phase of each moves on by the same number of
    // frames. The parameters are already float and 32 bits wide: widening them for the engine
    // loses nothing, and any narrowing in the binding must give the same values back.
    void expect_block(float frequency, std::int32_t duration, float bend_factor) {
        const Outcome outcome = frames(frequency, duration, bend_factor);
        // 24 is the engine's type code for a pool of Vector2, the array type that frames returns.
        EXPECT_EQ(outcome.type, 24);
        EXPECT_TRUE(same_frames(outcome.frames, osc::frames(model_, frequency, duration, bend_factor)));
    }

private:
    Engine& engine_;
    Instance instance_;
    Osc model_;
};

// Arguments every check accepts.
std::vector<godot_variant> valid_arguments(Engine& engine, std::string_view method) {
    if (method == "set_sample_rate") return {engine.real(44100.0)};
    // Several tests compare the result of these arguments with osc::frames(..., 440.0f, 4, 0.5f)
    // written out by hand, so a change here must be made there too.
    if (method == "frames") return {engine.real(440.0), engine.integer(4), engine.real(0.5)};
    return {};
}

class Methods : public ::testing::Test {
protected:
    void SetUp() override {
        s.load();
        // Loading registers the class, which itself goes through engine calls. Clearing the log
        // keeps them out of what a test counts.
        s.engine.clear_log();
    }
    // Runs after the test body has ended and its local instances are destroyed, so a misuse of the
    // engine during their destruction is caught as well.
    void TearDown() override { EXPECT_EQ(s.engine.problems(), std::vector<std::string>{}); }

    Scenario s;
};

// -------------------------------------------------------------- results

TEST_F(Methods, FramesOfTheExampleBitForBit) {
    Modelled m(s.engine);
    s.engine.clear_log();
    const Outcome outcome = m.frames(440.0, 4, 0.5);
    ASSERT_EQ(outcome.type, 24);
    // Fixed numbers rather than the model's output, so an error shared by the binding and the
    // model's own rendering would still show. Both channels, x and y, carry the same sample.
    const float expected[] = {0.0f, 0.11493715f, 0.2283509f, 0.33873793f};
    // An assertion, not an expectation: with a shorter array the loop below would read past its
    // end.
    ASSERT_EQ(outcome.frames.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(same_float(outcome.frames[i].x, expected[i])) << i << ": " << outcome.frames[i].x;
        EXPECT_TRUE(same_float(outcome.frames[i].y, expected[i])) << i << ": " << outcome.frames[i].y;
    }
    EXPECT_EQ(s.engine.errors().size(), 0u);
    EXPECT_EQ(s.engine.prints().size(), 0u);

    // Sized once, written through one access, handed over, handle ended.
    std::vector<std::string> array_calls;
    std::vector<std::uint64_t> resized;
    for (const standin::Call& call : s.engine.calls()) {
        // Keeps only the calls that build the array and the returned variant, so the list below
        // fixes their exact order without depending on other engine calls such as reading the
        // arguments.
        if (call.function.starts_with("godot_pool_vector2_array") ||
            call.function.starts_with("godot_variant_new")) {
            array_calls.push_back(call.function);
        }
        if (call.function == "godot_pool_vector2_array_resize") resized.push_back(call.value);
    }
    // The write access must end before the array is put into the variant, and the array handle is
    // destroyed only after that. A missing destroy call would leave the handle open.
    EXPECT_EQ(array_calls, (std::vector<std::string>{
                               "godot_pool_vector2_array_new", "godot_pool_vector2_array_resize",
                               "godot_pool_vector2_array_size", "godot_pool_vector2_array_write",
                               "godot_pool_vector2_array_write_access_ptr",
                               "godot_pool_vector2_array_write_access_destroy",
                               "godot_variant_new_pool_vector2_array",
                               "godot_pool_vector2_array_destroy"}));
    EXPECT_EQ(resized, std::vector<std::uint64_t>{4});

    // The phase carries on into the next block.
    m.model().phase = 0.07333333f;
    m.expect_block(440.0f, 4, 0.5f);
}

TEST_F(Methods, DurationIsTheLow32BitsOfTheEngineInteger) {
    // `frames` is the length expected after the duration is cut to 32 bits and a negative value is
    // taken as zero. For example 4294967301 is 2^32 + 5, which leaves 5, while 2147483648 becomes
    // -2147483648 and so gives an empty block.
    struct Case {
        std::int64_t duration;
        std::size_t frames;
    };
    const Case cases[] = {
        {0, 0},
        {-1, 0},
        {2147483648, 0},           // -2147483648
        {4294967296, 0},           // 0
        {INT64_MIN, 0},            // 0
        {INT64_MAX, 0},            // -1
        {4294967301, 5},           // 5
        {-4294967295, 1},          // 1
    };
    Modelled m(s.engine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        s.engine.clear_log();
        const Outcome outcome = m.frames(440.0, c.duration, 0.5);
        EXPECT_EQ(outcome.type, 24);  // an empty block is an empty array, never nil
        // The model is asked for the expected length, not the raw duration, and moves on with it.
        // Over all the cases both sides advance by 5 + 1 = 6 frames, which the final
        // expect_as_model confirms.
        EXPECT_TRUE(same_frames(outcome.frames, osc::frames(m.model(), 440.0f, static_cast<std::int32_t>(c.frames), 0.5f)));
        // An empty block must not resize the array at all, while a filled one is sized in a single
        // step.
        EXPECT_EQ(s.engine.count("godot_pool_vector2_array_resize"), c.frames > 0 ? 1u : 0u);
        EXPECT_EQ(s.engine.errors().size(), 0u);
    }
    m.expect_as_model();
}

TEST_F(Methods, OneBlockHoldsAtMost16777216Frames) {
    Modelled m(s.engine);
    s.engine.clear_log();
    // The ceiling itself is served in full...
    m.expect_block(440.0f, 16777216, 0.5f);
    EXPECT_EQ(s.engine.errors().size(), 0u);

    // ...one frame more, or any larger count, is refused before the engine
    // is asked for an array: one line, nil, the phase as it was.
    const std::int64_t too_many[] = {16777217, INT32_MAX, 4294967295 + 16777218LL};
    for (const std::int64_t duration : too_many) {
        SCOPED_TRACE(duration);
        s.engine.clear_log();
        EXPECT_TRUE(m.frames(440.0, duration, 0.5).is_nil());
        // The message names the duration after the cut, so the last case reports 16777217 and not
        // the 64-bit number the script passed.
        const std::string asked = std::to_string(static_cast<std::int32_t>(duration));
        expect_lines(s.engine, "frames",
                     {std::string(tag) + "cannot make a block of " + asked +
                      " frames: one block holds at most 16777216 frames; render longer sounds "
                      "in several blocks: the phase carries on"});
        // Looks at every engine call by name, because a refusal that came only after the array was
        // created would still return nil and print the same line.
        for (const std::string& name : s.engine.call_names()) {
            EXPECT_FALSE(name.starts_with("godot_pool_vector2_array")) << name;
        }
    }
    m.expect_block(440.0f, 4, 0.5f);
    m.expect_as_model();
}

TEST_F(Methods, SampleRateIsTheNearestFloat) {
    // Covers values that change on the way to float: 0.1 is rounded, 1e300 and -1e300 become
    // infinities and 1e-50 becomes zero. NaN and a negative rate must pass through too: the method
    // refuses none of them.
    const double cases[] = {44100.0, 0.1, 1e300, -1e300, 1e-50, std::nan(""), -3.0};
    for (const double rate : cases) {
        SCOPED_TRACE(rate);
        // A new pair for each rate, because a NaN or infinite phase left by one case would spoil
        // the comparison in the next.
        Modelled m(s.engine);
        EXPECT_TRUE(m.instance().call("set_sample_rate", {s.engine.real(rate)}).is_nil());
        m.model().set_sample_rate(static_cast<float>(rate));
        m.expect_block(440.0f, 3, 0.5f);
        m.expect_as_model();
    }
    // The log is not cleared inside the loop, so this covers all the rates at once.
    EXPECT_EQ(s.engine.errors().size(), 0u);
}

TEST_F(Methods, SelectorsChooseTheShape) {
    Modelled m(s.engine);
    // Each script name is paired with the model's own method. Sine comes twice to show that
    // choosing the current shape again changes nothing else.
    const std::pair<const char*, void (Osc::*)()> selectors[] = {
        {"square", &Osc::square}, {"triangle", &Osc::triangle}, {"sawtooth", &Osc::sawtooth},
        {"sine", &Osc::sine},     {"sine", &Osc::sine},
    };
    for (const auto& [name, select] : selectors) {
        SCOPED_TRACE(name);
        const Outcome outcome = m.instance().call(name);
        EXPECT_TRUE(outcome.is_nil());
        // A nil made by the engine is not all zero bytes here. The all-zero variant is what an
        // unloaded library returns, so this tells a served call from one that was dropped.
        EXPECT_FALSE(outcome.all_zero);
        (m.model().*select)();
        m.expect_block(300.0f, 3, 0.5f);
    }
    EXPECT_EQ(s.engine.errors().size(), 0u);
}

TEST_F(Methods, ReadyPrintsTheBannerOnce) {
    Modelled m(s.engine);
    s.engine.clear_log();
    EXPECT_TRUE(m.instance().call("_ready").is_nil());
    EXPECT_EQ(s.engine.prints(), std::vector<std::string>{"DAS IST TARVELON."});
    EXPECT_EQ(s.engine.errors().size(), 0u);
    m.expect_as_model();
}

// -------------------------------------------------------------- refusals

TEST_F(Methods, ArgumentCountMustBeExact) {
    // Negative counts take the "required" wording, since they are below any method's count: sine
    // called with -1 reports "required 0 but got -1".
    const int counts[] = {INT_MIN, -3, -1, 0, 1, 2, 3, 4, 6, INT_MAX};
    for (const MethodInfo& method : all_methods) {
        Modelled m(s.engine);
        // Another shape first, so a selector that ran anyway shows.
        const bool sine = method.name == std::string("sine");
        EXPECT_TRUE(m.instance().call(sine ? "square" : "triangle").is_nil());
        if (sine) {
            m.model().square();
        } else {
            m.model().triangle();
        }
        for (const int argc : counts) {
            if (argc == method.count) continue;
            SCOPED_TRACE(std::string(method.name) + " with " + std::to_string(argc));
            // Eight real values back the call, while argc goes up to INT_MAX. The count must
            // therefore be refused before argv is walked, or the larger cases would read beyond
            // the array.
            std::vector<godot_variant> values(8, s.engine.real(1.0));
            std::vector<godot_variant*> argv;
            for (auto& v : values) argv.push_back(&v);
            s.engine.clear_log();

            const Outcome outcome = s.engine.call_raw(method.name, m.instance().owner(),
                                                      m.instance().user_data(), argc, argv.data());
            EXPECT_TRUE(outcome.is_nil());
            const std::string text =
                argc < method.count
                    ? "Incorrect number of parameters: required " + std::to_string(method.count) +
                          " but got " + std::to_string(argc)
                    : "Incorrect number of parameters: expected at most " + std::to_string(method.count) +
                          " but got " + std::to_string(argc);
            expect_lines(s.engine, method.name, {text});
            // No argument may be examined once the count is wrong, even where some of those passed
            // would convert.
            EXPECT_EQ(s.engine.count("godot_variant_get_type"), 0u);
            EXPECT_EQ(s.engine.prints().size(), 0u);
        }
        // One instance takes all the wrong counts for a method, so this shows that none of the
        // refused calls changed its shape, rate or phase.
        m.expect_as_model();
    }
}

TEST_F(Methods, EachArgumentTakesOnlyItsEngineType) {
    struct Position {
        const char* method;
        std::size_t index;  // from 0
        const char* name;
        const char* type;
        // Engine type code, 2 for int and 3 for float. There is no conversion between the two: an
        // int passed as a frequency is refused, and so is a float passed as a duration.
        int accepted;
    };
    const Position positions[] = {
        {"set_sample_rate", 0, "sample_rate", "f32", 3},
        {"frames", 0, "frequency", "f32", 3},
        {"frames", 1, "duration", "i32", 2},
        {"frames", 2, "bend_factor", "f32", 3},
    };
    for (const Position& p : positions) {
        Modelled m(s.engine);
        // Runs through all the engine's variant types, from nil (0) to the pool of colours (26),
        // leaving out only the accepted one.
        for (int code = 0; code <= 26; ++code) {
            if (code == p.accepted) continue;
            SCOPED_TRACE(std::string(p.method) + " #" + std::to_string(p.index + 1) + " of type " +
                         std::to_string(code));
            std::vector<godot_variant> arguments = valid_arguments(s.engine, p.method);
            arguments[p.index] = s.engine.of_type(code);
            // The arguments after the refused one are not examined.
            for (std::size_t later = p.index + 1; later < arguments.size(); ++later) {
                // Type 4 fits none of the positions, so if a later argument were converted first,
                // the error would name that one instead.
                arguments[later] = s.engine.of_type(4);
            }
            std::vector<std::uint64_t> examined_due;
            for (std::size_t i = 0; i <= p.index; ++i) {
                std::uint64_t id;
                // Copies the 8 bytes at offset 8 of the variant, which the log also records as the
                // value of a godot_variant_get_type call. This identifies which argument was
                // looked at, even between arguments of the same type.
                std::memcpy(&id, reinterpret_cast<const unsigned char*>(&arguments[i]) + 8, 8);
                examined_due.push_back(id);
            }
            s.engine.clear_log();

            EXPECT_TRUE(m.instance().call(p.method, arguments).is_nil());
            // The position in the message counts from 1 and the index from 0. A nil given as
            // duration, for example, reads "argument #2 (duration) to i32".
            expect_lines(s.engine, p.method,
                         {"Cannot convert argument #" + std::to_string(p.index + 1) + " (" + p.name +
                          ") to " + p.type + ": invalid variant type: expected " +
                          type_names[p.accepted] + ", got " + type_names[code] +
                          " (non-primitive types may impose structural checks)"});
            std::vector<std::uint64_t> examined;
            for (const standin::Call& call : s.engine.calls()) {
                if (call.function == "godot_variant_get_type") examined.push_back(call.value);
            }
            // Arguments are examined from first to last, once each, stopping at the refused one.
            // For bend_factor that makes three entries, for frequency one.
            EXPECT_EQ(examined, examined_due);
        }
        m.expect_as_model();
    }
}

TEST_F(Methods, NullPointers) {
    struct Case {
        const char* name;
        const char* method;
        bool null_user_data;
        bool null_owner;
        int argc;
        int null_argument;  // -1: argv itself is null; -2: none null
        std::vector<std::string> lines;
        bool stderr_text;
    };
    // Several cases break more than one rule to fix the order of the checks: user data, then
    // owner, then the count, and only then argv. So a null argv with a count of 2 for frames is
    // reported as a wrong count, and with nothing to read it is no error at all.
    const std::vector<Case> cases = {
        {"no user data, whatever the rest", "frames", true, false, -7, -1, {user_data_null}, false},
        {"no user data and no owner", "_ready", true, true, 0, -2, {user_data_null}, false},
        {"no owner", "frames", false, true, 3, -2, {owner_null}, false},
        {"no owner, whatever the count", "sine", false, true, 5, -1, {owner_null}, false},
        {"null argv with a fitting count", "frames", false, false, 3, -1, {panicked}, true},
        {"null argv, one argument", "set_sample_rate", false, false, 1, -1, {panicked}, true},
        {"null first argument", "frames", false, false, 3, 0, {panicked}, true},
        {"null last argument", "frames", false, false, 3, 2, {panicked}, true},
        {"null argv with a wrong count", "frames", false, false, 2, -1,
         {"Incorrect number of parameters: required 3 but got 2"}, false},
        {"null argv, no arguments due", "sawtooth", false, false, 0, -1, {}, false},
    };
    Modelled m(s.engine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<godot_variant> values = valid_arguments(s.engine, c.method);
        // Fits the values to argc. A negative count gives an empty list, which stops the cast to
        // size_t from turning -7 into a huge size.
        values.resize(static_cast<std::size_t>(std::max(c.argc, 0)), s.engine.real(0.5));
        std::vector<godot_variant*> argv;
        for (auto& v : values) argv.push_back(&v);
        if (c.null_argument >= 0) argv[static_cast<std::size_t>(c.null_argument)] = nullptr;
        s.engine.clear_log();

        const standin::StderrCapture stderr_text;
        const Outcome outcome = s.engine.call_raw(
            c.method, c.null_owner ? nullptr : m.instance().owner(),
            c.null_user_data ? nullptr : m.instance().user_data(), c.argc,
            c.null_argument == -1 ? nullptr : argv.data());
        EXPECT_TRUE(outcome.is_nil());
        expect_lines(s.engine, c.method, c.lines);
        // Only a call that panicked may write to stderr. An ordinary refusal goes to the engine's
        // log alone.
        EXPECT_EQ(stderr_text.text().empty(), !c.stderr_text);
        // This is the one case that succeeds, so the model has to follow it to stay in step.
        if (c.method == std::string("sawtooth")) m.model().sawtooth();
    }
    m.expect_as_model();
}

TEST_F(Methods, ACallFromAnotherThreadIsRefused) {
    Modelled m(s.engine);  // made on this thread: the library's first identity
    // The first identity belongs to the thread that made the instance, the second to the one that
    // calls it. The library numbers threads itself, so all the refused calls share a single extra
    // thread and the text stays the same.
    const std::string wrong_thread =
        refused + "Accessing from the wrong thread, expected ThreadId(1) found ThreadId(2)";
    std::vector<std::vector<std::string>> lines;
    std::vector<Outcome> outcomes;
    // Results are only gathered on the thread and are compared after join, so the checks run on
    // the test's own thread and nothing is read while it is still being written.
    std::thread([&] {
        for (const MethodInfo& method : all_methods) {
            s.engine.clear_log();
            outcomes.push_back(m.instance().call(method.name, valid_arguments(s.engine, method.name)));
            lines.push_back(described(s.engine.errors()));
        }
        // An earlier refusal is the only one.
        s.engine.clear_log();
        // The count and the argument types are checked before the thread, so these two calls yield
        // the plain argument error with neither the thread text nor the storage hint.
        outcomes.push_back(m.instance().call("sine", {s.engine.nil()}));
        lines.push_back(described(s.engine.errors()));
        s.engine.clear_log();
        outcomes.push_back(m.instance().call("set_sample_rate", {s.engine.integer(44100)}));
        lines.push_back(described(s.engine.errors()));
    }).join();

    ASSERT_EQ(lines.size(), std::size(all_methods) + 2);
    for (std::size_t i = 0; i < std::size(all_methods); ++i) {
        const char* name = all_methods[i].name;
        SCOPED_TRACE(name);
        EXPECT_TRUE(outcomes[i].is_nil());
        // A refused borrow gives two lines, the reason and then the hint, both from the row of the
        // method that was called.
        EXPECT_EQ(lines[i], (std::vector<std::string>{
                                describe(line_from(wrong_thread, methods_file, declared_line(name))),
                                describe(line_from(storage_hint, methods_file, declared_line(name)))}));
    }
    EXPECT_EQ(lines[7], std::vector<std::string>{describe(line_from(
                            "Incorrect number of parameters: expected at most 0 but got 1", methods_file,
                            declared_line("sine")))});
    EXPECT_EQ(lines[8], std::vector<std::string>{describe(line_from(
                            "Cannot convert argument #1 (sample_rate) to f32: invalid variant type: "
                            "expected float, got int (non-primitive types may impose structural checks)",
                            methods_file, declared_line("set_sample_rate")))});
    EXPECT_EQ(s.engine.prints().size(), 0u);
    m.expect_as_model();
}

// -------------------------------------------------------------- failures

TEST_F(Methods, AFailureInsideACallIsContained) {
    struct Case {
        const char* name;
        std::function<void(Engine&)> arrange;
    };
    const std::vector<Case> cases = {
        {"the engine's array grows short of the size asked", [](Engine& e) { e.short_arrays = true; }},
        {"the engine gives no storage", [](Engine& e) { e.null_write_pointer = true; }},
    };
    Modelled m(s.engine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(s.engine);
        s.engine.clear_log();
        Outcome outcome;
        {
            // The capture lives only in this inner scope, so it ends before the log is examined
            // and before the next block is rendered.
            const standin::StderrCapture stderr_text;
            outcome = m.frames(440.0, 4, 0.5);
            EXPECT_NE(stderr_text.text(), "");
        }
        EXPECT_TRUE(outcome.is_nil());
        expect_lines(s.engine, "frames", {panicked});
        ASSERT_EQ(s.engine.errors().size(), 1u);
        EXPECT_GT(s.engine.errors()[0].stderr_offset, 0);  // its own text came first
        EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});

        s.engine.short_arrays = false;
        s.engine.null_write_pointer = false;
        // Shows that the failed call left the phase alone: the model was not advanced for it, so
        // the next block matches only if the instance did not move either.
        m.expect_block(440.0f, 4, 0.5f);  // from the unchanged phase
    }
}

// ------------------------------------------------------ re-entrant calls

TEST_F(Methods, ReentrantCallsFollowTheBorrowRules) {
    struct Case {
        const char* outer;
        const char* inside;  // the engine function during which the inner call comes
        const char* inner;
        // _ready only reads the oscillator, so a second _ready fits inside it. A selector or
        // frames changes it and needs it alone, so neither can start inside another call, and
        // nothing can start inside frames.
        bool granted;
    };
    const Case cases[] = {
        {"_ready", "godot_print", "_ready", true},
        {"_ready", "godot_print", "sine", false},
        {"frames", "godot_pool_vector2_array_resize", "_ready", false},
        {"frames", "godot_pool_vector2_array_resize", "frames", false},
    };
    std::vector<std::string> conflict_texts;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.inner) + " inside " + c.outer);
        Modelled m(s.engine);
        std::optional<Outcome> inner;
        std::vector<std::string> inner_lines;
        s.engine.on_call(c.inside, [&] {
            // The inner call may reach the same engine function again, as _ready inside _ready
            // does with godot_print. Setting `inner` before that call stops the hook from calling
            // itself without end.
            if (inner) return;
            inner = Outcome{};
            s.engine.clear_log();
            *inner = m.instance().call(c.inner, valid_arguments(s.engine, c.inner));
            inner_lines = described(s.engine.errors());
        });
        const Outcome outer = m.instance().call(c.outer, valid_arguments(s.engine, c.outer));
        // The hook refers to locals of this round of the loop, so it must be gone before they are,
        // and before expect_as_model makes further calls.
        s.engine.clear_hooks();

        ASSERT_TRUE(inner.has_value());
        EXPECT_TRUE(inner->is_nil());
        if (c.granted) {
            EXPECT_EQ(inner_lines, std::vector<std::string>{});
        } else {
            ASSERT_EQ(inner_lines.size(), 2u);
            EXPECT_TRUE(inner_lines[0].starts_with(refused)) << inner_lines[0];
            EXPECT_EQ(inner_lines[1], describe(line_from(storage_hint, methods_file, declared_line(c.inner))));
            // Cuts off everything from the first separator on, leaving the message without its
            // source position. The positions differ between the methods, the messages must not.
            conflict_texts.push_back(inner_lines[0].substr(0, inner_lines[0].find(" | ")));
        }
        // The outer call goes on as if nothing had happened.
        EXPECT_EQ(s.engine.errors().size(), inner_lines.size());
        if (std::string(c.outer) == "frames") {
            EXPECT_TRUE(same_frames(outer.frames, osc::frames(m.model(), 440.0f, 4, 0.5f)));
        } else {
            EXPECT_TRUE(outer.is_nil());
        }
        m.expect_as_model();
    }
    // One refusal text for a shared and an exclusive borrow refused alike.
    ASSERT_EQ(conflict_texts.size(), 3u);
    EXPECT_EQ(conflict_texts[0], conflict_texts[1]);
    EXPECT_EQ(conflict_texts[1], conflict_texts[2]);
    EXPECT_NE(conflict_texts[0].find("re-entrant"), std::string::npos);
}

// ------------------------------------------------------- instance lifetime

TEST_F(Methods, TheEngineFreesTheInstanceDuringACall) {
    // The hook names the engine call during which the instance is freed. Each of them falls inside
    // frames, while the oscillator is in use.
    struct Case {
        const char* name;
        const char* inside;
        bool other_thread;
    };
    const Case cases[] = {
        {"on another thread, while the array is sized", "godot_pool_vector2_array_resize", true},
        {"on another thread, while the frames are written", "godot_pool_vector2_array_write", true},
        {"on the calling thread", "godot_pool_vector2_array_write", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built by hand instead of through Instance, because the hook is what destroys it and it
        // must be destroyed exactly once.
        godot_object* node = s.engine.object("Node");
        void* user_data = s.engine.construct(node);
        ASSERT_NE(user_data, nullptr);
        s.engine.on_call(c.inside, [&] {
            // Removes the hook before anything else, so that a later call of the same engine
            // function cannot free the instance a second time.
            s.engine.clear_hooks();
            if (c.other_thread) {
                // Joined at once, so the destructor has finished before the method continues. The
                // oscillator must therefore be kept alive by the call itself, not by lucky timing.
                std::thread([&] { s.engine.destroy(node, user_data); }).join();
            } else {
                s.engine.destroy(node, user_data);
            }
        });
        const Outcome outcome = s.engine.call("frames", node, user_data,
                                              valid_arguments(s.engine, "frames"));
        // The oscillator lived until the call ended, and served it whole.
        Osc fresh;
        EXPECT_TRUE(same_frames(outcome.frames, osc::frames(fresh, 440.0f, 4, 0.5f)));
        EXPECT_EQ(s.engine.errors().size(), 0u);
    }
}

}  // namespace
}  // namespace osc::binding_test
