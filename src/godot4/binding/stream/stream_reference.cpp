// The class references the editor's help shows for AudioStreamOsc and
// AudioStreamPlaybackOsc, in the engine's class reference XML.
#include "stream.h"

namespace osc::godot4 {
namespace {

// The raw string's xml delimiter lets quotes and parentheses stand unescaped. The XML declaration
// has to follow the opening parenthesis directly, because XML allows nothing before it, not even a
// line break. Class, member, setter and getter names repeat by hand what stream.cpp registers, and
// the compiler compares none of them, so a rename there needs the same edit here. For the bend
// factor's limit, a frequency of half the mix rate gives 0.5 - 0.25 = 0.25, exactly the default;
// 440 Hz at 44100 Hz gives about 0.495.
constexpr const char* stream_reference = R"xml(<?xml version="1.0" encoding="UTF-8" ?>
<class name="AudioStreamOsc" inherits="AudioStream">
	<brief_description>
		An audio stream that plays an Osc voice, mixed by the audio server with no script.
	</brief_description>
	<description>
		Give an [AudioStreamPlayer] (or [AudioStreamPlayer2D], [AudioStreamPlayer3D]) a new AudioStreamOsc as its stream and the player plays an oscillator: every playback is a fresh voice, from phase 0, mixed on the audio thread at the engine's mix rate, so no frame is late when the game is slow and the editor plays it too. Its frames are the bits a fresh [Osc] node makes with the same shape, [code]set_sample_rate(AudioServer.get_mix_rate())[/code] and [code]frames(frequency, n, bend_factor)[/code], block after block.
		[member shape], [member frequency] and [member bend_factor] may be changed at any time, from a script, the inspector or an animation track: every playback of this stream hears the change from its next block, and its phase carries on. The player's [member AudioStreamPlayer.pitch_scale] multiplies the frequency.
		The stream never ends: [method AudioStreamPlayer.stop] stops it. Playing from a position starts from phase 0 all the same.
	</description>
	<tutorials>
	</tutorials>
	<members>
		<member name="bend_factor" type="float" setter="set_bend_factor" getter="get_bend_factor" default="0.25">
			The bend of the wave and its pitch, as the [param bend_factor] of [method Osc.frames]: after each frame the phase steps by the frequency divided by the mix rate, doubled while the phase is below the bend factor and halved from there on. Below [code]0.5 - frequency / (2 * mix rate)[/code] the pitch is the frequency asked for, so the default, 0.25, keeps it for every frequency up to half the mix rate. Above 0.5 the pitch rises (about 1.6 times at 0.75, 2.6 times at 0.9), and above 1 triangle and sawtooth leave the range -1 to 1.
		</member>
		<member name="frequency" type="float" setter="set_frequency" getter="get_frequency" default="440.0">
			The frequency in Hz. The playback's rate scale (the player's [member AudioStreamPlayer.pitch_scale]) multiplies it, in double precision, before it is rounded to single precision once, as [method Osc.frames] rounds its argument. Zero and negative frequencies give what the oscillator gives them. A block whose frequency, times the rate scale, is NaN or infinite in single precision (a [member AudioStreamPlayer.pitch_scale] of [code]1e36[/code]) is silent and the phase stays where it was, so the sound comes back once the product is finite again; [method Osc.frames] would give NaN from there on.
		</member>
		<member name="shape" type="int" setter="set_shape" getter="get_shape" enum="Osc.Shape" default="0">
			The wave shape: 0 sine, 1 square, 2 triangle, 3 sawtooth (the constants [code]Osc.SHAPE_SINE[/code] to [code]Osc.SHAPE_SAWTOOTH[/code]). Any other number is refused with an error and the shape stays. The phase carries on when it changes.
		</member>
	</members>
</class>
)xml";

// There is no members block because register_playback_class binds no property or method, only
// virtuals. Two statements in the text lean on code in playback.cpp: "never on its own" on
// is_abstract being set with no create function, and the start at phase 0 on call_start ignoring
// the position it is given.
constexpr const char* playback_reference = R"xml(<?xml version="1.0" encoding="UTF-8" ?>
<class name="AudioStreamPlaybackOsc" inherits="AudioStreamPlayback">
	<brief_description>
		One playing voice of an [AudioStreamOsc].
	</brief_description>
	<description>
		Made by [method AudioStream.instantiate_playback] of an [AudioStreamOsc] (an [AudioStreamPlayer] makes one each time it plays), never on its own. It follows its stream's settings from block to block, and plays on even if the stream is freed. Each start begins a fresh voice at phase 0. [method AudioStreamPlayback.mix_audio] returns its next frames, as the audio server would mix them.
	</description>
	<tutorials>
	</tutorials>
</class>
)xml";

}  // namespace

// Not called by register_stream_classes, so whoever registers the classes runs this as a step of
// its own. It reads neither file's kept names, only the two constants above.
void register_stream_class_reference() {
    // An optional entry of the engine's function table, so it is tested before use, unlike the
    // class registration calls.
    const auto load = gdextension::api().editor_help_load_xml_from_utf8_chars;
    // Engines before 4.3 have no way to take them; the classes work the same.
    if (load == nullptr) return;
    // The loader gets no length, so the text must end in a null character, as a string literal
    // does.
    load(stream_reference);
    // A second call, since each text is a whole XML document with its own declaration and root
    // element; joined together they would not be well-formed.
    load(playback_reference);
}

}  // namespace osc::godot4
