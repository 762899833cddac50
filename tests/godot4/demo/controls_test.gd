extends "res://harness.gd"
# Drives the Godot 4 demo's controls by script (a shape button's "pressed", a
# slider's value, the "Play phrase" button) and checks that every block the
# demo pushes is exactly what an Osc node set the way the controls say makes.
#
# A second Osc node, the reference, gets the same calls the demo's node
# should get: the same shape, and for every pushed block frames() with the
# control's frequency and bend and the block's length. The two nodes start
# fresh and take the same steps, so the blocks must be equal frame for frame.
# After each change of a control, the first block must also differ from what
# the settings before the change would have made (a fresh node replays the
# history to tell), so a control that does nothing cannot pass.
#
# Runs inside a copy of demo-godot4 (with res://harness.gd):
# -s res://controls_test.gd. Ends by stopping the demo's player: one the
# engine still holds as it quits is reported as leaked.

# Blocks checked after each change before the next one.
const BLOCKS_PER_STAGE := 3
# How long a change may wait for its blocks before the demo counts as
# stalled; the mix takes a block every few milliseconds.
const STAGE_MSEC := 60000

var main: Node
var reference: Osc
var mix_rate := 0.0
# What the controls say the node should do now: shape, frequency, bend.
var want := {}
# What they said before the last change, until its first block is checked.
var stale := {}
# Every block pushed so far: its settings and its frame count.
var history: Array[Dictionary] = []
var blocks_in_stage := 0
var stage_name := "before any change"


func run():
	main = load("res://main.tscn").instantiate()
	main.start_with = "quiet"
	root.add_child(main)
	main.block_pushed.connect(_on_block_pushed)

	mix_rate = main.player.stream.mix_rate
	check_eq(mix_rate, AudioServer.get_mix_rate(), "the generator's mix_rate")
	reference = Osc.new()
	reference.set_sample_rate(mix_rate)
	# The demo starts with the sine shape and the sliders' own values.
	want = {"shape": "sine", "frequency": main.frequency_slider.value, "bend": main.bend_slider.value}
	check_eq(want["frequency"], 220.0, "the frequency slider's first value")
	check_eq(want["bend"], 0.5, "the bend slider's first value")

	# Quiet until a control is touched.
	for i in 5:
		await process_frame
	check(history.is_empty(), "the demo pushed %d blocks before any control was touched" % history.size())

	var stages := {
		"square": _press.bind("square"),
		"frequency 330": _slide.bind("frequency", 330.0, main.frequency_slider, main.frequency_label,
				"330 Hz"),
		"bend 0.75": _slide.bind("bend", 0.75, main.bend_slider, main.bend_label, "0.75"),
		"triangle": _press.bind("triangle"),
		"sawtooth": _press.bind("sawtooth"),
		"sine": _press.bind("sine"),
		"the phrase": _play_phrase,
	}
	for name in stages:
		if failures > 0 or not await _stage(name, stages[name]):
			break
	print("controls: %d blocks checked" % history.size())
	reference.free()
	check(await main.stop_player(), "the engine still holds the demo's playback %d ms after it stopped" % main.STOP_WAIT_MSEC)


# One change of a control, then its blocks. False if they did not come.
func _stage(name: String, change: Callable) -> bool:
	stage_name = name
	stale = want.duplicate()
	blocks_in_stage = 0
	# The change sets `want` first: the demo pushes a block at once, from
	# inside the control's signal.
	change.call()
	var deadline := Time.get_ticks_msec() + STAGE_MSEC
	while blocks_in_stage < BLOCKS_PER_STAGE and Time.get_ticks_msec() < deadline:
		await process_frame
	return check(blocks_in_stage >= BLOCKS_PER_STAGE, "%s: only %d blocks pushed in %d ms" % [
			name, blocks_in_stage, STAGE_MSEC])


func _press(shape: String) -> void:
	want["shape"] = shape
	var button: Button = main.shape_buttons[shape]
	button.pressed.emit()
	check(button.button_pressed, "the %s button shows as pressed" % shape)


func _slide(setting: String, value: float, slider: HSlider, label: Label, text: String) -> void:
	want[setting] = value
	slider.value = value
	check(is_equal_approx(slider.value, value), "the %s slider holds %s" % [setting, slider.value])
	check_eq(label.text, text, "the %s label" % setting)


func _play_phrase() -> void:
	var first: Dictionary = main.phrase[0]
	want = {"shape": first["shape"], "frequency": first["frequency"], "bend": first["bend"]}
	main.phrase_button.pressed.emit()
	check(main.shape_buttons[first["shape"]].button_pressed, "the phrase's first shape shows as pressed")
	check_eq(main.bend_slider.value, first["bend"], "the bend slider in the phrase's first step")
	# The phrase's first step is long enough to hold every block checked here.
	check(first["frames"] > 3 * 8192, "the phrase's first step lasts %d frames" % first["frames"])


func _on_block_pushed(block: PackedVector2Array) -> void:
	var count := block.size()
	check(count > 0, "%s: the demo pushed an empty block" % stage_name)
	check_same_blocks(block, _frames(reference, want, count), "%s, block %d, from a node set to %s" % [
			stage_name, blocks_in_stage, want])
	if not stale.is_empty():
		var node := Osc.new()
		node.set_sample_rate(mix_rate)
		for step in history:
			_frames(node, step, step["count"])
		check(block != _frames(node, stale, count),
				"%s: the first block after the change is what the settings before it make (%s)" % [
				stage_name, stale])
		node.free()
		stale = {}
	history.append(want.merged({"count": count}))
	blocks_in_stage += 1


# The next `count` frames of `node` with the settings of `step`; the shape
# methods are named after the shapes.
func _frames(node: Osc, step: Dictionary, count: int) -> PackedVector2Array:
	node.call(step["shape"])
	return node.frames(step["frequency"], count, step["bend"])
