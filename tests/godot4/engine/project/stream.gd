extends "res://harness.gd"
# AudioStreamOsc in the engine: the class and its properties as ClassDB and
# the inspector see them; its playbacks' blocks, read back through
# mix_audio, bit for bit those of a fresh Osc node given the same settings,
# whatever the block sizes, the pitch scale and (in the step rule) the
# changes between blocks, which the cycle mode reaches smoothly, a tween of
# the frequency captured on the master bus with no step in its pitch;
# a new playback and a restart begin at phase 0; what the audio server
# itself mixes for a player, captured on the master bus, is the node's
# frames at frequency x pitch_scale from the first frame; a refused shape;
# the stream saved to .tres and in a .tscn on an AudioStreamPlayer, and
# loaded.

const SHAPES = ["sine", "square", "triangle", "sawtooth", "noise"]
const TRES = "user://osc_stream.tres"
const TSCN = "user://osc_stream_player.tscn"

var mix_rate = 0.0


func run():
	mix_rate = AudioServer.get_mix_rate()
	the_classes()
	the_properties()
	blocks_are_the_nodes()
	the_nodes_changes_between_calls()
	settings_change_between_blocks()
	a_new_playback_starts_at_phase_0()
	await the_servers_own_mix()
	await a_new_stream_plays_a_centred_sine()
	await a_tween_of_the_frequency_glides()
	a_copy_keeps_the_mode()
	a_frequency_beyond_a_float()
	await a_pitch_beyond_a_float_and_back()
	a_refused_shape()
	await saved_and_loaded()


func the_classes():
	check(ClassDB.class_exists("AudioStreamOsc"), "AudioStreamOsc is a class")
	check(ClassDB.is_parent_class("AudioStreamOsc", "AudioStream"), "AudioStreamOsc is an AudioStream")
	check(ClassDB.can_instantiate("AudioStreamOsc"), "AudioStreamOsc can be made")
	check(ClassDB.is_parent_class("AudioStreamPlaybackOsc", "AudioStreamPlayback"),
			"AudioStreamPlaybackOsc is an AudioStreamPlayback")
	check(not ClassDB.can_instantiate("AudioStreamPlaybackOsc"),
			"AudioStreamPlaybackOsc is made only by its stream")
	var stream = AudioStreamOsc.new()
	check(stream is AudioStream and stream is Resource, "a new AudioStreamOsc is an AudioStream resource")
	check_eq(stream.get_length(), 0.0, "the stream never ends (length 0)")
	var playback = stream.instantiate_playback()
	check(playback is AudioStreamPlaybackOsc, "its playback is an AudioStreamPlaybackOsc")
	check_eq(playback.get_class(), "AudioStreamPlaybackOsc", "the playback's class")


func the_properties():
	var wanted = {
		"shape": {"type": TYPE_INT, "hint": PROPERTY_HINT_ENUM, "hint_string": "Sine,Square,Triangle,Sawtooth,Noise",
				"class_name": &"Osc.Shape", "usage": PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM},
		"frequency": {"type": TYPE_FLOAT, "hint": PROPERTY_HINT_RANGE,
				"hint_string": "20,20000,0.1,or_greater,or_less,exp,suffix:Hz", "class_name": &"",
				"usage": PROPERTY_USAGE_DEFAULT},
		"bend_factor": {"type": TYPE_FLOAT, "hint": PROPERTY_HINT_RANGE,
				"hint_string": "0,1,0.001,or_greater,or_less", "class_name": &"", "usage": PROPERTY_USAGE_DEFAULT},
		"mode": {"type": TYPE_INT, "hint": PROPERTY_HINT_ENUM, "hint_string": "Step (the 1.x sound),Cycle (plain shapes)",
				"class_name": &"Osc.Mode", "usage": PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM},
	}
	var found = {}
	for p in ClassDB.class_get_property_list("AudioStreamOsc", true):
		if p.name in wanted:
			found[p.name] = {"type": p.type, "hint": p.hint, "hint_string": p.hint_string,
					"class_name": p.class_name, "usage": p.usage}
	check_eq(found, wanted, "the four properties as the inspector sees them")
	var stream = AudioStreamOsc.new()
	check_eq([stream.shape, stream.frequency, stream.bend_factor, stream.mode], [0, 440.0, 0.5, Osc.MODE_CYCLE],
			"a new stream's settings: a plain sine in the cycle mode")
	check_eq([ClassDB.class_get_property_default_value("AudioStreamOsc", "shape"),
			ClassDB.class_get_property_default_value("AudioStreamOsc", "frequency"),
			ClassDB.class_get_property_default_value("AudioStreamOsc", "bend_factor"),
			ClassDB.class_get_property_default_value("AudioStreamOsc", "mode")], [0, 440.0, 0.5, Osc.MODE_CYCLE],
			"the defaults the editor reverts to")
	for method in ["set_shape", "get_shape", "set_frequency", "get_frequency", "set_bend_factor",
			"get_bend_factor", "set_mode", "get_mode"]:
		check(ClassDB.class_has_method("AudioStreamOsc", method), "AudioStreamOsc has " + method)
	stream.frequency = 261.63
	stream.set("bend_factor", 0.6)
	stream.set_shape(3)
	check_eq([stream.get_shape(), stream.get_frequency(), stream.get("bend_factor")], [3, 261.63, 0.6],
			"what was set, as it was set")
	# The shape is the node's enum Osc.Shape, the same numbers as the node's
	# own shape property.
	var node := Osc.new()
	for shape in [Osc.SHAPE_SINE, Osc.SHAPE_SQUARE, Osc.SHAPE_TRIANGLE, Osc.SHAPE_SAWTOOTH, Osc.SHAPE_NOISE]:
		stream.shape = shape
		node.shape = shape
		check_eq(stream.shape, node.shape, "the stream's shape and the node's, both set to %d" % shape)
	node.free()
	check_eq([Osc.SHAPE_SINE, Osc.SHAPE_SQUARE, Osc.SHAPE_TRIANGLE, Osc.SHAPE_SAWTOOTH, Osc.SHAPE_NOISE],
			[0, 1, 2, 3, 4], "Osc.Shape numbers the stream's shapes")


