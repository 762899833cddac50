// A seeded random sweep over the method entries: random counts, engine
// types and values (NaN, infinities, huge integers), null pointers. Every
// call is predicted in full from a model of each instance: the one line it
// should send, or the result it should give.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "platform.h"
#include "scenario.h"

namespace osc::binding_test {
namespace {

// The generator's raw output is fixed by its seed, but the distributions drawn from it may differ
// between standard libraries, so a failing call number repeats only with the same library.
constexpr std::uint64_t seed = 0x05c1'11a7'0a5e'ed01;
constexpr int call_count = 4000;

// The name is part of the predicted conversion error, so it must match what the library prints. A
// code other than 3 is predicted as an i32 parameter.
struct Parameter {
    const char* name;
    int code;  // the engine type it takes
};

struct Method {
    const char* name;
    std::vector<Parameter> parameters;
};

// The order counts: the sweep picks by index and clamps to 6, so "frames" has to stay last. Each
// name also has to stand behind a "// method: " marker in methods.cpp.
const std::vector<Method> methods = {
    {"_ready", {}},
    {"sine", {}},
    {"square", {}},
    {"triangle", {}},
    {"sawtooth", {}},
    {"set_sample_rate", {{"sample_rate", 3}}},
    {"frames", {{"frequency", 3}, {"duration", 2}, {"bend_factor", 3}}},
};

// The 15 entries match pick(0, 14) below. Those beyond 32 bits show the cut to i32: 2^32 + 3
// arrives as 3, and INT64_MAX as -1. After the cut none is above 513.
const std::int64_t integers[] = {
    0, 1, 2, 3, 7, 64, 513, -1, -5, INT32_MIN, INT32_MAX + std::int64_t{1},
    (std::int64_t{1} << 32) + 3, -(std::int64_t{1} << 32) + 2, INT64_MIN, INT64_MAX,
};

// The 16 entries match pick(0, 15) below. Several change when narrowed to float: 5e38 becomes
// infinity and 1e-310 becomes zero, while 3.4e38 still fits.
const double reals[] = {
    0.0, -0.0, 440.0, 0.5, 0.1, 44100.0, 48000.0, 1e300, -1e300, 1e-310, 1e-45, 3.4e38, 5e38,
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
};

// An instance in the library and a model that must stay in step with it. Calls predicted to be
// refused leave the model alone, so a refused call that changed the library's state shows up in a
// later frames result.
struct Modelled {
    explicit Modelled(Engine& engine) : instance(engine) {}
    Instance instance;
    Osc model;
};

TEST(Sweep, RandomCallsAreAnsweredOrRefusedCleanly) {
    Scenario s;
    s.load();
    // With several instances, state shared between them by mistake would make one drift from its
    // model.
    std::vector<std::unique_ptr<Modelled>> instances;
    for (int i = 0; i < 3; ++i) instances.push_back(std::make_unique<Modelled>(s.engine));

    std::mt19937_64 random(seed);
    const auto chance = [&](int one_in) { return random() % static_cast<unsigned>(one_in) == 0; };
    const auto pick = [&](auto first, auto last) {
        return std::uniform_int_distribution<decltype(last - first)>(first, last)(random);
    };

    std::map<std::string, int> declared;
    for (const Method& m : methods) {
        declared[m.name] = line_holding("src/godot3/binding/methods.cpp", "// method: " + std::string(m.name));
    }

    const standin::StderrCapture stderr_text;  // the panicked calls' own texts go here
    std::size_t banners = 0;
    for (int n = 0; n < call_count; ++n) {
        Modelled& target = *instances[static_cast<std::size_t>(pick(0, 2))];
        // frames, the method that matters most, three times as often.
        const Method& method = methods[static_cast<std::size_t>(std::min(pick(0, 8), 6))];
        const int required = static_cast<int>(method.parameters.size());
        // Half the calls get the right count. The rest draw from -3 to 6, which may hit the right
        // one too, and a negative count goes to the library with no values behind it.
        const int argc = chance(2) ? required : static_cast<int>(pick(-3, 6));
        const bool null_argv = chance(12);
        const bool null_user_data = chance(40);
        const bool null_owner = chance(40);

        std::vector<godot_variant> values;
        std::vector<godot_variant*> argv;
        std::vector<int> codes;
        std::vector<bool> null_argument;
        for (int k = 0; k < std::max(argc, 0); ++k) {
            // Arguments beyond the declared ones have no type to follow, so they default to a
            // real.
            const int wanted = k < required ? method.parameters[static_cast<std::size_t>(k)].code : 3;
            const int code = chance(4) ? static_cast<int>(pick(0, 26)) : wanted;
            codes.push_back(code);
            if (code == 2) {
                values.push_back(s.engine.integer(chance(3) ? integers[pick(0, 14)] : pick(-100, 600)));
            } else if (code == 3) {
                values.push_back(s.engine.real(chance(2) ? reals[pick(0, 15)]
                                                         : std::uniform_real_distribution<double>(-2e3, 2e3)(random)));
            } else {
                values.push_back(s.engine.of_type(code));
            }
            null_argument.push_back(chance(30));
        }
        // The pointers are taken once values is complete, since push_back may move its elements.
        for (std::size_t k = 0; k < values.size(); ++k) {
            argv.push_back(null_argument[k] ? nullptr : &values[k]);
        }
        SCOPED_TRACE("call " + std::to_string(n) + ": " + method.name + " with " + std::to_string(argc));

        // The prediction.
        std::vector<std::string> lines;
        // The branches follow the order in which the library is expected to check: user data,
        // owner, count, then the arguments from the left. A call with several faults is predicted
        // to send one line, for the first of them.
        bool runs = false;
        if (null_user_data) {
            lines = {std::string(tag) + "user data pointer for Osc is null (did the constructor fail?)"};
        } else if (null_owner) {
            lines = {std::string(tag) + "base object pointer for Osc is null (probably a bug in Godot)"};
        } else if (argc < required) {
            lines = {"Incorrect number of parameters: required " + std::to_string(required) + " but got " +
                     std::to_string(argc)};
        } else if (argc > required) {
            lines = {"Incorrect number of parameters: expected at most " + std::to_string(required) +
                     " but got " + std::to_string(argc)};
        } else {
            runs = true;
            for (int k = 0; k < required && runs; ++k) {
                const Parameter& p = method.parameters[static_cast<std::size_t>(k)];
                // Null comes before the type, as there is no value to read a type from. A null
                // argv matters just for methods with parameters: with none, this loop has no round
                // and the call runs.
                if (null_argv || null_argument[static_cast<std::size_t>(k)]) {
                    lines = {std::string(tag) + "method panicked (check stderr for output)"};
                    runs = false;
                } else if (codes[static_cast<std::size_t>(k)] != p.code) {
                    // For example, a String as the second argument of frames gives "Cannot convert
                    // argument #2 (duration) to i32: invalid variant type: expected int, got
                    // String" and the closing remark.
                    lines = {"Cannot convert argument #" + std::to_string(k + 1) + " (" + p.name + ") to " +
                             (p.code == 3 ? "f32" : "i32") + ": invalid variant type: expected " +
                             type_names[p.code] + ", got " + type_names[codes[static_cast<std::size_t>(k)]] +
                             " (non-primitive types may impose structural checks)"};
                    runs = false;
                }
            }
        }
        std::vector<StereoFrame> block;
        bool returns_frames = false;
        std::size_t due_banners = 0;
        if (runs) {
            Osc& osc = target.model;
            const std::string name = method.name;
            const auto as_f32 = [&](int k) {
                double d;
                std::memcpy(&d, reinterpret_cast<const unsigned char*>(&values[static_cast<std::size_t>(k)]) + 16, 8);
                return static_cast<float>(d);
            };
            // Keeps the low 32 bits, so -(2^32) + 2 becomes 2.
            const auto as_i32 = [&](int k) {
                std::int64_t i;
                std::memcpy(&i, reinterpret_cast<const unsigned char*>(&values[static_cast<std::size_t>(k)]) + 16, 8);
                return static_cast<std::int32_t>(static_cast<std::uint32_t>(i));
            };
            if (name == "_ready") ++banners, ++due_banners;
            if (name == "sine") osc.sine();
            if (name == "square") osc.square();
            if (name == "triangle") osc.triangle();
            if (name == "sawtooth") osc.sawtooth();
            if (name == "set_sample_rate") osc.set_sample_rate(as_f32(0));
            if (name == "frames") {
                block = osc::frames(osc, as_f32(0), as_i32(1), as_f32(2));
                returns_frames = true;
            }
        }

        // Violations and trapped calls survive this, so a problem from an earlier call cannot be
        // lost here.
        s.engine.clear_log();
        const long stderr_before = standin::platform::position(2);
        // The raw form is needed because it takes null pointers and a count that does not match
        // the values.
        const Outcome outcome = s.engine.call_raw(
            method.name, null_owner ? nullptr : target.instance.owner(),
            null_user_data ? nullptr : target.instance.user_data(), argc,
            null_argv ? nullptr : argv.data());

        const auto errors = s.engine.errors();
        std::vector<std::string> sent;
        for (const auto& e : errors) sent.push_back(e.description);
        // Stops the test at the first difference, since from there on model and instance may no
        // longer agree.
        ASSERT_EQ(sent, lines);
        for (const auto& e : errors) {
            EXPECT_EQ(e.file, "src/godot3/binding/methods.cpp");
            EXPECT_EQ(e.line, declared.at(method.name));
            if (e.description.ends_with("method panicked (check stderr for output)")) {
                // The panic's own text has to reach standard error before the error line that
                // points the reader to it.
                EXPECT_GT(e.stderr_offset, stderr_before);
            }
        }
        if (returns_frames) {
            ASSERT_EQ(outcome.type, 24);
            ASSERT_TRUE(same_frames(outcome.frames, block));
        } else {
            ASSERT_TRUE(outcome.is_nil());
            // A zeroed result also reads as type nil, so this tells a nil built by the engine
            // function from one the library never built.
            ASSERT_FALSE(outcome.all_zero);
        }
        ASSERT_EQ(s.engine.prints().size(), due_banners);
        ASSERT_EQ(s.engine.problems(), std::vector<std::string>{});
    }
    // Guards against a sweep that never got a _ready call through, which would leave the banner
    // check above without meaning.
    EXPECT_GT(banners, 0u);
    // Frees the instances first, so that what their destructors do or leave behind is part of the
    // last checks.
    instances.clear();
    EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
    EXPECT_EQ(s.engine.live_library_values(), 0u);
}

}  // namespace
}  // namespace osc::binding_test
