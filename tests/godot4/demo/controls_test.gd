extends "res://harness.gd"
# Drives the Godot 4 demo's controls by script (a shape button's "pressed", a
# slider's value, the step rule's switch, the "Play phrase" button) and
# checks what they do to the demo's AudioStreamOsc and its two players.
#
# The demo's stream starts in the cycle mode, the sound of a new stream,
# its switch off; the switch turns the step rule on and off.
#
# Live: each change of a control sets the stream's property, the controls
# show it, and the player plays the stream on with the same playback (the
# phase carries on: no restart) while the audio thread mixes it and the demo
# runs nothing per frame. What the stream then plays is read back from a
# fresh playback of it with mix_audio: bit for bit what a fresh Osc node set
# the same way makes, and not what the settings before the change make, so
# a control that does nothing cannot pass.
#
# The phrase, in the step rule: played whole, every frame the demo pushes is
# what one reference Osc node in the step rule makes when it is set step by
# step as the phrase says, each step exactly 0.6 s of frames, whatever
# pieces the demo cut; the live player is silent meanwhile. Played again, it starts from phase 0, and a
# control stops it and plays live.
#
# Runs inside a copy of demo-godot4 (with res://harness.gd):
# -s res://controls_test.gd. Ends by stopping the demo's players: a playback
# the engine still holds as it quits is reported as leaked.

const SHAPES := ["sine", "square", "triangle", "sawtooth"]
const PHRASE_BENDS := [0.25, 0.5, 0.75, 0.9]
# The blocks read back from a fresh playback after each change: sizes of
# the engine's own blocks and others.
const READ_BACK := [512, 1, 300, 1024]
# How long anything the demo or the mix should do may take before the test
# counts it as stalled; the mix takes a block every few milliseconds, the
# phrase 9.6 s.
const WAIT_MSEC := 60000

var main: Node
var stream: AudioStreamOsc
var mix_rate := 0.0
# The live player's playback, from its first start on.
var live_playback: AudioStreamPlayback = null
# The blocks the demo pushed since the phrase last started.
var pushed: Array[PackedVector2Array] = []


func run():
	main = load("res://main.tscn").instantiate()
	main.start_with = "quiet"
	root.add_child(main)
	main.block_pushed.connect(func(block: PackedVector2Array) -> void: pushed.append(block))
	mix_rate = AudioServer.get_mix_rate()
	check(main.player.stream is AudioStreamOsc, "the player's stream is an AudioStreamOsc")
	stream = main.player.stream
	check_eq(main.phrase_player.stream.mix_rate, mix_rate, "the phrase's generator mixes at the engine's rate")

	# The scene's stream and the controls agree, and nothing plays yet. The
	# stream plays what a new one plays: the cycle mode.
	check_eq(_settings(), {"shape": 0, "frequency": 220.0, "bend_factor": 0.5, "mode": Osc.MODE_CYCLE},
			"the stream as main.tscn sets it")
	check_eq(stream.mode, AudioStreamOsc.new().mode, "the demo's stream is in the mode of a new stream")
	check(main.step_rule_button.is_visible_in_tree() and not main.step_rule_button.disabled,
			"the step rule's switch is shown and can be flipped")
	check(main.step_rule_button.text.begins_with("Step rule"), "the step rule's switch says what it is: %s" % main.step_rule_button.text)
	_check_controls_show(_settings(), "before any change")
	for i in 5:
		await process_frame
	check(not main.player.playing and not main.phrase_player.playing and pushed.is_empty(),
			"the demo plays nothing before a control is touched")

	var stages := [
		["square", _press.bind("square"), {"shape": 1}],
		["frequency 330", _slide.bind(main.frequency_slider, 330.0), {"frequency": 330.0}],
		["bend 0.75", _slide.bind(main.bend_slider, 0.75), {"bend_factor": 0.75}],
		["step rule on", _flip.bind(true), {"mode": Osc.MODE_STEP}],
		["triangle", _press.bind("triangle"), {"shape": 2}],
		["sawtooth", _press.bind("sawtooth"), {"shape": 3}],
		["frequency 55", _slide.bind(main.frequency_slider, 55.0), {"frequency": 55.0}],
		["sine", _press.bind("sine"), {"shape": 0}],
	]
	for stage in stages:
		if failures > 0 or not await _live_stage(stage[0], stage[1], stage[2]):
			break
	if failures == 0:
		await _whole_phrase()
	if failures == 0:
		await _phrase_again_then_a_control()
	if failures == 0:
		# Back to the cycle mode, from the live play the control started.
		live_playback = main.player.get_stream_playback()
		pushed.clear()
		await _live_stage("step rule off", _flip.bind(false), {"mode": Osc.MODE_CYCLE})
	# stop_player waits for the demo's references to be the last ones.
	live_playback = null
	check(await main.stop_player(), "the engine still holds a playback of the demo's %d ms after it stopped" % main.STOP_WAIT_MSEC)
	check(not main.player.playing and not main.phrase_player.playing, "both players stopped")


