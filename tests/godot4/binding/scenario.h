// What every test of the built Godot 4 library starts from: a stand-in
// engine, a fresh load of the library, and the engine's initialization of
// it level by level; one Osc node as ClassDB makes it; the oscillator core
// as the model of what a node must give.
//
//   Scenario s;
//   s.start();                       // load, then every level up to the scene
//   Node node(s.engine);
//   EXPECT_EQ(node.ptrcall("frames", {440.0, std::int64_t{4}, 0.5}).frames.size(), 4u);
//   s.stop();
//   EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings.h"
#include "checks.h"
#include "engine.h"
#include "extension_library.h"
#include "oscillator.h"

namespace osc::godot4_test {

using standin4::Builtin;
using standin4::CallOutcome;
using standin4::Engine;
using standin4::ErrorLine;
using standin4::ExtensionLibrary;
using standin4::Outcome;
using standin4::PtrArgument;
using standin4::StderrCapture;
using standin4::Variant;
using standin4::Vector2;

inline constexpr std::string_view tag = "osc_gdextension: ";
inline constexpr const char* methods_file = "src/godot4/binding/node/methods.cpp";

inline constexpr GDExtensionVariantType nil_type = GDEXTENSION_VARIANT_TYPE_NIL;
inline constexpr GDExtensionVariantType int_type = GDEXTENSION_VARIANT_TYPE_INT;
inline constexpr GDExtensionVariantType float_type = GDEXTENSION_VARIANT_TYPE_FLOAT;
inline constexpr GDExtensionVariantType bool_type = GDEXTENSION_VARIANT_TYPE_BOOL;
inline constexpr GDExtensionVariantType array_type = GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY;
inline constexpr GDExtensionVariantType string_type = GDEXTENSION_VARIANT_TYPE_STRING;
inline constexpr GDExtensionVariantType object_type = GDEXTENSION_VARIANT_TYPE_OBJECT;

// The engine's PROPERTY_USAGE_DEFAULT and PROPERTY_USAGE_CLASS_IS_ENUM.
inline constexpr std::uint32_t usage_default = 6;
inline constexpr std::uint32_t usage_class_is_enum = 65536;

// The audio stream's class, and the file it reports its lines from.
inline constexpr const char* stream_class = "AudioStreamOsc";
inline constexpr const char* stream_file = "src/godot4/binding/stream/stream.cpp";

// The classes the library registers at the scene level, in order: Osc,
// then the audio stream's playback and the stream (stream_test.cpp), with
// Osc's seven methods and nine accessors (properties_test.cpp) and the
// stream's setter and getter of each of its settings (but the length's
// getter, which AudioStream has), its static from_sfxr, generate and
// from_sfxr_data, its to_sfxr, sfxr_not_carried, mutated, regenerated and
// bake; Osc's five properties and the stream's one a setting; Osc's five
// constants of its enum Shape, two of Mode and three of NoiseColor.
inline constexpr std::size_t class_count = 3;
inline constexpr std::size_t method_count = 16 + (2 * voice::setting_count - 1) + 8;
inline constexpr std::size_t property_count = 5 + voice::setting_count;
inline constexpr std::size_t constant_count = 5 + 2 + 3;
// The engine names the library keeps while started: Osc's and its base's;
// the playback class's, its base's and its five virtuals'; the stream
// class's, its base's, its three virtuals', the AudioServer's (whose
// get_mix_rate the library looks up once) and AudioStreamWAV's (which bake
// makes).
inline constexpr std::size_t kept_names = 2 + 7 + 7;

// The registrations of the methods named `name` (one, where the library
// registers it once).
inline std::vector<standin4::MethodRegistration> methods_named(const Engine& engine, std::string_view name) {
    std::vector<standin4::MethodRegistration> found;
    for (const standin4::MethodRegistration& m : engine.methods()) {
        if (m.name == name) found.push_back(m);
    }
    return found;
}

// A stream's setting as its accessors take and give it in a typed call,
// from and to the 64 bits its settings block keeps: a number as a double,
// a flag as a bool, any other as an int.
inline GDExtensionVariantType setting_type(const voice::SettingRow& row) {
    if (row.kind == voice::SettingKind::Number) return float_type;
    if (row.kind == voice::SettingKind::Flag) return bool_type;
    return int_type;
}
inline PtrArgument setting_argument(const voice::SettingRow& row, std::uint64_t bits) {
    if (row.kind == voice::SettingKind::Number) return std::bit_cast<double>(bits);
    if (row.kind == voice::SettingKind::Flag) return bits != 0;
    return std::bit_cast<std::int64_t>(bits);
}
inline std::uint64_t setting_bits(const PtrArgument& value) {
    if (const auto* d = std::get_if<double>(&value)) return std::bit_cast<std::uint64_t>(*d);
    if (const auto* b = std::get_if<bool>(&value)) return *b ? 1u : 0u;
    return std::bit_cast<std::uint64_t>(std::get<std::int64_t>(value));
}

// Every setting of an AudioStreamOsc, as the bits its settings block keeps:
// through its getters, and the length through AudioStream's _get_length
// (which gives 0 for an endless one).
inline std::array<std::uint64_t, voice::setting_count> stream_settings(Engine& engine, GDExtensionObjectPtr stream) {
    GDExtensionClassInstancePtr instance = engine.instance_of(stream);
    std::array<std::uint64_t, voice::setting_count> bits{};
    for (std::size_t i = 0; i < voice::setting_count; ++i) {
        const voice::SettingRow& row = voice::setting_rows[i];
        if (row.name == "length") {
            double seconds = -1.0;
            engine.call_virtual("AudioStreamOsc", "_get_length", instance, {}, &seconds);
            bits[i] = std::bit_cast<std::uint64_t>(seconds);
            continue;
        }
        bits[i] = setting_bits(engine.ptrcall_number("get_" + std::string(row.name), instance, {}, setting_type(row)));
    }
    return bits;
}

// The bits stream_settings reads of a stream of `settings`.
inline std::array<std::uint64_t, voice::setting_count> settings_as_read(const voice::NoteSettings& settings) {
    std::array<std::uint64_t, voice::setting_count> bits = voice::encode_all(settings);
    bits[static_cast<std::size_t>(voice::Setting::length)] =
        std::bit_cast<std::uint64_t>(settings.length > 0.0 ? settings.length : 0.0);
    return bits;
}

// The levels in the engine's order.
inline constexpr GDExtensionInitializationLevel core_level = GDEXTENSION_INITIALIZATION_CORE;
inline constexpr GDExtensionInitializationLevel servers_level = GDEXTENSION_INITIALIZATION_SERVERS;
inline constexpr GDExtensionInitializationLevel scene_level = GDEXTENSION_INITIALIZATION_SCENE;
inline constexpr GDExtensionInitializationLevel editor_level = GDEXTENSION_INITIALIZATION_EDITOR;

struct Scenario {
    // The entry point, as the engine calls it.
    GDExtensionBool load() {
        return library.init(Engine::get_proc_address(), engine.library_token(), &initialization);
    }
    void initialize(GDExtensionInitializationLevel level) {
        initialization.initialize(initialization.userdata, level);
    }
    void deinitialize(GDExtensionInitializationLevel level) {
        initialization.deinitialize(initialization.userdata, level);
    }
    // The engine's start: the load, then each level from the core up to
    // the scene (a game) or the editor.
    void start(bool editor = false) {
        ASSERT_EQ(load(), 1);
        top = editor ? editor_level : scene_level;
        for (int level = core_level; level <= top; ++level) {
            initialize(static_cast<GDExtensionInitializationLevel>(level));
        }
    }
    // The engine's end: each level again, from the top down.
    void stop() {
        for (int level = top; level >= core_level; --level) {
            deinitialize(static_cast<GDExtensionInitializationLevel>(level));
        }
    }

