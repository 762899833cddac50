// AudioStreamOsc: the resource, its three properties (shape, frequency,
// bend_factor) with their setters and getters, and `_instantiate_playback`.
#include <memory>

#include "binder.h"
#include "contain.h"
#include "shape.h"
#include "stream.h"
#include "values.h"

namespace osc::godot4 {
namespace {

using gdextension::api;
using gdextension::Interface;
using gdextension::report_error;
using gdextension::String;
using gdextension::StringName;

// The names the stream class keeps from registration to deinitialization,
// on the heap (as ClassNames in class_registration.cpp).
struct StreamNames {
    StringName stream{"AudioStreamOsc"};
    StringName base{"AudioStream"};
    StringName instantiate_playback{"_instantiate_playback"};
    StringName get_length{"_get_length"};
    StringName is_monophonic{"_is_monophonic"};
    StringName audio_server{"AudioServer"};
    StringName get_mix_rate{"get_mix_rate"};
};
StreamNames* names = nullptr;


// What the library looks up once the classes register:
// AudioServer.get_mix_rate (the getters' variant results are made with
// the built-ins bound before any class registers).
GDExtensionMethodBindPtr get_mix_rate = nullptr;

// The engine's mix rate, read on the main thread as a playback is made:
// AudioServer.get_mix_rate(). Without the server, the engine's default,
// after an error line.
float engine_mix_rate() {
    constexpr double fallback = 44100.0;
    GDExtensionObjectPtr server = api().global_get_singleton(names->audio_server.get());
    if (server == nullptr) {
        report_error({tag, "the engine has no AudioServer; the stream plays at 44100 Hz"},
                     "AudioStreamOsc::_instantiate_playback", OSC_HERE);  // report: stream.no_audio_server
        return static_cast<float>(fallback);
    }
    double rate = fallback;
    api().object_method_bind_ptrcall(get_mix_rate, server, nullptr, &rate);
    return static_cast<float>(rate);
}

StreamInstance& stream_of(GDExtensionClassInstancePtr instance) {
    return *static_cast<StreamInstance*>(instance);
}

// `_instantiate_playback`: a new playback sharing this stream's settings,
// handed back through the engine's Ref, which takes over the new object's
// first reference.
void call_instantiate_playback(GDExtensionClassInstancePtr instance, const GDExtensionConstTypePtr* /*arguments*/,
                               GDExtensionTypePtr result) {
    if (instance == nullptr || names == nullptr) return;
    const bool done = contain([&] {
        GDExtensionObjectPtr playback = new_playback(stream_of(instance).settings, engine_mix_rate());
        if (playback != nullptr) api().ref_set_object(result, playback);
    });
    if (!done) {
        report_error({tag, "making a playback failed (check stderr for output)"},
                     "AudioStreamOsc::_instantiate_playback", OSC_HERE);  // report: stream.instantiate_failed
    }
}

// `_get_length`: a note's length in seconds, which AudioStream.get_length
// gives the inspector and an AnimationPlayer's audio track; 0 for an
// endless stream (a length of 0, negative or NaN).
void call_get_length(GDExtensionClassInstancePtr instance, const GDExtensionConstTypePtr* /*arguments*/,
                     GDExtensionTypePtr result) {
    double seconds = 0.0;
    if (instance != nullptr) {
        const double length = stream_of(instance).settings->length.load(std::memory_order_relaxed);
        if (length > 0.0) seconds = length;
    }
    *static_cast<double*>(result) = seconds;
}

// `_is_monophonic`: no. A player plays as many notes of the stream at once
// as its max_polyphony allows (the engine's default would stop the one
// playing at each play()).
void call_is_monophonic(GDExtensionClassInstancePtr /*instance*/, const GDExtensionConstTypePtr* /*arguments*/,
                        GDExtensionTypePtr result) {
    *static_cast<GDExtensionBool*>(result) = 0;
}

VirtualTable<3> virtuals;

GDExtensionClassCallVirtual get_virtual(void* /*class_userdata*/, GDExtensionConstStringNamePtr name) {
    return virtuals.find(name);
}

GDExtensionObjectPtr create_instance(void* /*class_userdata*/) {
    if (names == nullptr) return nullptr;
    const Constructed made = construct_object<StreamInstance>(names->base.get(), names->stream.get());
    if (made.failed) {
        report_error({tag, "error constructing AudioStreamOsc: constructor panicked (check stderr for output)"},
                     "AudioStreamOsc::AudioStreamOsc", OSC_HERE);  // report: stream.constructor_failed
    }
    return made.object;
}

void free_instance(void* /*class_userdata*/, GDExtensionClassInstancePtr instance) {
    delete static_cast<StreamInstance*>(instance);
}

// ------------------------------------------------------------ the settings

using bind::Site;
using ShapeValue = bind::EnumValue<shape::Enum>;
using ModeValue = bind::EnumValue<mode::Enum>;

// Each change reaches every playback of the stream from its next block. A
// number that is no shape is refused with an error line and the shape stays.
// Frequencies and bend factors are taken as they come, as the node takes
// them (a playback makes silence of a frequency that is no finite float).
void set_shape(const Site& site, StreamInstance& stream, ShapeValue value) {
    if (!shape::waveform_of(value.value)) {
        shape::refuse(value.value, site.function, site.declared);
        return;
    }
    stream.settings->shape.store(static_cast<std::int32_t>(value.value), std::memory_order_relaxed);
}
ShapeValue get_shape(const Site& /*site*/, StreamInstance& stream) {
    return ShapeValue{stream.settings->shape.load(std::memory_order_relaxed)};
}
// A setting in seconds, Hz, octaves or semitones, taken as it comes; each
// is documented with its property, and none can make the mix NaN.
template <std::atomic<double> StreamSettings::*Setting>
void set_number(const Site& /*site*/, StreamInstance& stream, double value) {
    ((*stream.settings).*Setting).store(value, std::memory_order_relaxed);
}
template <std::atomic<double> StreamSettings::*Setting>
double get_number(const Site& /*site*/, StreamInstance& stream) {
    return ((*stream.settings).*Setting).load(std::memory_order_relaxed);
}

void set_mode(const Site& site, StreamInstance& stream, ModeValue value) {
    if (!mode::mode_of(value.value)) {
        mode::refuse(value.value, site.function, site.declared);
        return;
    }
    stream.settings->mode.store(static_cast<std::int32_t>(value.value), std::memory_order_relaxed);
}
void set_seed(const Site& /*site*/, StreamInstance& stream, std::int64_t seed) {
    stream.settings->seed.store(seed, std::memory_order_relaxed);
}
std::int64_t get_seed(const Site& /*site*/, StreamInstance& stream) {
    return stream.settings->seed.load(std::memory_order_relaxed);
}

ModeValue get_mode(const Site& /*site*/, StreamInstance& stream) {
    return ModeValue{stream.settings->mode.load(std::memory_order_relaxed)};
}

using bind::Hint;
constexpr std::uint32_t range = gdextension::PROPERTY_HINT_RANGE;
constexpr Hint frequency_hint{range, "20,20000,0.1,or_greater,or_less,exp,suffix:Hz"};
constexpr Hint bend_factor_hint{range, "0,1,0.001,or_greater,or_less"};
constexpr Hint length_hint{range, "0,10,0.001,or_greater,suffix:s"};
constexpr Hint ramp_hint{range, "0,2,0.001,or_greater,suffix:s"};
constexpr Hint sweep_hint{range, "-8,8,0.01,or_greater,or_less,suffix:oct/s"};
constexpr Hint vibrato_rate_hint{range, "0,20,0.01,or_greater,suffix:Hz"};
constexpr Hint vibrato_depth_hint{range, "0,12,0.01,or_greater,suffix:st"};

template <std::atomic<double> StreamSettings::*Setting>
void bind_number(GDExtensionConstStringNamePtr class_name, const char* name, const char* setter, const char* getter,
                 SourcePosition declared) {
    bind::method<&set_number<Setting>>(class_name, {setter, declared}, {name});
    bind::method<&get_number<Setting>>(class_name, {getter, declared}, bind::Flags::Const);
}

// clang-format off
void register_accessors(GDExtensionConstStringNamePtr class_name) {
    using bind::Flags;
    using S = StreamSettings;
    bind::method<&set_shape>(class_name, {"AudioStreamOsc::set_shape", OSC_HERE}, {"shape"});  // call: stream.set_shape
    bind::method<&get_shape>(class_name, {"AudioStreamOsc::get_shape", OSC_HERE}, Flags::Const);
    bind_number<&S::frequency>(class_name, "frequency", "AudioStreamOsc::set_frequency", "AudioStreamOsc::get_frequency", OSC_HERE);
    bind_number<&S::bend_factor>(class_name, "bend_factor", "AudioStreamOsc::set_bend_factor", "AudioStreamOsc::get_bend_factor", OSC_HERE);
    bind::method<&set_mode>(class_name, {"AudioStreamOsc::set_mode", OSC_HERE}, {"mode"});     // call: stream.set_mode
    bind::method<&get_mode>(class_name, {"AudioStreamOsc::get_mode", OSC_HERE}, Flags::Const);
    // The length's getter is AudioStream.get_length, which asks _get_length.
    bind::method<&set_number<&S::length>>(class_name, {"AudioStreamOsc::set_length", OSC_HERE}, {"length"});
    bind_number<&S::attack>(class_name, "attack", "AudioStreamOsc::set_attack", "AudioStreamOsc::get_attack", OSC_HERE);
    bind_number<&S::release>(class_name, "release", "AudioStreamOsc::set_release", "AudioStreamOsc::get_release", OSC_HERE);
    bind_number<&S::sweep>(class_name, "sweep", "AudioStreamOsc::set_sweep", "AudioStreamOsc::get_sweep", OSC_HERE);
    bind_number<&S::vibrato_rate>(class_name, "vibrato_rate", "AudioStreamOsc::set_vibrato_rate", "AudioStreamOsc::get_vibrato_rate", OSC_HERE);
    bind_number<&S::vibrato_depth>(class_name, "vibrato_depth", "AudioStreamOsc::set_vibrato_depth", "AudioStreamOsc::get_vibrato_depth", OSC_HERE);
    bind::method<&set_seed>(class_name, {"AudioStreamOsc::set_seed", OSC_HERE}, {"seed"});
    bind::method<&get_seed>(class_name, {"AudioStreamOsc::get_seed", OSC_HERE}, Flags::Const);
    bind::property<&set_shape, &get_shape>(class_name, "shape", shape::hint);
    bind::property<&set_number<&S::frequency>, &get_number<&S::frequency>>(class_name, "frequency", frequency_hint);
    bind::property<&set_number<&S::bend_factor>, &get_number<&S::bend_factor>>(class_name, "bend_factor", bend_factor_hint);
    bind::property<&set_mode, &get_mode>(class_name, "mode", mode::hint);
    bind::property_with_inherited_getter<&set_number<&S::length>>(class_name, "length", length_hint, "get_length");
    bind::property<&set_number<&S::attack>, &get_number<&S::attack>>(class_name, "attack", ramp_hint);
    bind::property<&set_number<&S::release>, &get_number<&S::release>>(class_name, "release", ramp_hint);
    bind::property<&set_number<&S::sweep>, &get_number<&S::sweep>>(class_name, "sweep", sweep_hint);
    bind::property<&set_number<&S::vibrato_rate>, &get_number<&S::vibrato_rate>>(class_name, "vibrato_rate", vibrato_rate_hint);
    bind::property<&set_number<&S::vibrato_depth>, &get_number<&S::vibrato_depth>>(class_name, "vibrato_depth", vibrato_depth_hint);
    bind::property<&set_seed, &get_seed>(class_name, "seed", Hint{gdextension::PROPERTY_HINT_NONE, ""});
}
// clang-format on

}  // namespace

bool register_stream_classes() {
    if (!Interface::has_builtins()) return false;
    auto made = std::make_unique<StreamNames>();
    const GDExtensionMethodBindPtr found = api().classdb_get_method_bind(
        made->audio_server.get(), made->get_mix_rate.get(), gdextension::audio_server_get_mix_rate_hash);
    if (found == nullptr) {
        report_error({tag, "this engine lacks AudioServer.get_mix_rate, which AudioStreamOsc needs; it is not "
                      "registered"},
                     "initialize", OSC_HERE);  // report: stream.lacks
        return false;
    }
    get_mix_rate = found;

    register_playback_class();
    virtuals.entries[0].function = &call_instantiate_playback;
    virtuals.entries[0].key.store(decltype(virtuals)::key_of(made->instantiate_playback.get()),
                                  std::memory_order_release);
    virtuals.entries[1].function = &call_get_length;
    virtuals.entries[1].key.store(decltype(virtuals)::key_of(made->get_length.get()), std::memory_order_release);
    virtuals.entries[2].function = &call_is_monophonic;
    virtuals.entries[2].key.store(decltype(virtuals)::key_of(made->is_monophonic.get()), std::memory_order_release);
    GDExtensionClassCreationInfo info{};
    info.is_virtual = 0;
    info.is_abstract = 0;
    info.create_instance_func = &create_instance;
    info.free_instance_func = &free_instance;
    info.get_virtual_func = &get_virtual;
    // Kept from here on: what is kept is unregistered at the end.
    delete names;
    names = made.release();
    api().classdb_register_extension_class(Interface::library(), names->stream.get(), names->base.get(), &info);
    register_accessors(names->stream.get());
    return true;
}

void unregister_stream_classes() {
    virtuals.clear();
    if (names != nullptr) {
        const std::unique_ptr<StreamNames> kept(names);
        names = nullptr;
        api().classdb_unregister_extension_class(Interface::library(), kept->stream.get());
    }
    unregister_playback_class();
    get_mix_rate = nullptr;
}

}  // namespace osc::godot4
