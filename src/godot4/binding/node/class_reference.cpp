// The class reference the editor's help shows for Osc (Search Help, or
// Ctrl-click on the class in a script), in the engine's class reference XML.
#include "osc_node.h"

namespace osc::godot4 {
namespace {

// Holds the help text for Osc as one XML document and passes it to the engine's help loader. The
// text is a compile-time constant with static storage, so its pointer stays good for as long as
// the library is loaded and no buffer has to be built or freed. register_class_reference looks the
// loader up in the extension interface and hands it the whole document in a single call. Nothing
// here is generated from the registration code: the names, defaults and constant numbers are
// written out a second time, so a change to a bound method or property has to be made here by hand
// as well.
constexpr const char* class_reference = R"xml(<?xml version="1.0" encoding="UTF-8" ?>
<class name="Osc" inherits="Node">
	<brief_description>
		A single-voice audio oscillator: four wave shapes and a bent phase, made natively.
	</brief_description>
	<description>
		Osc makes blocks of stereo audio frames for an [AudioStreamGeneratorPlayback]. Pick a [member shape] (or call [method sine], [method square], [method triangle] or [method sawtooth]; sine at first), set the [member sample_rate] the frames are played at (48000 at first), and ask for frames with [method frames]. The phase starts at 0 and carries on from block to block; changing the shape or the rate keeps it, so the sound goes on without a restart.
		The shape and the sample rate are properties: the inspector shows them, a scene stores them (a default is not written) and [method Node.duplicate] copies them. The phase is the running voice and is not stored: a duplicate, or a node loaded from a scene, starts at phase 0.
		After each frame the phase steps by the frequency divided by the sample rate, doubled while the phase is below the bend factor and halved from there on, and it is never wrapped back into one cycle: the bend factor bends the wave and its pitch. Below about 0.5 the pitch is the frequency asked for; above it the pitch rises (about 1.6 times at 0.75, 2.6 times at 0.9), and above 1 the wave leaves the range -1 to 1.
		Every sample is single-precision arithmetic done one step at a time, so a block holds the same values on every machine. A node may be called from any thread; calls on one node take turns. Each node prints [code]DAS IST TARVELON.[/code] once, when it first becomes ready; a release export holds its standard output back, the banner with it, until the game exits, unless [member ProjectSettings.application/run/flush_stdout_on_print] is on.
	</description>
	<tutorials>
	</tutorials>
	<methods>
		<method name="frames">
			<return type="PackedVector2Array" />
			<param index="0" name="frequency" type="float" />
			<param index="1" name="duration" type="int" />
			<param index="2" name="bend_factor" type="float" />
			<description>
				Returns the next [param duration] frames at [param frequency] Hz, left and right equal, ready for [method AudioStreamGeneratorPlayback.push_buffer], and advances the phase by as many steps, bent by [param bend_factor]. A [param duration] of 0 or less gives an empty array. One block holds at most 16777216 frames: a larger [param duration] is refused with an error, an empty array comes back and the phase stays where it was. Render longer sounds in several blocks: the phase carries on. A frequency or sample rate that makes the step infinite or NaN leaves the phase NaN for the life of the node, as it always has ([AudioStreamOsc] plays silence instead and recovers). Calls that arrive while the node is being freed are refused with an error and return an empty array.
				Give [param duration] as an [int]. In a typed call GDScript converts a float literal itself, as it compiles the script: on x86-64 one beyond the range of [int], such as [code]1e30[/code] or [constant @GDScript.INF], becomes the smallest [int], so the block is empty and no error is reported.
			</description>
		</method>
		<method name="sawtooth">
			<return type="void" />
			<description>
				Switches to the sawtooth, rising from -1 to 1 over each cycle: [member shape] becomes [constant SHAPE_SAWTOOTH]. The phase carries on.
			</description>
		</method>
		<method name="set_sample_rate">
			<return type="void" />
			<param index="0" name="sample_rate" type="float" />
			<description>
				Sets [member sample_rate], the samples per second the frames are played at: set it to the generator's [member AudioStreamGenerator.mix_rate], or every pitch is off by their ratio. The phase carries on.
			</description>
		</method>
		<method name="sine">
			<return type="void" />
			<description>
				Switches to the sine, the shape a new node starts with: [member shape] becomes [constant SHAPE_SINE]. The phase carries on.
			</description>
		</method>
		<method name="square">
			<return type="void" />
			<description>
				Switches to the square, -1 for the first half of each cycle and 1 for the second: [member shape] becomes [constant SHAPE_SQUARE]. The phase carries on.
			</description>
		</method>
		<method name="triangle">
			<return type="void" />
			<description>
				Switches to the triangle, rising from -1 to 1 over the first half of each cycle and falling back over the second: [member shape] becomes [constant SHAPE_TRIANGLE]. The phase carries on.
			</description>
		</method>
	</methods>
	<members>
		<member name="sample_rate" type="float" setter="set_sample_rate" getter="get_sample_rate" default="48000.0">
			The samples per second the frames are played at: set it to the generator's [member AudioStreamGenerator.mix_rate], or every pitch is off by their ratio. The inspector takes whole Hz from 1 up; a script may set any float, which is kept in single precision as [method set_sample_rate] keeps it (zero, negative, infinite and NaN rates included). Changing it keeps the phase.
		</member>
		<member name="shape" type="int" setter="set_shape" getter="get_shape" enum="Osc.Shape" default="0">
			The wave shape. [method sine], [method square], [method triangle] and [method sawtooth] set it too. A number that is none of the [enum Shape] constants is refused with an error, and the shape stays as it was. Changing it keeps the phase.
		</member>
	</members>
	<constants>
		<constant name="SHAPE_SINE" value="0" enum="Shape">
			The sine, the shape a new node starts with.
		</constant>
		<constant name="SHAPE_SQUARE" value="1" enum="Shape">
			The square: -1 for the first half of each cycle, 1 for the second.
		</constant>
		<constant name="SHAPE_TRIANGLE" value="2" enum="Shape">
			The triangle: rising from -1 to 1 over the first half of each cycle, falling back over the second.
		</constant>
		<constant name="SHAPE_SAWTOOTH" value="3" enum="Shape">
			The sawtooth: rising from -1 to 1 over each cycle.
		</constant>
	</constants>
</class>
)xml";

}  // namespace

// Has no result and reports nothing: when the loader is absent the function simply returns, and
// the caller cannot tell that the help was left out. It does not test whether it runs in the
// editor, and it registers no class or method itself, so leaving the call out costs only the help
// pages.
void register_class_reference() {
    // The loader is an optional entry of the interface table, unlike the classdb functions that
    // osc_node.cpp calls without a test. The table must already be filled when this runs: an entry
    // not yet looked up would be null too, and would pass for an engine without the function. The
    // loader takes no length, so it reads up to the terminating zero of the literal, and a zero
    // byte inside the text would cut the document short.
    const auto load = gdextension::api().editor_help_load_xml_from_utf8_chars;
    // Engines before 4.3 have no way to take it; the class works the same.
    if (load != nullptr) load(class_reference);
}

}  // namespace osc::godot4
