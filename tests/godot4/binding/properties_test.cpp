// The properties shape and sample_rate: how ClassDB learns them and the
// enum Osc.Shape, and their accessors through both of the engine's ways in,
// against the oscillator core: the selectors and the setters set the same
// state, a number that is no shape is refused with one line, and reading
// or setting a property never moves the phase.
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "scenario.h"

namespace osc::godot4_test {
namespace {

using standin4::ConstantRegistration;
using standin4::Property;
using standin4::PropertyRegistration;

// Expected error lines name this path, and line_holding searches the same file for a "// call:"
// marker, so the line number expected follows the source when its code moves.
constexpr const char* properties_file = "src/godot4/binding/node/methods.cpp";
// The order is the numbering of Osc.Shape: selectors[2] is "triangle", as SHAPE_TRIANGLE is 2. The
// tests index this list by shape number, so reordering it would break them.
const char* const selectors[] = {"sine", "square", "triangle", "sawtooth", "noise"};

// The accessors through either path, as the engine calls them.
void set_shape(Path path, Node& node, std::int64_t value) {
    if (path == Path::Ptrcall) {
        // A setter returns nothing, so the result slot handed to the raw call must come back
        // unwritten.
        EXPECT_TRUE(node.ptrcall("set_shape", {value}).untouched);
        return;
    }
    // The helper is given a node alone, so the engine that makes the variants is the active one; a
    // started scenario has to exist.
    Engine& e = Engine::active();
    const CallOutcome outcome = node.call("set_shape", {e.integer(value)});
    // A shape outside 0 to 4 also passes here: the refusal is a logged line, not a call error,
    // which lets the refusal tests use this helper.
    EXPECT_EQ(outcome.error.error, GDEXTENSION_CALL_OK);
    EXPECT_TRUE(outcome.result.untouched);
}

// The 8 bytes of a getter's result, through either path.
PtrArgument get(Path path, Node& node, const char* getter, GDExtensionVariantType type) {
    Engine& e = Engine::active();
    // The raw result carries no type of its own, so the caller's `type` decides how its bytes are
    // read and must match the getter.
    if (path == Path::Ptrcall) return e.ptrcall_number(getter, node.instance(), {}, type);
    const CallOutcome outcome = node.call(getter);
    EXPECT_EQ(outcome.error.error, GDEXTENSION_CALL_OK);
    EXPECT_FALSE(outcome.result.untouched);
    // Checked before the payload is copied, because the bytes of a float read as an int would give
    // a meaningless number rather than a failure.
    EXPECT_EQ(outcome.result.type, type);
    // The payload is raw storage; memcpy takes the number out without reading it through a pointer
    // of the wrong type.
    if (type == int_type) {
        std::int64_t i;
        std::memcpy(&i, &outcome.result.payload, sizeof i);
        return i;
    }
    double d;
    std::memcpy(&d, &outcome.result.payload, sizeof d);
    return d;
}
std::int64_t get_shape(Path path, Node& node) {
    // int_type makes get hold an int64; std::get throws if it held a double instead, so a mismatch
    // cannot pass as a number.
    return std::get<std::int64_t>(get(path, node, "get_shape", int_type));
}
double get_sample_rate(Path path, Node& node) {
    return std::get<double>(get(path, node, "get_sample_rate", float_type));
}

std::string refusal_line(std::int64_t value) {
    // The number is printed in full as the setter received it, so 5 gives "cannot set the shape to
    // 5: ..." and a value narrowed on the way would not match.
    return line_from(std::string(tag) + "cannot set the shape to " + std::to_string(value) +
                         ": an Osc.Shape is SHAPE_SINE (0), SHAPE_SQUARE (1), SHAPE_TRIANGLE (2), "
                         "SHAPE_SAWTOOTH (3) or SHAPE_NOISE (4); the shape stays as it was",
                     "Osc::set_shape", properties_file, line_holding(properties_file, "// call: set_shape"));
}

const Path paths[] = {Path::Call, Path::Ptrcall};

// ------------------------------------------------------------ registration

TEST(Properties, ShapeSampleRateAndModeWithTheirAccessorsAndTheirEnums) {
    // The scenario is run by hand instead of through the Started fixture, because the last check
    // has to come after the stop.
    Scenario s;
    s.start();
    // Osc's own; the audio stream registers properties of its own class.
    std::vector<PropertyRegistration> properties;
    for (const PropertyRegistration& p : s.engine.properties()) {
        if (p.class_name == "Osc") properties.push_back(p);
    }
    // Fatal on a mismatch: the loop below runs over the registered properties and indexes `want`
    // by the same number, so a sixth would read past its end.
    ASSERT_EQ(properties.size(), 5u);
    struct Want {
        Property info;
        const char* setter;
        const char* getter;
    };
    // In registration order, since rows are matched by index. In the enum rows the names of the
    // hint string stand at the positions of their values: Triangle is third, and SHAPE_TRIANGLE is
    // 2.
    const Want want[] = {
        {{int_type, "shape", "Osc.Shape", 2, "Sine,Square,Triangle,Sawtooth,Noise", 6 | 65536}, "set_shape", "get_shape"},
        {{float_type, "sample_rate", "", 1, "1,192000,1,or_greater,suffix:Hz", 6}, "set_sample_rate",
         "get_sample_rate"},
        {{int_type, "mode", "Osc.Mode", 2, "Step (the 1.x sound),Cycle (plain shapes)", 6 | 65536}, "set_mode",
         "get_mode"},
        // A checkbox.
        {{bool_type, "band_limited", "", 0, "", 6}, "set_band_limited", "get_band_limited"},
        {{int_type, "noise_color", "Osc.NoiseColor", 2, "White,Pink (-3 dB/octave),Brown (-6 dB/octave)", 6 | 65536},
         "set_noise_color", "get_noise_color"},
    };
    for (std::size_t i = 0; i < properties.size(); ++i) {
        SCOPED_TRACE(want[i].info.name);
        EXPECT_EQ(properties[i].library, s.engine.library_token());
        EXPECT_EQ(properties[i].class_name, "Osc");
        EXPECT_EQ(properties[i].info, want[i].info);
        EXPECT_EQ(properties[i].setter, want[i].setter);
        EXPECT_EQ(properties[i].getter, want[i].getter);
    }
    const GDExtensionClassLibraryPtr library = s.engine.library_token();
    // Compared as one whole list, so an extra constant, a missing one or a changed order fails
    // too.
    EXPECT_EQ(s.engine.constants(), (std::vector<ConstantRegistration>{
                                        {library, "Osc", "Shape", "SHAPE_SINE", 0, false},
                                        {library, "Osc", "Shape", "SHAPE_SQUARE", 1, false},
                                        {library, "Osc", "Shape", "SHAPE_TRIANGLE", 2, false},
                                        {library, "Osc", "Shape", "SHAPE_SAWTOOTH", 3, false},
                                        {library, "Osc", "Shape", "SHAPE_NOISE", 4, false},
                                        {library, "Osc", "Mode", "MODE_STEP", 0, false},
                                        {library, "Osc", "Mode", "MODE_CYCLE", 1, false},
                                        {library, "Osc", "NoiseColor", "NOISE_COLOR_WHITE", 0, false},
                                        {library, "Osc", "NoiseColor", "NOISE_COLOR_PINK", 1, false},
                                        {library, "Osc", "NoiseColor", "NOISE_COLOR_BROWN", 2, false},
                                    }));
    s.stop();
    // Every accessor was there before its property (the stand-in notes one
    // that is not), and every name made for them is gone.
    EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
}

// ------------------------------------------------------------------- shape

TEST_F(Started, ANewNodeIsASineAt48000) {
    for (const Path path : paths) {
        SCOPED_TRACE(path_name(path));
        // A new node for each path, so that both see the defaults before anything else has touched
        // them.
        Node node(s.engine);
        EXPECT_EQ(get_shape(path, node), 0);
        EXPECT_EQ(get_sample_rate(path, node), 48000.0);
    }
    EXPECT_EQ(s.engine.errors().size(), 0u);
}

TEST_F(Started, TheShapeSetOrSelectedIsTheShapeReadAndPlayed) {
    // Four combinations of setter and getter path: a value written through one way in has to be
    // visible through the other.
    for (const Path set_path : paths) {
        for (const Path get_path : paths) {
            SCOPED_TRACE(std::string("set through ") + path_name(set_path) + ", read through " +
                         path_name(get_path));
            // Pairs a node with an oscillator core as its model. Each change made to the node has
            // to be made to the model too, or the comparison of what they play fails.
            Modelled m(s.engine);
            // Played first: no setting moves the phase.
            EXPECT_TRUE(m.block_as_model(Path::Ptrcall, 523.25f, 37, 0.5f));
            for (std::int64_t shape = 0; shape < 5; ++shape) {
                set_shape(set_path, m.node(), shape);
                // The cast relies on Waveform being numbered as Osc.Shape is.
                m.model().waveform = static_cast<Waveform>(shape);
                EXPECT_EQ(get_shape(get_path, m.node()), shape);
                m.expect_as_model();
                // The selectors set the same state.
                m.node().ptrcall(selectors[(shape + 1) % 5]);
                // The neighbour wraps around: after noise (4) comes (4 + 1) % 5 = 0, sine.
                EXPECT_EQ(get_shape(get_path, m.node()), (shape + 1) % 5);
                // Back to the shape the model has. Without this the node would already hold the
                // shape the next pass sets, and a set_shape that did nothing would go unnoticed.
                m.node().ptrcall(selectors[shape]);
            }
        }
    }
    EXPECT_EQ(s.engine.errors().size(), 0u);
}

TEST_F(Started, ANumberThatIsNoShapeIsRefusedWithOneLineAndTheShapeStays) {
    // 5 and -1 lie just outside the range. The extremes catch a number narrowed before its check:
    // the low 32 bits of the int64 minimum are 0, which would pass as a sine.
    const std::int64_t values[] = {5, 7, -1, std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min()};
    for (const Path path : paths) {
        for (const std::int64_t value : values) {
            SCOPED_TRACE(std::string(path_name(path)) + " " + std::to_string(value));
            Modelled m(s.engine);
            // Not the default sine, so a refusal that fell back to the default would show in the
            // read below and in the sound.
            m.node().ptrcall("triangle");
            m.model().triangle();
            EXPECT_TRUE(m.block_as_model(Path::Ptrcall, 440.0f, 5, 0.5f));
            // Cleared just before the call, so the log compared next holds the refusal's line and
            // nothing earlier.
            s.engine.clear_log();
            set_shape(path, m.node(), value);
            EXPECT_EQ(described(s.engine.errors()), std::vector<std::string>{refusal_line(value)});
            EXPECT_EQ(get_shape(path, m.node()), 2);
            // The refusal must leave the phase alone as well as the shape: the block continues
            // from where the five frames ended.
            m.expect_as_model();
        }
    }
}

// ------------------------------------------------------------- noise_color

TEST_F(Started, TheNoiseColourSetIsPlayedAndANumberThatIsNoneIsRefused) {
    for (const Path path : paths) {
        SCOPED_TRACE(path_name(path));
        Modelled m(s.engine);
        EXPECT_EQ(std::get<std::int64_t>(get(path, m.node(), "get_noise_color", int_type)), 0);
        m.node().ptrcall("noise");
        m.model().noise();
        // The last pair leaves the node at Step and Brown, which the checks after the refusals
        // count on.
        for (const auto& [mode, color] : {std::pair{Mode::Cycle, NoiseColor::Pink}, std::pair{Mode::Step, NoiseColor::Brown}}) {
            m.node().ptrcall("set_mode", {static_cast<std::int64_t>(mode)});
            m.model().set_mode(mode);
            const auto number = static_cast<std::int64_t>(color);
            if (path == Path::Ptrcall) {
                m.node().ptrcall("set_noise_color", {number});
            } else {
                m.node().call("set_noise_color", {s.engine.integer(number)});
            }
            m.model().noise_color = color;
            // The variant call's outcome is not looked at above; reading the number back is what
            // shows that it took effect.
            EXPECT_EQ(std::get<std::int64_t>(get(path, m.node(), "get_noise_color", int_type)), number);
            EXPECT_TRUE(m.block_as_model(path, 3000.0f, 700, 0.5f));
        }
        s.engine.clear_log();
        std::vector<std::string> lines;
        // The nearest numbers on either side of the range 0 to 2. The braces give both the same
        // 64-bit type, which the list needs to be deduced.
        for (const std::int64_t value : {std::int64_t{3}, std::int64_t{-1}}) {
            m.node().ptrcall("set_noise_color", {value});
            // Collected in call order and compared once after the loop, so each refusal has to log
            // exactly one line, in turn.
            lines.push_back(line_from(std::string(tag) + "cannot set the noise colour to " + std::to_string(value) +
                                          ": an Osc.NoiseColor is NOISE_COLOR_WHITE (0), NOISE_COLOR_PINK (1) or "
                                          "NOISE_COLOR_BROWN (2); the noise colour stays as it was",
                                      "Osc::set_noise_color", properties_file,
                                      line_holding(properties_file, "// call: set_noise_color")));
        }
        EXPECT_EQ(described(s.engine.errors()), lines);
        // Still Brown (2) after both refusals; the model was told nothing of them and has to play
        // the same.
        EXPECT_EQ(std::get<std::int64_t>(get(path, m.node(), "get_noise_color", int_type)), 2);
        EXPECT_TRUE(m.block_as_model(path, 3000.0f, 700, 0.5f));
    }
}

TEST_F(Started, TheShapeArgumentOfAVariantCallConvertsAsTheEnginesOwn) {
    struct Case {
        const char* name;
        std::function<Variant(Engine&)> value;
        std::int64_t as;  // the number set_shape sees
    };
    // Fractions are dropped toward zero before the range is checked: 4.5 becomes 4 and is noise,
    // -0.5 becomes 0 and is a sine, while 5.5 becomes 5 and is refused. The line then names 5, not
    // 5.5.
    const std::vector<Case> cases = {
        {"true", [](Engine& e) { return e.boolean(true); }, 1},
        {"false", [](Engine& e) { return e.boolean(false); }, 0},
        {"2.9", [](Engine& e) { return e.real(2.9); }, 2},
        {"-0.5", [](Engine& e) { return e.real(-0.5); }, 0},
        {"NaN", [](Engine& e) { return e.real(std::nan("")); }, 0},
        {"4.5", [](Engine& e) { return e.real(4.5); }, 4},
        {"5.5", [](Engine& e) { return e.real(5.5); }, 5},
        {"-1.5", [](Engine& e) { return e.real(-1.5); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Modelled m(s.engine);
        // Sawtooth is 3, which no case converts to, so an accepted value always changes the shape
        // and a refused one leaves a shape that can be told apart.
        m.node().ptrcall("sawtooth");
        m.model().sawtooth();
        s.engine.clear_log();
        const CallOutcome outcome = m.node().call("set_shape", {c.value(s.engine)});
        // Holds for the refused cases too: the argument's type converts, and only its number is
        // wrong.
        EXPECT_EQ(outcome.error.error, GDEXTENSION_CALL_OK);
        const bool refused = c.as < 0 || c.as > 4;
        EXPECT_EQ(described(s.engine.errors()),
                  refused ? std::vector<std::string>{refusal_line(c.as)} : std::vector<std::string>{});
        // On a refusal the model stays a sawtooth, so the comparison below proves that the node
        // did as well.
        if (!refused) m.model().waveform = static_cast<Waveform>(c.as);
        m.expect_as_model();
    }
}

// ------------------------------------------------------------- sample rate

TEST_F(Started, TheSampleRateReadsBackAsTheOscillatorHoldsIt) {
    const double inf = std::numeric_limits<double>::infinity();
    // Set as set_sample_rate always has: the float nearest, NaN and the
    // infinities as they are.
    const double rates[] = {44100.0, 22050.5, 0.1, 1.0, 0.0, -8000.0, 1e300, inf, -inf, std::nan("")};
    for (const Path set_path : paths) {
        for (const Path get_path : paths) {
            // One node for the whole list of rates: each is set over the one before, with the
            // phase carried on, so a rate such as 0 or NaN must not spoil what follows it.
            Modelled m(s.engine);
            EXPECT_TRUE(m.block_as_model(Path::Ptrcall, 440.0f, 11, 0.5f));
            for (const double rate : rates) {
                SCOPED_TRACE(std::string("set through ") + path_name(set_path) + ", read through " +
                             path_name(get_path) + ": " + std::to_string(rate));
                if (set_path == Path::Ptrcall) {
                    m.node().ptrcall("set_sample_rate", {rate});
                } else {
                    m.node().call("set_sample_rate", {s.engine.real(rate)});
                }
                m.model().set_sample_rate(static_cast<float>(rate));
                // The getter gives the stored float as a double: 0.1 reads back as about
                // 0.1000000015, not 0.1.
                const double read = get_sample_rate(get_path, m.node());
                // Compared with same_float because a plain == is false for NaN, which is among the
                // rates.
                EXPECT_TRUE(same_float(static_cast<float>(read), m.model().sample_rate));
                // Exactly the float widened: nothing is lost or made up.
                EXPECT_TRUE(std::isnan(rate) ? std::isnan(read)
                                             : read == static_cast<double>(static_cast<float>(rate)));
                m.expect_as_model();
            }
        }
    }
    EXPECT_EQ(s.engine.errors().size(), 0u);
}

// ------------------------------------------------------------- containment

TEST_F(Started, AFailingEngineFunctionInsideAnAccessorIsContained) {
    struct Case {
        const char* function;
        const char* accessor;
        const char* marker;
        bool made;  // the result holds the value when the engine fails
    };
    // A setter can fail while its argument is examined or converted, a getter while its result is
    // put in a variant. Each has to be reported at the marker of its own method.
    const Case cases[] = {
        {"variant_get_type", "set_shape", "// call: set_shape", false},
        {"int(Variant)", "set_shape", "// call: set_shape", false},
        {"Variant(int)", "get_shape", "// call: get_shape", true},
        {"Variant(float)", "get_sample_rate", "// call: get_sample_rate", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        Modelled m(s.engine);
        // Square is 1 and the setter cases ask for 0, so a shape set in spite of the failure would
        // be heard against the model.
        m.node().ptrcall("square");
        m.model().square();
        // The conversions fail before their work, the results' constructors
        // after it (before, the result the engine gave would be gone).
        if (c.made) {
            s.engine.on_call(c.function, [] { throw std::runtime_error("the engine failed"); });
        } else {
            s.engine.fail(c.function);
        }
        s.engine.clear_log();
        std::vector<Variant> arguments;
        // The getters take no argument, and one too many would be a call error before the failing
        // function is reached.
        if (std::string_view(c.accessor) == "set_shape") arguments = {s.engine.integer(0)};
        std::string text;
        CallOutcome outcome;
        {
            // The text is taken while the capture is alive; the inner block ends it before the
            // checks, whose own messages then go to the usual stderr.
            const StderrCapture stderr_text;
            outcome = m.node().call(c.accessor, arguments);
            text = stderr_text.text();
        }
        // Before the checks, since the last one calls the node again and would meet the same
        // failure.
        s.engine.clear_hooks();
        EXPECT_EQ(described(s.engine.errors()),
                  std::vector<std::string>{line_from(std::string(tag) + "method panicked (check stderr for output)",
                                                     std::string("Osc::") + c.accessor, properties_file,
                                                     line_holding(properties_file, c.marker))});
        EXPECT_NE(text.find("osc: failure: the engine failed"), std::string::npos) << text;
        // A setter that failed writes no result, whereas the getter's variant was already
        // constructed when the hook threw.
        EXPECT_EQ(outcome.result.untouched, !c.made);
        EXPECT_EQ(s.engine.violations(), std::vector<std::string>{});
        EXPECT_EQ(s.engine.live_library_values(), kept_names);
        // The node has to stay usable: it still plays, as a square, from the same phase.
        m.expect_as_model();
    }
}

// ----------------------------------------------------------------- threads

// The accessors take the node's lock, as every other call does: under
// ThreadSanitizer an accessor that did not would race with the frames.
TEST_F(Started, AccessorsOnOneNodeFromSeveralThreadsTakeTurnsWithItsBlocks) {
    Node node(s.engine);
    const double rates[] = {48000.0, 44100.0, 8000.0};
    std::atomic<bool> stop{false};
    // The threads only count what went wrong; the count is judged once, after all have been
    // joined.
    std::atomic<int> bad{0};
    // Another thread plays and changes both settings meanwhile, through the
    // old methods, so that every accessor meets a writer or a reader of
    // what it touches.
    std::thread player([&] {
        // Runs until told to stop, so that blocks are being played for as long as the other two
        // threads work.
        for (int i = 0; !stop.load(); ++i) {
            if (node.ptrcall("frames", {440.0, std::int64_t{256}, 0.5}).frames.size() != 256) ++bad;
            // Modulo 4 leaves noise out, so that only shapes 0 to 3 are ever set and the shaper
            // can treat any other number as wrong.
            node.ptrcall(selectors[i % 4]);
            node.ptrcall("set_sample_rate", {rates[i % 3]});
        }
    });
    std::thread shaper([&] {
        for (int i = 0; i < 400; ++i) {
            set_shape(i % 2 == 0 ? Path::Ptrcall : Path::Call, node, i % 4);
            // The periods 2 and 3 differ so that every pairing of setter and getter path comes up:
            // i = 0, 1, 2 and 3 already give all four.
            const std::int64_t read = get_shape(i % 3 == 0 ? Path::Call : Path::Ptrcall, node);
            // Not compared with the shape just set, because the player may have chosen another in
            // between; it only has to be one that somebody set.
            if (read < 0 || read > 3) ++bad;
        }
    });
    std::thread rater([&] {
        for (int i = 0; i < 400; ++i) {
            node.ptrcall("set_sample_rate", {rates[i % 3]});
            const double read = get_sample_rate(i % 2 == 0 ? Path::Call : Path::Ptrcall, node);
            // The same for the rate, which the player changes too. The three rates are whole
            // numbers that a float holds exactly, so == is right here.
            if (read != rates[0] && read != rates[1] && read != rates[2]) ++bad;
        }
    });
    // The two finite threads are joined first and the player stopped after them; joining the
    // player before `stop` is set would wait forever.
    shaper.join();
    rater.join();
    stop.store(true);
    player.join();
    EXPECT_EQ(bad.load(), 0);
    // Each shape set was a valid one, so even under contention no refusal or contained failure may
    // be logged.
    EXPECT_EQ(s.engine.errors().size(), 0u);
}

}  // namespace
}  // namespace osc::godot4_test
