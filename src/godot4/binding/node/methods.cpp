// The script methods and properties of Osc, each bound in one line from
// its function (binder.h): a selector for each shape of the table
// (shapes.h), the sample rate, frames, the mode,
// and the properties shape (the enum Osc.Shape), sample_rate (Hz), mode
// (the enum Osc.Mode), band_limited and noise_color (the enum
// Osc.NoiseColor), with
// their setters and getters, so that the inspector shows them, a scene
// stores them and duplicate() copies them. The phase is the running voice
// and no property: a copy or a loaded node starts at phase 0.
//
// Each call holds the node's lock while it reads or changes the
// oscillator; a block's storage is asked of the engine before the lock is
// taken.
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "binder.h"
#include "decimal.h"
#include "osc_node.h"
#include "enums.h"
#include "values.h"

namespace osc::godot4 {
namespace {

using bind::Site;
using gdextension::PackedVector2Array;
using gdextension::report_error;
using ShapeValue = shape::Value;
using ModeValue = mode::Value;

static_assert(sizeof(gdextension::Vector2) == sizeof(StereoFrame) &&
              offsetof(gdextension::Vector2, y) == offsetof(StereoFrame, y));

void select(OscNode& node, Waveform waveform) {
    const std::lock_guard<std::mutex> hold(node.lock);
    node.osc.waveform = waveform;
}

// The selector of the table's shape I: sine(), square() and so on.
template <std::size_t I>
void select_shape(const Site& /*site*/, OscNode& node) {
    select(node, shapes[I].waveform);
}

// One selector for each row of the table, all bound at `declared`.
template <std::size_t... I>
void bind_selectors(GDExtensionConstStringNamePtr class_name, SourcePosition declared, std::index_sequence<I...>) {
    (bind::method<&select_shape<I>>(class_name, {shape::selector_functions[I].c_str(), declared}), ...);
}

void set_sample_rate(const Site& /*site*/, OscNode& node, float rate) {
    const std::lock_guard<std::mutex> hold(node.lock);
    node.osc.set_sample_rate(rate);
}

float get_sample_rate(const Site& /*site*/, OscNode& node) {
    const std::lock_guard<std::mutex> hold(node.lock);
    return node.osc.sample_rate;
}

// The next `duration` frames; the array stays empty when the block is
// refused, and the phase then stays where it was.
PackedVector2Array frames(const Site& site, OscNode& node, float frequency, std::int64_t duration, float bend_factor) {
    PackedVector2Array block;
    constexpr std::int64_t most = script::max_block_frames;
    if (duration > most) {
        const auto& words = script::ceiling_words;
        report_error({tag, words[0], Decimal(duration).text(), words[1], Decimal(most).text(), words[2]},
                     site.function, site.declared);
        return block;
    }
    if (duration <= 0) return block;
    if (!block.resize(duration)) {
        block.resize(0);
        report_error({tag, "the engine could not make an array of ", Decimal(duration).text(), " frames"},
                     site.function, site.declared);
        return block;
    }
    const std::span<StereoFrame> frames(reinterpret_cast<StereoFrame*>(block.frames()),
                                        static_cast<std::size_t>(duration));
    const std::lock_guard<std::mutex> hold(node.lock);
    fill_gliding_frames(node.osc, frequency, frames, bend_factor);
    return block;
}

// A number that is no shape is refused, and the shape stays as it was.
void set_shape(const Site& site, OscNode& node, ShapeValue value) {
    if (const std::optional<Waveform> waveform = shape::accepted(site, value)) select(node, *waveform);
}

// The step rule (MODE_STEP, every node's default: the frames of every
// release before) or the cycle mode; the phase carries over.
void set_mode(const Site& site, OscNode& node, ModeValue value) {
    const std::optional<Mode> next = mode::accepted(site, value);
    if (!next) return;
    const std::lock_guard<std::mutex> hold(node.lock);
    node.osc.set_mode(*next);
}

ModeValue get_mode(const Site& /*site*/, OscNode& node) {
    const std::lock_guard<std::mutex> hold(node.lock);
    return ModeValue{mode::number(node.osc.mode)};
}

// The cycle mode's square, triangle and sawtooth band-limited, or naive
// (false, every node's default: the frames of every release before).
void set_band_limited(const Site& /*site*/, OscNode& node, bool on) {
    const std::lock_guard<std::mutex> hold(node.lock);
    node.osc.band_limited = on;
}

bool get_band_limited(const Site& /*site*/, OscNode& node) {
    const std::lock_guard<std::mutex> hold(node.lock);
    return node.osc.band_limited;
}

// The noise's colour (Osc.NoiseColor; white, every node's default: the
// noise of every release before). A number that is no colour is refused,
// and the colour stays as it was.
void set_noise_color(const Site& site, OscNode& node, noise_color::Value value) {
    const std::optional<NoiseColor> color = noise_color::accepted(site, value);
    if (!color) return;
    const std::lock_guard<std::mutex> hold(node.lock);
    node.osc.noise_color = *color;
}

noise_color::Value get_noise_color(const Site& /*site*/, OscNode& node) {
    const std::lock_guard<std::mutex> hold(node.lock);
    return noise_color::Value{noise_color::number(node.osc.noise_color)};
}

ShapeValue get_shape(const Site& /*site*/, OscNode& node) {
    const std::lock_guard<std::mutex> hold(node.lock);
    return ShapeValue{shape::number(node.osc.waveform)};
}

// What the inspector takes for the rate: whole Hz from 1 up, the slider
// reaching 192 kHz and a typed value beyond it taken as well. A script may
// set any float with set_sample_rate.
constexpr bind::Hint sample_rate_hint{gdextension::PROPERTY_HINT_RANGE, "1,192000,1,or_greater,suffix:Hz"};

}  // namespace

// clang-format off
void register_methods(GDExtensionConstStringNamePtr class_name) {
    using bind::Flags;
    bind_selectors(class_name, OSC_HERE, std::make_index_sequence<shape_count>{});              // call: selectors
    bind::method<&set_sample_rate>(class_name, {"Osc::set_sample_rate", OSC_HERE}, {"sample_rate"}); // call: set_sample_rate
    bind::method<&frames>(class_name, {"Osc::frames", OSC_HERE}, {"frequency", "duration", "bend_factor"}); // call: frames
    bind::method<&set_shape>(class_name, {"Osc::set_shape", OSC_HERE}, {"shape"});               // call: set_shape
    bind::method<&get_shape>(class_name, {"Osc::get_shape", OSC_HERE}, Flags::Const);            // call: get_shape
    bind::method<&get_sample_rate>(class_name, {"Osc::get_sample_rate", OSC_HERE}, Flags::Const); // call: get_sample_rate
    bind::method<&set_mode>(class_name, {"Osc::set_mode", OSC_HERE}, {"mode"});                  // call: set_mode
    bind::method<&get_mode>(class_name, {"Osc::get_mode", OSC_HERE}, Flags::Const);              // call: get_mode
    bind::method<&set_band_limited>(class_name, {"Osc::set_band_limited", OSC_HERE}, {"band_limited"}); // call: set_band_limited
    bind::method<&get_band_limited>(class_name, {"Osc::get_band_limited", OSC_HERE}, Flags::Const); // call: get_band_limited
    bind::method<&set_noise_color>(class_name, {"Osc::set_noise_color", OSC_HERE}, {"noise_color"}); // call: set_noise_color
    bind::method<&get_noise_color>(class_name, {"Osc::get_noise_color", OSC_HERE}, Flags::Const); // call: get_noise_color
    shape::register_enum(class_name);
    mode::register_enum(class_name);
    noise_color::register_enum(class_name);
    // In the inspector's order.
    bind::property<&set_shape, &get_shape>(class_name, "shape", shape::hint);
    bind::property<&set_sample_rate, &get_sample_rate>(class_name, "sample_rate", sample_rate_hint);
    bind::property<&set_mode, &get_mode>(class_name, "mode", mode::hint);
    bind::property<&set_band_limited, &get_band_limited>(class_name, "band_limited", bind::Hint{gdextension::PROPERTY_HINT_NONE, ""});
    bind::property<&set_noise_color, &get_noise_color>(class_name, "noise_color", noise_color::hint);
}
// clang-format on

}  // namespace osc::godot4
