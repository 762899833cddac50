// The class references the editor's help shows (Search Help, or Ctrl-click
// on a class in a script), in the engine's class reference XML: one file a
// class beside this header, doc_classes/CLASS.xml, which the build embeds as
// it is (tools/embed_text.py) in the constant of the class's name.
#pragma once

namespace osc::godot4::doc_classes {

extern const char Osc[];
extern const char AudioStreamOsc[];
extern const char AudioStreamPlaybackOsc[];

}  // namespace osc::godot4::doc_classes
