// What every test of the built libosc.so starts from: a stand-in engine, a
// fresh load of the library, the engine's tables and its init options.
//
//   Scenario s{Layout::godot_3_2_3().remove("godot_gdnative_ext_net_3_2_api_struct")};
//   s.library.init(&s.options);
//   EXPECT_EQ(s.engine.mismatches().size(), 1u);
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "checks.h"
#include "library.h"
#include "oscillator.h"
#include "standin.h"

namespace osc::binding_test {

// The engine type names, by type code, as error lines show them.
inline const char* const type_names[27] = {
    "Nil",           "bool",         "int",           "float",           "String",
    "Vector2",       "Rect2",        "Vector3",       "Transform2D",     "Plane",
    "Quat",          "AABB",         "Basis",         "Transform",       "Color",
    "NodePath",      "RID",          "Object",        "Dictionary",      "Array",
    "PoolByteArray", "PoolIntArray", "PoolRealArray", "PoolStringArray", "PoolVector2Array",
    "PoolVector3Array", "PoolColorArray",
};

using standin::Engine;
using standin::ErrorLine;
using standin::Layout;
using standin::Library;
using standin::Outcome;
using standin::Tables;

inline constexpr std::string_view tag = "osc_gdnative: ";

struct Scenario {
    explicit Scenario(const Layout& layout = Layout::godot_3_2_3())
        : library(OSC_LIBRARY_FILE), tables(layout), options(engine.init_options(tables)) {}

    // Load and registration, as the engine does them.
    void load() {
        library.init(&options);
        library.nativescript_init(engine.handle());
    }
    void unload() {
        godot_gdnative_terminate_options terminate{false};
        library.terminate(&terminate);
    }

    Engine engine;  // first: active before the library is called
    Library library;
    Tables tables;
    godot_gdnative_init_options options;
};

// One script instance: an engine object with the script, freed at the end.
class Instance {
public:
    explicit Instance(Engine& engine, std::string_view owner_class = "Node")
        : engine_(engine), owner_(engine.object(owner_class)), user_data_(engine.construct(owner_)) {}
    ~Instance() {
        if (user_data_ != nullptr) engine_.destroy(owner_, user_data_);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    Outcome call(std::string_view method, std::vector<godot_variant> arguments = {}) {
        return engine_.call(method, owner_, user_data_, std::move(arguments));
    }
    // The engine frees the instance now (on the calling thread).
    void free() {
        engine_.destroy(owner_, user_data_);
        user_data_ = nullptr;
    }
    godot_object* owner() const { return owner_; }
    void* user_data() const { return user_data_; }

private:
    Engine& engine_;
    godot_object* owner_;
    void* user_data_;
};

// The text of line `line` (from 1) of a file of the repository.
inline std::string source_line(std::string_view file, int line) {
    std::ifstream in(std::string(OSC_SOURCE_DIR) + "/" + std::string(file));
    std::string text;
    for (int n = 1; std::getline(in, text); ++n) {
        if (n == line) return text;
    }
    return {};
}

// The error line a report of `description` from a given position makes.
inline ErrorLine line_from(std::string description, std::string file, int line) {
    return ErrorLine{std::move(description), "<native>", std::move(file), line, -1};
}

// Error lines compared without where standard error stood.
inline std::vector<std::string> described(const std::vector<ErrorLine>& lines) {
    std::vector<std::string> out;
    for (const ErrorLine& l : lines) {
        out.push_back(l.description + " | " + l.function + " | " + l.file + ":" + std::to_string(l.line));
    }
    return out;
}

inline std::string describe(const ErrorLine& l) { return described({l}).front(); }

using test_support::line_holding;
using test_support::same_float;
using test_support::same_frames;

}  // namespace osc::binding_test
