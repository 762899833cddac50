// AudioStreamPlaybackOsc: one voice of an AudioStreamOsc, mixed by the
// engine's audio thread through the playback's virtual methods.
//
// The engine calls a virtual with its arguments in slots 8 bytes wide: a
// float as a double, an int as 64 bits, the return value too (a bool is
// one byte). `_mix`'s first slot holds the address of the AudioFrame
// pointer, not the buffer itself.
#include "contain.h"
#include "stream.h"
#include "values.h"

namespace osc::godot4 {
namespace {

using gdextension::api;
using gdextension::Interface;
using gdextension::report_error;
using gdextension::StringName;

// The names the playback class keeps from registration to
// deinitialization, on the heap (as ClassNames in class_registration.cpp).
struct PlaybackNames {
    StringName playback{"AudioStreamPlaybackOsc"};
    StringName base{"AudioStreamPlayback"};
    StringName start{"_start"};
    StringName stop{"_stop"};
    StringName is_playing{"_is_playing"};
    StringName position{"_get_playback_position"};
    StringName mix{"_mix"};
};
PlaybackNames* names = nullptr;

PlaybackVoice& playback_of(GDExtensionClassInstancePtr instance) {
    return *static_cast<PlaybackVoice*>(instance);
}

double double_argument(const GDExtensionConstTypePtr* arguments, std::size_t i) {
    return *static_cast<const double*>(arguments[i]);
}

void call_start(GDExtensionClassInstancePtr instance, const GDExtensionConstTypePtr* /*arguments*/,
                GDExtensionTypePtr /*result*/) {
    // A fresh voice from phase 0 whatever the position asked for: the
    // oscillator has no position to seek to, as AudioStreamGenerator has
    // none.
    if (instance != nullptr) playback_of(instance).start();
}

void call_stop(GDExtensionClassInstancePtr instance, const GDExtensionConstTypePtr* /*arguments*/,
               GDExtensionTypePtr /*result*/) {
    if (instance != nullptr) playback_of(instance).stop();
}

void call_is_playing(GDExtensionClassInstancePtr instance, const GDExtensionConstTypePtr* /*arguments*/,
                     GDExtensionTypePtr result) {
    const GDExtensionBool playing = instance != nullptr && playback_of(instance).is_playing() ? 1 : 0;
    *static_cast<GDExtensionBool*>(result) = playing;
}

void call_position(GDExtensionClassInstancePtr instance, const GDExtensionConstTypePtr* /*arguments*/,
                   GDExtensionTypePtr result) {
    *static_cast<double*>(result) = instance != nullptr ? playback_of(instance).position() : 0.0;
}

// On the audio thread: nothing here locks, allocates, prints or calls the
// engine.
void call_mix(GDExtensionClassInstancePtr instance, const GDExtensionConstTypePtr* arguments,
              GDExtensionTypePtr result) {
    std::int64_t mixed = 0;
    if (instance != nullptr) {
        AudioFrame* buffer = *static_cast<AudioFrame* const*>(arguments[0]);
        const double rate_scale = double_argument(arguments, 1);
        const std::int64_t count = *static_cast<const std::int64_t*>(arguments[2]);
        mixed = playback_of(instance).mix(buffer, rate_scale, count);
    }
    *static_cast<std::int64_t*>(result) = mixed;
}

VirtualTable<5> virtuals;

GDExtensionClassCallVirtual get_virtual(void* /*class_userdata*/, GDExtensionConstStringNamePtr name) {
    return virtuals.find(name);
}

void free_instance(void* /*class_userdata*/, GDExtensionClassInstancePtr instance) {
    // Only the library's own memory: the engine may free a playback after
    // the library is deinitialized.
    delete static_cast<PlaybackVoice*>(instance);
}

}  // namespace

GDExtensionObjectPtr new_playback(const std::shared_ptr<StreamSettings>& settings, float mix_rate) {
    if (names == nullptr) return nullptr;
    const Constructed made =
        construct_object<PlaybackVoice>(names->base.get(), names->playback.get(), settings, mix_rate);
    if (made.failed) {
        report_error({tag, "error constructing AudioStreamPlaybackOsc: constructor panicked (check stderr for output)"},
                     "AudioStreamOsc::_instantiate_playback", OSC_HERE);  // report: stream.playback_failed
    } else if (made.object == nullptr) {
        report_error({tag, "the engine made no AudioStreamPlayback for an AudioStreamOsc"},
                     "AudioStreamOsc::_instantiate_playback", OSC_HERE);  // report: stream.no_playback
    }
    return made.object;
}

void register_playback_class() {
    auto made = std::make_unique<PlaybackNames>();
    const struct {
        const StringName& name;
        GDExtensionClassCallVirtual function;
    } table[] = {
        {made->start, &call_start},     {made->stop, &call_stop}, {made->is_playing, &call_is_playing},
        {made->position, &call_position}, {made->mix, &call_mix},
    };
    static_assert(std::size(table) == decltype(virtuals)::size);
    for (std::size_t i = 0; i < std::size(table); ++i) {
        virtuals.entries[i].function = table[i].function;
        virtuals.entries[i].key.store(decltype(virtuals)::key_of(table[i].name.get()), std::memory_order_release);
    }
    GDExtensionClassCreationInfo info{};
    info.is_virtual = 0;
    // Made only by its stream (AudioStream.instantiate_playback), never on
    // its own.
    info.is_abstract = 1;
    info.create_instance_func = nullptr;
    info.free_instance_func = &free_instance;
    info.get_virtual_func = &get_virtual;
    // Kept from here on: what is kept is unregistered at the end.
    delete names;
    names = made.release();
    api().classdb_register_extension_class(Interface::library(), names->playback.get(), names->base.get(), &info);
}

void unregister_playback_class() {
    // The virtuals stay found: as the game quits, the engine may mix a
    // playback for the first time after the library is deinitialized, and
    // look its `_mix` up then. They need nothing but the library's memory.
    if (names == nullptr) return;
    const std::unique_ptr<PlaybackNames> kept(names);
    names = nullptr;
    api().classdb_unregister_extension_class(Interface::library(), kept->playback.get());
}

}  // namespace osc::godot4