# A playback started at the engine's mix rate, and the node that must give
# the same frames.
func started(stream):
	var playback = stream.instantiate_playback()
	playback.start()
	return playback


# `mode`: the stream's own default unless given.
func node_for(shape, mode = Osc.MODE_CYCLE):
	var osc = Osc.new()
	osc.set_sample_rate(mix_rate)
	osc.call(SHAPES[shape])
	osc.mode = mode
	return osc


# Blocks of many sizes, each the node's next block at frequency x pitch. The
# engine holds a rate scale (a player's pitch_scale, mix_audio's argument)
# in single precision: the node is given the frequency times that. The step
# rule takes a new pitch at the block's first frame; the cycle mode glides
# to it across the block (a_tween_of_the_frequency_glides), so there each
# pitch is held over a playback of its own.
func blocks_are_the_nodes():
	var sizes = [512, 1, 7, 1000, 3, 256, 4096, 2]
	var scales = [1.0, 0.5, 2.0, 1.0 / 3.0, 1.25]
	for shape in range(SHAPES.size()):
		for case in [[Osc.MODE_STEP, 0.25], [Osc.MODE_STEP, 0.75], [Osc.MODE_CYCLE, 0.5], [Osc.MODE_CYCLE, 0.1]]:
			var mode = case[0]
			var bend = case[1]
			for held in ([null] if mode == Osc.MODE_STEP else scales):
				var stream = AudioStreamOsc.new()
				stream.shape = shape
				stream.frequency = 440.0
				stream.bend_factor = bend
				stream.mode = mode
				var playback = started(stream)
				var osc = node_for(shape, mode)
				for i in range(sizes.size()):
					var n = sizes[i]
					var scale = from_bits(bits(scales[i % scales.size()] if held == null else held))
					var what = "%s mode %d bend %s, block %d of %d frames at pitch %s" % [SHAPES[shape], mode, bend, i,
							n, scale]
					check_same_blocks(playback.mix_audio(scale, n), osc.frames(440.0 * scale, n, bend), what)
				osc.free()