func _settings() -> Dictionary:
	return {"shape": stream.shape, "frequency": stream.frequency, "bend_factor": stream.bend_factor,
			"mode": stream.mode}


func _press(shape: String) -> void:
	main.shape_buttons[shape].pressed.emit()


# Flips the switch as a click does: toggled follows.
func _flip(on: bool) -> void:
	main.step_rule_button.button_pressed = on


func _slide(slider: HSlider, value: float) -> void:
	slider.value = value


func _check_controls_show(settings: Dictionary, what: String) -> void:
	for i in SHAPES.size():
		check_eq(main.shape_buttons[SHAPES[i]].button_pressed, i == settings["shape"],
				"%s: the %s button shows as pressed" % [what, SHAPES[i]])
	check_eq(main.frequency_slider.value, settings["frequency"], "%s: the frequency slider" % what)
	check_eq(main.bend_slider.value, settings["bend_factor"], "%s: the bend slider" % what)
	check_eq(main.frequency_label.text, "%d Hz" % roundi(settings["frequency"]), "%s: the frequency label" % what)
	check_eq(main.bend_label.text, "%.2f" % settings["bend_factor"], "%s: the bend label" % what)
	check_eq(main.step_rule_button.button_pressed, settings["mode"] == Osc.MODE_STEP,
			"%s: the step rule's switch" % what)
	check_eq(main.hint_label.text, main.BEND_HINTS[settings["mode"]], "%s: the hint" % what)


# One change of a control: the stream takes it, the player plays on, and
# the stream's frames are the node's. False if the mix did not go on.
func _live_stage(name: String, change: Callable, changed: Dictionary) -> bool:
	var before := _settings()
	var want := before.merged(changed, true)
	change.call()
	check_eq(_settings(), want, "%s: the stream's settings" % name)
	_check_controls_show(want, name)
	check(main.player.playing, "%s: the player plays the stream" % name)
	check(not main.phrase_player.playing, "%s: the phrase's player is silent" % name)
	check(not main.is_processing(), "%s: live play runs nothing per frame" % name)
	check(pushed.is_empty(), "%s: the demo pushed frames while playing live" % name)
	var now: AudioStreamPlayback = main.player.get_stream_playback()
	check(now is AudioStreamPlaybackOsc, "%s: the player's playback is an AudioStreamPlaybackOsc" % name)
	if live_playback == null:
		live_playback = now
	check(now == live_playback, "%s: the player plays on with the playback it started with" % name)

	_check_stream_plays(name, want, before)

	# The audio thread mixes the player's playback: its position moves on.
	var from := live_playback.get_playback_position()
	var deadline := Time.get_ticks_msec() + WAIT_MSEC
	while live_playback.get_playback_position() <= from and Time.get_ticks_msec() < deadline:
		await process_frame
	return check(live_playback.get_playback_position() > from,
			"%s: the player's playback stayed at %.4f s for %d ms" % [name, from, WAIT_MSEC])


# A fresh playback of the stream makes, block after block, a fresh node's
# frames with the settings `want`, and not those of `before`.
func _check_stream_plays(name: String, want: Dictionary, before: Dictionary) -> void:
	var playback: AudioStreamPlayback = stream.instantiate_playback()
	playback.start()
	var node := _node(want)
	var stale := _node(before)
	var first := true
	for count in READ_BACK:
		var block := playback.mix_audio(1.0, count)
		check_same_blocks(block, node.frames(want["frequency"], count, want["bend_factor"]),
				"%s: %d frames of the stream, from a node set to %s" % [name, count, want])
		var old := stale.frames(before["frequency"], count, before["bend_factor"])
		if first:
			check(block != old, "%s: the stream makes what the settings before the change make (%s)" % [name, before])
			first = false
	node.free()
	stale.free()