    Engine engine;  // first: active before the library is called
    ExtensionLibrary library{OSC_GODOT4_LIBRARY_FILE};
    GDExtensionInitialization initialization{};
    GDExtensionInitializationLevel top = scene_level;
};

// A test with the library started as in a game, and stopped at the end;
// then nothing may be wrong and no value left.
class Started : public ::testing::Test {
protected:
    void SetUp() override {
        s.start();
        s.engine.clear_log();
    }
    void TearDown() override {
        s.stop();
        EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
    }

    Scenario s;
};

// One Osc node, made as ClassDB makes it and freed at the end.
class Node {
public:
    explicit Node(Engine& engine)
        : engine_(engine), object_(engine.create()), instance_(engine.instance_of(object_)) {}
    ~Node() {
        if (object_ != nullptr) engine_.free(object_);
    }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    CallOutcome call(std::string_view method, std::vector<Variant> arguments = {}) {
        return engine_.call(method, instance_, std::move(arguments));
    }
    Outcome ptrcall(std::string_view method, std::vector<PtrArgument> arguments = {}) {
        return engine_.ptrcall(method, instance_, std::move(arguments));
    }
    GDExtensionObjectPtr object() const { return object_; }
    GDExtensionClassInstancePtr instance() const { return instance_; }

private:
    Engine& engine_;
    GDExtensionObjectPtr object_;
    GDExtensionClassInstancePtr instance_;
};

// The two ways the engine calls a method.
enum class Path { Call, Ptrcall };
inline const char* path_name(Path path) { return path == Path::Call ? "call" : "ptrcall"; }

// A node beside the oscillator it should hold, kept in step: every call
// that should change the node changes the model too.
class Modelled {
public:
    explicit Modelled(Engine& engine) : engine_(engine), node_(engine) {}