# The node in the cycle mode, its shape or bend factor changed between
# calls: a change of shape crossfades over 5 ms from the same phase, as the
# stream's does, bit for bit, and then plays the new shape's frames; a
# change of bend glides over 5 ms, its first frames stepping no more than
# the sine's own at 440 Hz (a cut to the new one jumps by up to 1.36), and
# then plays the new bend's frames.
func the_nodes_changes_between_calls():
	var fade := int(round(0.005 * mix_rate))
	var own := 0.0
	for to in [2, 4]:
		var stream = AudioStreamOsc.new()
		var playback = started(stream)
		var osc = node_for(0)
		var all_along = node_for(to)
		var before: PackedVector2Array = osc.frames(440.0, 512, 0.5)
		check_same_blocks(playback.mix_audio(1.0, 512), before, "sine before the change to %s" % SHAPES[to])
		# The noise has its own state, which the sine left alone.
		if to != 4:
			all_along.frames(440.0, 512, 0.5)
		osc.call(SHAPES[to])
		stream.shape = to
		var after: PackedVector2Array = osc.frames(440.0, 512, 0.5)
		check_same_blocks(playback.mix_audio(1.0, 512), after, "the fade from sine to %s is the stream's" % SHAPES[to])
		var then: PackedVector2Array = all_along.frames(440.0, 512, 0.5)
		check_same_blocks(after.slice(fade), then.slice(fade), "after the fade, the %s's own frames" % SHAPES[to])
		for i in range(1, 512):
			own = max(own, abs(before[i].x - before[i - 1].x))
		if to == 2:
			var most: float = abs(after[0].x - before[511].x)
			for i in range(1, fade + 1):
				most = max(most, abs(after[i].x - after[i - 1].x))
			check(most <= own, "sine to triangle at 440 Hz steps %f at most, the sine %f" % [most, own])
		osc.free()
		all_along.free()
	var bent = node_for(0)
	var held = node_for(0)
	var was: PackedVector2Array = bent.frames(440.0, 512, 0.5)
	held.frames(440.0, 512, 0.9)
	var now: PackedVector2Array = bent.frames(440.0, 512, 0.9)
	var first: float = abs(now[0].x - was[511].x)
	for i in range(1, 16):
		first = max(first, abs(now[i].x - now[i - 1].x))
	check(first < own * 1.1, "bend 0.5 to 0.9 at 440 Hz steps %f at most in its first 16 frames, the sine %f" % [first, own])
	check_same_blocks(now.slice(fade), held.frames(440.0, 512, 0.9).slice(fade), "after the glide, bend 0.9's own frames")
	bent.free()
	held.free()


# Every setting changed between blocks (as a script, the inspector or an
# animation would): the next block has it, for every playback of the
# stream. In the step rule it is the node's next block, the phase carrying
# on; an infinite frequency is a silent block that leaves the phase where it
# was (the node's own frames would be NaN from there on). The cycle mode
# reaches each change smoothly across the block (a glide, a crossfade): two
# playbacks of the stream mix the same frames, never a NaN, within full
# scale.
func settings_change_between_blocks():
	var changes = [["shape", 2], ["frequency", 1000.0], ["bend_factor", 0.9], ["shape", 1],
			["frequency", -220.0], ["bend_factor", 1.5], ["frequency", 0.0], ["frequency", INF],
			["frequency", 330.0], ["bend_factor", NAN], ["shape", 3], ["bend_factor", 0.25],
			["mode", Osc.MODE_STEP], ["shape", 0], ["mode", Osc.MODE_CYCLE], ["bend_factor", 0.5]]
	var stream = AudioStreamOsc.new()
	stream.mode = Osc.MODE_STEP
	var first = started(stream)
	var second = started(stream)
	var a = node_for(0, Osc.MODE_STEP)
	var b = node_for(0, Osc.MODE_STEP)
	check_same_blocks(first.mix_audio(1.0, 100), a.frames(440.0, 100, 0.5), "first playback, first block")
	check_same_blocks(second.mix_audio(1.0, 37), b.frames(440.0, 37, 0.5), "second playback, first block")
	for change in changes:
		if change[0] == "mode":
			continue
		stream.set(change[0], change[1])
		for pair in [[first, a, 64], [second, b, 100]]:
			var osc = pair[1]
			osc.call(SHAPES[stream.shape])
			var block = pair[0].mix_audio(1.0, pair[2])
			if is_inf(stream.frequency):
				check_eq(peak(block), 0.0, "the step rule, after %s = %s: silence" % change)
				check_eq(nan_frames(block), 0, "the step rule, after %s = %s: no NaN" % change)
			else:
				check_same_blocks(block, osc.frames(stream.frequency, pair[2], stream.bend_factor),
						"the step rule, after %s = %s" % change)
	a.free()
	b.free()
	stream = AudioStreamOsc.new()
	first = started(stream)
	second = started(stream)
	first.mix_audio(1.0, 100)
	second.mix_audio(1.0, 100)
	for change in changes:
		stream.set(change[0], change[1])
		var one = first.mix_audio(1.0, 64)
		var other = second.mix_audio(1.0, 64)
		check_same_blocks(one, other, "the cycle mode, after %s = %s: both playbacks" % change)
		check_eq(nan_frames(one), 0, "the cycle mode, after %s = %s: no NaN" % change)
		check(peak(one) <= 1.0, "the cycle mode, after %s = %s: within full scale" % change)