# A fresh node at the engine's mix rate with the shape and mode of SETTINGS.
func _node(settings: Dictionary) -> Osc:
	var node := Osc.new()
	node.set_sample_rate(mix_rate)
	node.call(SHAPES[settings["shape"]])
	node.mode = settings["mode"]
	return node


# "Play phrase" from live play: the live player stops, the phrase plays to
# its end, every frame exactly the reference's.
func _whole_phrase() -> void:
	var step_frames := roundi(0.6 * mix_rate)
	var steps: Array[Dictionary] = []
	for shape in SHAPES:
		for bend in PHRASE_BENDS:
			steps.append({"shape": shape, "frequency": 220.0, "bend": bend, "frames": step_frames})
	check_eq(main.phrase, steps, "the phrase's steps")

	var finished := [false]
	main.phrase_finished.connect(func() -> void: finished[0] = true, CONNECT_ONE_SHOT)
	pushed.clear()
	main.phrase_button.pressed.emit()
	check_eq(_settings(), {"shape": 0, "frequency": 220.0, "bend_factor": 0.25, "mode": Osc.MODE_STEP},
			"the stream in the phrase's first step")
	_check_controls_show(_settings(), "the phrase's first step")
	check(not main.player.playing, "the live player stops for the phrase")
	check(main.phrase_player.playing, "the phrase's player plays")
	var deadline := Time.get_ticks_msec() + WAIT_MSEC
	while not finished[0] and Time.get_ticks_msec() < deadline:
		await process_frame
	if not check(finished[0], "the phrase did not end in %d ms" % WAIT_MSEC):
		return

	var all := PackedVector2Array()
	for block in pushed:
		all.append_array(block)
	check_eq(all.size(), steps.size() * step_frames, "the frames the phrase pushed")
	check_eq(main.frames_pushed, all.size(), "the demo's count of the phrase's frames")
	check(pushed.size() > steps.size(), "the phrase came in %d pieces, no more than its %d steps" % [pushed.size(), steps.size()])
	# One node for the whole phrase: the phase carries on from step to step.
	# A new node plays the step rule, as the Godot 3 demo's does.
	var reference := Osc.new()
	reference.set_sample_rate(mix_rate)
	check_eq(reference.mode, Osc.MODE_STEP, "a new node's mode")
	for i in steps.size():
		var step := steps[i]
		reference.call(step["shape"])
		check_same_blocks(all.slice(i * step_frames, (i + 1) * step_frames),
				reference.frames(step["frequency"], step_frames, step["bend"]),
				"the phrase's step %d (%s, bend %s)" % [i + 1, step["shape"], step["bend"]])
	reference.free()
	check_eq(_settings(), {"shape": 3, "frequency": 220.0, "bend_factor": 0.9, "mode": Osc.MODE_STEP},
			"the stream after the phrase: its last step")
	check(not main.is_processing(), "the demo runs nothing per frame once the phrase is done")


# The phrase again: it starts from phase 0; a control stops it, and live
# play takes over.
func _phrase_again_then_a_control() -> void:
	pushed.clear()
	main.phrase_button.pressed.emit()
	var deadline := Time.get_ticks_msec() + WAIT_MSEC
	while pushed.size() < 3 and Time.get_ticks_msec() < deadline:
		await process_frame
	if not check(pushed.size() >= 3, "the phrase played again pushed %d blocks" % pushed.size()):
		return
	var start := PackedVector2Array()
	for block in pushed:
		start.append_array(block)
	var fresh := _node({"shape": 0, "mode": Osc.MODE_STEP})
	check_same_blocks(start, fresh.frames(220.0, start.size(), 0.25), "the phrase played again, from phase 0")
	fresh.free()

	_press("square")
	var count := pushed.size()
	check(not main.phrase_player.playing, "a control stops the phrase's player")
	check(main.player.playing, "a control during the phrase plays live")
	check_eq(_settings(), {"shape": 1, "frequency": 220.0, "bend_factor": 0.25, "mode": Osc.MODE_STEP},
			"a shape pressed in the phrase's first step: the stream")
	_check_controls_show(_settings(), "a shape pressed during the phrase")
	for i in 5:
		await process_frame
	check_eq(pushed.size(), count, "blocks pushed after a control stopped the phrase")
	check(not main.is_processing(), "live play after the phrase runs nothing per frame")
