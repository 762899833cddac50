extends "res://harness.gd"
# Drives the demo's controls by script (a shape button's "pressed", a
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
# Runs inside a copy of the demo project (with res://harness.gd):
# -s res://controls_test.gd. run() waits until the last stage is done.

const SHAPES = ["sine", "square", "triangle", "sawtooth"]
# Blocks checked after each change before the next one.
const BLOCKS_PER_STAGE = 3
# How long a change may wait for its blocks before the demo counts as
# stalled; the mix takes a block every few milliseconds.
const STAGE_MSEC = 60000

signal stopped

var main
var osc_script
var reference
var mix_rate := 0.0
# What the controls say the node should do now.
var want := {}
# Every block pushed so far, as [shape, frequency, count, bend].
var history := []
var stage := -1
var stages := []
var blocks_in_stage := 0
var stale_checked := true
var stale := {}
var done := false
var idle_frames := 0
var stage_started_msec := 0


func run():
	osc_script = load("res://addons/osc/osc.gdns")
	main = load("res://main.tscn").instance()
	main.start_with = "quiet"
	root.add_child(main)
	main.connect("block_pushed", self, "_on_block_pushed")

	mix_rate = main.player.stream.mix_rate
	check(mix_rate == AudioServer.get_mix_rate(),
		"the generator's mix_rate %s is the engine's %s" % [mix_rate, AudioServer.get_mix_rate()])
	reference = osc_script.new()
	reference.set_sample_rate(mix_rate)
	# The demo starts with the sine shape and the sliders' own values.
	want = {
		"shape": "sine",
		"frequency": main.frequency_slider.value,
		"bend": main.bend_slider.value,
	}
	check(want["frequency"] == 220.0, "the frequency slider starts at 220, not %s" % want["frequency"])
	check(want["bend"] == 0.5, "the bend slider starts at 0.5, not %s" % want["bend"])

	stages = [
		funcref(self, "_press_square"),
		funcref(self, "_slide_frequency"),
		funcref(self, "_slide_bend"),
		funcref(self, "_press_triangle"),
		funcref(self, "_press_sawtooth"),
		funcref(self, "_press_sine"),
		funcref(self, "_play_phrase"),
	]
	yield(self, "stopped")
	print("controls: %d blocks checked" % history.size())


func _idle(_delta: float) -> bool:
	if done:
		return false
	idle_frames += 1
	if stage == -1:
		# Quiet until a control is touched.
		if idle_frames < 5:
			return false
		check(history.empty(), "the demo pushed %d blocks before any control was touched" % history.size())
		_next_stage()
	elif blocks_in_stage >= BLOCKS_PER_STAGE:
		_next_stage()
	elif OS.get_ticks_msec() - stage_started_msec > STAGE_MSEC:
		fail("stage %d: only %d blocks pushed in %d ms" % [stage, blocks_in_stage, STAGE_MSEC])
		_stop()
	return false


func _next_stage() -> void:
	stage += 1
	if stage >= stages.size() or failures > 0:
		_stop()
		return
	blocks_in_stage = 0
	idle_frames = 0
	stage_started_msec = OS.get_ticks_msec()
	stale = want.duplicate()
	stale_checked = false
	stages[stage].call_func()


# Each change sets `want` first: the demo pushes a block at once, from inside
# the signal.
func _press(shape: String) -> void:
	want["shape"] = shape
	main.shape_buttons[shape].emit_signal("pressed")
	check(main.shape_buttons[shape].pressed, "the %s button shows as pressed" % shape)


func _press_square() -> void:
	_press("square")


func _press_triangle() -> void:
	_press("triangle")


func _press_sawtooth() -> void:
	_press("sawtooth")


func _press_sine() -> void:
	_press("sine")


func _slide_frequency() -> void:
	want["frequency"] = 330.0
	main.frequency_slider.value = 330.0
	check(main.frequency_slider.value == 330.0, "the frequency slider holds %s" % main.frequency_slider.value)
	check(main.frequency_label.text == "330 Hz", "the frequency label says %s" % main.frequency_label.text)


func _slide_bend() -> void:
	want["bend"] = 0.75
	main.bend_slider.value = 0.75
	check(abs(main.bend_slider.value - 0.75) < 1e-9, "the bend slider holds %s" % main.bend_slider.value)
	check(main.bend_label.text == "0.75", "the bend label says %s" % main.bend_label.text)


func _play_phrase() -> void:
	var first: Dictionary = main.phrase[0]
	want = {"shape": first["shape"], "frequency": first["frequency"], "bend": first["bend"]}
	main.phrase_button.emit_signal("pressed")
	check(main.shape_buttons[first["shape"]].pressed, "the phrase's first shape shows as pressed")
	check(main.bend_slider.value == first["bend"], "the bend slider shows the phrase's first bend")
	# The phrase's first step is long enough to hold every block checked here.
	check(first["frames"] > 3 * 8192, "the phrase's first step lasts %d frames" % first["frames"])


func _on_block_pushed(block: PoolVector2Array) -> void:
	if done:
		return
	var count := block.size()
	check(count > 0, "the demo pushed an empty block")
	_set_shape(reference, want["shape"])
	var expected: PoolVector2Array = reference.frames(want["frequency"], count, want["bend"])
	var mismatch := _first_difference(block, expected)
	if mismatch >= 0:
		fail("stage %d, block %d: frame %d is %s, a node set to %s makes %s" % [
			stage, blocks_in_stage, mismatch, block[mismatch], want, expected[mismatch]])
	if not stale_checked:
		stale_checked = true
		var before := _replay(stale, count)
		if _first_difference(block, before) < 0:
			fail("stage %d: the first block after the change is what the settings before it make (%s)" % [stage, stale])
	history.append([want["shape"], want["frequency"], count, want["bend"]])
	blocks_in_stage += 1


# What a fresh node that took every pushed block so far makes next with the
# given settings.
func _replay(settings: Dictionary, count: int) -> PoolVector2Array:
	var node = osc_script.new()
	node.set_sample_rate(mix_rate)
	for step in history:
		_set_shape(node, step[0])
		node.frames(step[1], step[2], step[3])
	_set_shape(node, settings["shape"])
	var block: PoolVector2Array = node.frames(settings["frequency"], count, settings["bend"])
	node.free()
	return block


func _set_shape(node, shape: String) -> void:
	match shape:
		"sine":
			node.sine()
		"square":
			node.square()
		"triangle":
			node.triangle()
		"sawtooth":
			node.sawtooth()


# The index of the first frame where the blocks differ, -1 if they are equal.
func _first_difference(a: PoolVector2Array, b: PoolVector2Array) -> int:
	if a.size() != b.size():
		return 0
	for i in a.size():
		if a[i] != b[i]:
			return i
	return -1


func _stop() -> void:
	done = true
	check(stage >= stages.size(), "stopped at stage %d of %d" % [stage, stages.size()])
	reference.free()
	emit_signal("stopped")