func a_new_playback_starts_at_phase_0():
	var stream = AudioStreamOsc.new()
	stream.shape = 3
	var first = started(stream)
	first.mix_audio(1.0, 300)
	var osc = node_for(3)
	check_same_blocks(started(stream).mix_audio(1.0, 64), osc.frames(440.0, 64, 0.5),
			"a second playback of a stream that plays starts at phase 0")
	osc.free()
	# A restart too, and playing from a position is from phase 0 all the same.
	first.start(2.5)
	osc = node_for(3)
	check_same_blocks(first.mix_audio(1.0, 64), osc.frames(440.0, 64, 0.5), "a restart begins at phase 0")
	osc.free()
	check_eq(first.get_playback_position(), 64.0 / mix_rate, "the position: the frames since the start")
	var unstarted = stream.instantiate_playback()
	check(not unstarted.is_playing(), "a playback is not playing before its start")
	check(first.is_playing(), "a started one is")
	var silent = unstarted.mix_audio(1.0, 16)
	var zeros = true
	for frame in silent:
		zeros = zeros and frame == Vector2.ZERO
	check(zeros, "an unstarted playback mixes silence: %s" % [silent])
	first.stop()
	check(not first.is_playing(), "a stopped playback is not playing")


# A capture effect on the master bus, which keeps what the audio server
# mixes there.
func capture_on_master(seconds = 2.0) -> AudioEffectCapture:
	var capture = AudioEffectCapture.new()
	capture.buffer_length = seconds
	AudioServer.add_bus_effect(0, capture)
	return capture


# What the capture holds, and the capture taken off the bus again.
func taken_off(capture: AudioEffectCapture) -> PackedVector2Array:
	var got = capture.get_buffer(capture.get_frames_available())
	AudioServer.remove_bus_effect(0, AudioServer.get_bus_effect_count(0) - 1)
	return got


# A player of `stream`, in the tree.
func player_of(stream: AudioStream) -> AudioStreamPlayer:
	var player = AudioStreamPlayer.new()
	player.stream = stream
	root.add_child(player)
	return player


# The audio thread mixes a player at pitch_scale 1.5 into the master bus
# (at 0 dB: the server's gains are exactly 1), where a capture effect keeps
# the frames: from the playback's first frame (a sawtooth starts at -1, after
# the silence before it) they are the node's, bit for bit.
func the_servers_own_mix():
	var capture = capture_on_master()
	var stream = AudioStreamOsc.new()
	stream.shape = 3
	stream.frequency = 300.0
	var player = player_of(stream)
	player.pitch_scale = 1.5
	capture.clear_buffer()
	player.play()
	await create_timer(0.5).timeout
	var got = taken_off(capture)
	player.stop()
	var first = 0
	while first < got.size() and got[first] == Vector2.ZERO:
		first += 1
	var heard = got.slice(first)
	check(heard.size() >= 4096, "the server mixed %d frames of the player in 0.5 s" % heard.size())
	var osc = node_for(3)
	check_same_blocks(heard, osc.frames(300.0 * 1.5, heard.size(), 0.5),
			"the master bus: the node's frames at 300 Hz x pitch 1.5")
	osc.free()
	await create_timer(1.0).timeout
	player.free()


# A new AudioStreamOsc on a player, with no setting touched, captured on
# the master bus: a sine centred on zero, from -1 to 1, at 440 Hz.
func a_new_stream_plays_a_centred_sine():
	var capture = capture_on_master()
	var player = player_of(AudioStreamOsc.new())
	player.play()
	await create_timer(0.3).timeout
	capture.clear_buffer()
	await create_timer(0.6).timeout
	var got = taken_off(capture)
	player.stop()
	var low = 1.0
	var high = -1.0
	var sum = 0.0
	var rises = []
	for i in range(got.size()):
		var x = got[i].x
		low = min(low, x)
		high = max(high, x)
		sum += x
		if i > 0 and got[i - 1].x < 0.0 and x >= 0.0:
			rises.append(i)
	check(got.size() >= 8192, "the server mixed %d frames" % got.size())
	if got.size() < 8192 or rises.size() < 2:
		return
	var mean = sum / got.size()
	var pitch = (rises.size() - 1) * mix_rate / (rises[-1] - rises[0])
	check(low < -0.999 and high > 0.999, "a new stream's sine reaches -1 and 1: min %f, max %f" % [low, high])
	check(abs(mean) < 0.002, "a new stream's sine is centred: mean %f" % mean)
	check(abs(pitch - 440.0) < 0.5, "a new stream's sine is at 440 Hz: %f" % pitch)
	await create_timer(0.2).timeout
	player.free()


