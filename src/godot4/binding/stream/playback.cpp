// AudioStreamPlaybackOsc: one voice of an AudioStreamOsc, mixed by the
// engine's audio thread through the playback's virtual methods, each bound
// as the binder binds a method.
#include "binder.h"
#include "classes.h"
#include "contain.h"
#include "stream.h"
#include "values.h"

namespace osc::godot4 {
namespace {

using bind::Site;
using gdextension::report_error;
using voice::LivePlayback;

// One stereo frame of the engine's mixing buffer (AudioFrame): left, right,
// the core's StereoFrame.
struct AudioFrame {
    float left;
    float right;
};
static_assert(sizeof(AudioFrame) == sizeof(StereoFrame) && offsetof(AudioFrame, right) == offsetof(StereoFrame, y));

// A fresh voice from phase 0 whatever the position asked for (its
// argument, unread): the oscillator has no position to seek to, as
// AudioStreamGenerator has none.
void start(const Site& /*site*/, LivePlayback& playback) { playback.start(); }
void stop(const Site& /*site*/, LivePlayback& playback) { playback.stop(); }
bool is_playing(const Site& /*site*/, LivePlayback& playback) { return playback.is_playing(); }
double position(const Site& /*site*/, LivePlayback& playback) { return playback.position(); }

// On the audio thread: nothing here locks, allocates, prints or calls the
// engine.
std::int64_t mix(const Site& /*site*/, LivePlayback& playback, AudioFrame* buffer, double rate_scale,
                 std::int64_t count) {
    if (buffer == nullptr || count <= 0) return 0;
    return playback.mix(std::span(reinterpret_cast<StereoFrame*>(buffer), static_cast<std::size_t>(count)),
                        rate_scale);
}

ExtensionClass<5> playback_class;

void free_instance(void* /*class_userdata*/, GDExtensionClassInstancePtr instance) {
    // Only the library's own memory: the engine may free a playback after
    // the library is deinitialized.
    delete static_cast<LivePlayback*>(instance);
}

}  // namespace

GDExtensionObjectPtr new_playback(const std::shared_ptr<voice::LiveSettings>& settings, float mix_rate,
                                  std::optional<std::int64_t> seed) {
    if (!playback_class.registered()) return nullptr;
    const Constructed made =
        construct_object<LivePlayback>(playback_class.base(), playback_class.name(), settings, mix_rate, seed);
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
    constexpr SourcePosition here = OSC_HERE;
    playback_class.register_class("AudioStreamPlaybackOsc", "AudioStreamPlayback",
                                  ClassHooks{.free = &free_instance, .is_abstract = true},
                                  {
                                      bind::virtual_method<&start>({"AudioStreamPlaybackOsc::_start", here}),
                                      bind::virtual_method<&stop>({"AudioStreamPlaybackOsc::_stop", here}),
                                      bind::virtual_method<&is_playing>({"AudioStreamPlaybackOsc::_is_playing", here}),
                                      bind::virtual_method<&position>(
                                          {"AudioStreamPlaybackOsc::_get_playback_position", here}),
                                      bind::virtual_method<&mix>({"AudioStreamPlaybackOsc::_mix", here}),
                                  });
}

void unregister_playback_class() { playback_class.unregister_class(AfterUnregistering::KeepVirtualsFound); }

}  // namespace osc::godot4
