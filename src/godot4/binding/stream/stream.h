// AudioStreamOsc and AudioStreamPlaybackOsc: an AudioStream resource whose
// playbacks the engine's audio thread mixes, each a fresh Osc voice, with
// no script and no node.
//
// The stream's settings and a playback's mixing are the engine-free part,
// in mix.h; here is what ties them to the engine's classes.
#pragma once

#include <memory>

#include "calls.h"
#include "instances.h"
#include "voice.h"
#include "virtuals.h"

namespace osc::godot4 {

// The storage of one AudioStreamOsc.
struct StreamInstance {
    std::shared_ptr<StreamSettings> settings = std::make_shared<StreamSettings>();
};

// Registers both classes, their methods and properties; false, after
// saying why, when the engine lacks what they take.
bool register_stream_classes();
// Takes both away again and lets go of the names they kept. Playbacks the
// engine frees later need nothing of what goes here.
void unregister_stream_classes();
// Loads both class references into the editor's help, where the engine can.
void register_stream_class_reference();

// For stream.cpp: the playback class's registration, and a new playback
// for `settings` as the engine's Ref<AudioStreamPlayback> wants it (null
// after an error line when the engine would not make one).
void register_playback_class();
void unregister_playback_class();
GDExtensionObjectPtr new_playback(const std::shared_ptr<StreamSettings>& settings, float mix_rate);

}  // namespace osc::godot4