# A tween of a playing stream's frequency from 220 to 880 Hz over 2 s,
# captured on the master bus: the mix reads the frequency once a block, and
# glides to it across the block, so the pitch moves by less than a cent
# from frame to frame (by a block's worth at once, 20 cents and more, in
# 1.3.0). The pitch of a frame is the cycle-mode sawtooth's step, half its
# sample's change, as a fraction of a cycle.
func a_tween_of_the_frequency_glides():
	var capture = capture_on_master(3.0)
	var stream = AudioStreamOsc.new()
	stream.shape = 3
	stream.frequency = 220.0
	var player = player_of(stream)
	player.play()
	await create_timer(0.2).timeout
	capture.clear_buffer()
	var tween = create_tween()
	tween.tween_property(stream, "frequency", 880.0, 2.0)
	await tween.finished
	await create_timer(0.2).timeout
	var got = taken_off(capture)
	player.stop()
	check(got.size() >= 2 * mix_rate, "the server mixed %d frames of the tween" % got.size())
	var most = 0.0
	var last_step = 0.0
	for i in range(2, got.size()):
		var now = step_of(got[i - 1].x, got[i].x)
		var before = step_of(got[i - 2].x, got[i - 1].x)
		most = max(most, abs(1200.0 * log(now / before) / log(2.0)))
		last_step = now
	check(most < 1.0, "the tween's pitch moves by %f cents at most from frame to frame" % most)
	check(abs(last_step * mix_rate - 880.0) < 0.01, "the tween ends at 880 Hz: %f" % (last_step * mix_rate))
	await create_timer(0.2).timeout
	player.free()


# A sawtooth's step from sample x0 to x1, in cycles (0 to 1).
func step_of(x0: float, x1: float) -> float:
	var d = (x1 - x0) / 2.0
	return d - floor(d)


func a_copy_keeps_the_mode():
	var stream = AudioStreamOsc.new()
	stream.mode = Osc.MODE_STEP
	stream.bend_factor = 0.25
	var copy = stream.duplicate()
	check_eq([copy.mode, copy.bend_factor], [Osc.MODE_STEP, 0.25], "duplicate() copies the mode and the bend")


func nan_frames(block) -> int:
	var n = 0
	for f in block:
		if is_nan(f.x) or is_nan(f.y):
			n += 1
	return n


func peak(block) -> float:
	var most = 0.0
	for f in block:
		most = max(most, abs(f.x), abs(f.y))
	return most


# A block whose frequency, scaled, is no float (a NaN frequency, a pitch
# scale of 1e36) is silent and keeps the phase: the next finite block goes
# on as the node's would have without it.
func a_frequency_beyond_a_float():
	var stream = AudioStreamOsc.new()
	var playback = started(stream)
	var osc = node_for(0)
	check_same_blocks(playback.mix_audio(1.0, 300), osc.frames(440.0, 300, 0.5), "before")
	var silent = playback.mix_audio(1e36, 512)
	check_eq(nan_frames(silent), 0, "a pitch of 1e36: no NaN")
	check_eq(peak(silent), 0.0, "a pitch of 1e36: silence")
	stream.frequency = NAN
	silent = playback.mix_audio(1.0, 512)
	check_eq(nan_frames(silent), 0, "a NaN frequency: no NaN")
	check_eq(peak(silent), 0.0, "a NaN frequency: silence")
	stream.frequency = 440.0
	check_same_blocks(playback.mix_audio(1.0, 300), osc.frames(440.0, 300, 0.5),
			"after: the node's next frames, the phase where it was")
	playback.stop()
	osc.free()


# What the master bus gets when a player's pitch_scale goes to 1e36 for
# 0.4 s and back to 1: silence meanwhile, never NaN, and then the sine
# again.
func a_pitch_beyond_a_float_and_back():
	var capture = capture_on_master()
	var player = player_of(AudioStreamOsc.new())
	player.play()
	await create_timer(0.2).timeout
	player.pitch_scale = 1e36
	await create_timer(0.4).timeout
	player.pitch_scale = 1.0
	await create_timer(0.1).timeout
	capture.clear_buffer()
	await create_timer(0.4).timeout
	var got = taken_off(capture)
	player.stop()
	check(got.size() >= 4096, "the server mixed %d frames after the pitch came back" % got.size())
	check_eq(nan_frames(got), 0, "no NaN on the master bus after a pitch of 1e36")
	check(peak(got) > 0.9, "the sine plays again after a pitch of 1e36 (peak %f)" % peak(got))
	await create_timer(0.2).timeout
	player.free()