    Node& node() { return node_; }
    Osc& model() { return model_; }

    // frames through either path; the result as the engine found it.
    Outcome frames(Path path, double frequency, std::int64_t duration, double bend_factor) {
        if (path == Path::Ptrcall) return node_.ptrcall("frames", {frequency, duration, bend_factor});
        const CallOutcome outcome = node_.call(
            "frames", {engine_.real(frequency), engine_.integer(duration), engine_.real(bend_factor)});
        EXPECT_EQ(outcome.error.error, GDEXTENSION_CALL_OK);
        return outcome.result;
    }

    // A block the model makes too (and advances by).
    ::testing::AssertionResult block_as_model(Path path, float frequency, std::int32_t duration,
                                              float bend_factor);
    // The node still where the model is: a short block in sawtooth (which
    // shows the phase and the rate), then back to the model's shape.
    void expect_as_model();

private:
    Engine& engine_;
    Node node_;
    Osc model_;
};

using test_support::line_holding;
using test_support::same_float;
using test_support::same_frames;

inline ::testing::AssertionResult Modelled::block_as_model(Path path, float frequency,
                                                           std::int32_t duration, float bend_factor) {
    const Outcome outcome = frames(path, frequency, duration, bend_factor);
    if (outcome.untouched || outcome.type != array_type) {
        return ::testing::AssertionFailure() << "no array came back through " << path_name(path);
    }
    return same_frames(outcome.frames, osc::frames(model_, frequency, duration, bend_factor))
           << " (through " << path_name(path) << ")";
}

inline void Modelled::expect_as_model() {
    const Waveform shape = model_.waveform;
    EXPECT_TRUE(block_as_model(Path::Ptrcall, 440.0f, 2, 0.5f));
    node_.ptrcall("sawtooth");
    model_.sawtooth();
    EXPECT_TRUE(block_as_model(Path::Ptrcall, 440.0f, 2, 0.5f));
    const char* selector[] = {"sine", "square", "triangle", "sawtooth", "noise"};
    node_.ptrcall(selector[static_cast<int>(shape)]);
    model_.waveform = shape;
}

// Error lines compared whole, without where standard error stood.
inline std::string describe(const ErrorLine& l) {
    return l.description + " | " + l.function + " | " + l.file + ":" + std::to_string(l.line);
}
inline std::vector<std::string> described(const std::vector<ErrorLine>& lines) {
    std::vector<std::string> out;
    for (const ErrorLine& l : lines) out.push_back(describe(l));
    return out;
}
inline std::string line_from(std::string_view description, std::string_view function, std::string_view file,
                             int line) {
    return describe(ErrorLine{std::string(description), std::string(function), std::string(file), line});
}

// A line of the stream's, reported from `function` where stream.cpp holds
// `marker` ("// report: stream.bake_failed").
inline std::string stream_line(const std::string& description, std::string_view function, std::string_view marker) {
    return line_from(std::string(tag) + description, function, stream_file, line_holding(stream_file, marker));
}

// The line a frames call reports from: the row of the method table marked
// "// call: frames".
inline std::string frames_line(std::string_view description) {
    return line_from(description, "Osc::frames", methods_file, line_holding(methods_file, "// call: frames"));
}

}  // namespace osc::godot4_test
