// AudioStreamOsc and AudioStreamPlaybackOsc: an AudioStream resource whose
// playbacks the engine's audio thread mixes, each a fresh voice
// (src/voice), with no script and no node.
//
// The stream's settings are the voice's table (settings.h): each row is a
// property of the stream, in its group, with its setter and getter. A
// playback is a LivePlayback of the stream's settings: here is only what
// ties both to the engine's classes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "calls.h"
#include "instances.h"
#include "live.h"

namespace osc::godot4 {

// The storage of one AudioStreamOsc: its settings, and the seeds of the
// playbacks it makes.
struct StreamInstance {
    std::shared_ptr<voice::LiveSettings> settings = std::make_shared<voice::LiveSettings>();
    voice::PlaybackSeeds seeds;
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
// for `settings` (its noise from `seed` where there is one) as the
// engine's Ref<AudioStreamPlayback> wants it (null after an error line when
// the engine would not make one).
void register_playback_class();
void unregister_playback_class();
GDExtensionObjectPtr new_playback(const std::shared_ptr<voice::LiveSettings>& settings, float mix_rate,
                                  std::optional<std::int64_t> seed);

}  // namespace osc::godot4