func a_refused_shape():
	var stream = AudioStreamOsc.new()
	stream.shape = 2
	# The node's words for the same mistake.
	var words = ": an Osc.Shape is SHAPE_SINE (0), SHAPE_SQUARE (1), SHAPE_TRIANGLE (2), SHAPE_SAWTOOTH (3) or SHAPE_NOISE (4); the shape stays as it was"
	begin("shapes outside 0..4", [native(TAG + "cannot set the shape to 5" + words, "call: stream.settings"),
			native(TAG + "cannot set the shape to -1" + words, "call: stream.settings")])
	stream.shape = 5
	stream.set_shape(-1)
	end()
	check_eq(stream.shape, 2, "the shape stays")
	var mode_words = ": an Osc.Mode is MODE_STEP (0) or MODE_CYCLE (1); the mode stays as it was"
	begin("a mode that is none", [native(TAG + "cannot set the mode to 5" + mode_words, "call: stream.settings")])
	stream.mode = 5
	end()
	check_eq(stream.mode, Osc.MODE_CYCLE, "the mode stays")


func saved_and_loaded():
	var stream = AudioStreamOsc.new()
	stream.shape = 2
	stream.frequency = 123.5
	stream.bend_factor = 0.125
	stream.mode = Osc.MODE_STEP
	check_eq(ResourceSaver.save(stream, TRES), OK, "the stream saves to " + TRES)
	var text = FileAccess.get_file_as_string(TRES)
	for line in ["type=\"AudioStreamOsc\"", "shape = 2", "frequency = 123.5", "bend_factor = 0.125", "mode = 0"]:
		check(text.contains(line), "the .tres holds %s:\n%s" % [line, text])
	var loaded = ResourceLoader.load(TRES, "", ResourceLoader.CACHE_MODE_IGNORE)
	check(loaded is AudioStreamOsc, "the .tres loads as an AudioStreamOsc")
	if loaded is AudioStreamOsc:
		check_eq([loaded.shape, loaded.frequency, loaded.bend_factor, loaded.mode], [2, 123.5, 0.125, Osc.MODE_STEP],
				"the loaded settings")
		var osc = node_for(2, Osc.MODE_STEP)
		check_same_blocks(started(loaded).mix_audio(1.0, 128), osc.frames(123.5, 128, 0.125),
				"the loaded stream plays its settings")
		osc.free()

	# A default stream stores nothing but its type.
	ResourceSaver.save(AudioStreamOsc.new(), TRES)
	text = FileAccess.get_file_as_string(TRES)
	check(not text.contains("frequency") and not text.contains("shape") and not text.contains("mode"),
			"a default stream stores no setting:\n" + text)
	DirAccess.remove_absolute(ProjectSettings.globalize_path(TRES))

	var player = AudioStreamPlayer.new()
	player.name = "Voice"
	player.autoplay = true
	player.stream = stream
	var scene = PackedScene.new()
	check_eq(scene.pack(player), OK, "a player with the stream packs")
	check_eq(ResourceSaver.save(scene, TSCN), OK, "the scene saves to " + TSCN)
	player.free()
	text = FileAccess.get_file_as_string(TSCN)
	check(text.contains("type=\"AudioStreamOsc\"") and text.contains("frequency = 123.5"),
			"the .tscn holds the stream as a sub-resource:\n" + text)
	var packed = ResourceLoader.load(TSCN, "", ResourceLoader.CACHE_MODE_IGNORE)
	var instance = packed.instantiate()
	check(instance.stream is AudioStreamOsc, "the loaded player's stream is an AudioStreamOsc")
	check_eq([instance.stream.shape, instance.stream.frequency, instance.stream.bend_factor], [2, 123.5, 0.125],
			"the loaded player's settings")
	root.add_child(instance)
	await process_frame
	check(instance.playing, "the loaded player plays (autoplay)")
	# The audio server lets a stopped playback go some mixes later; quitting
	# before that leaks it, as it does the engine's own AudioStreamGenerator's
	# (quit.gd). A second is ample.
	instance.stop()
	instance.free()
	await create_timer(1.0).timeout
	DirAccess.remove_absolute(ProjectSettings.globalize_path(TSCN))
