extends Node
# Rides along in an exported Godot 4 demo as an autoload, so the game starts
# as it would for a player (its main scene, playing the phrase), and checks
# that the phrase is played: every frame of it pushed through the
# generator, and the engine's own mix, read from the master bus's peak
# meter, loud while the phrase plays. Then it presses a shape button, as a
# player would, and checks that the demo's AudioStreamOsc player alone
# keeps the mix loud: the engine's audio thread mixes the stream, for a
# second of its frames, with nothing pushed. The demo has no Osc node; this
# script adds one to the tree, which prints the banner in the exported game,
# and checks that the demo's stream is in the cycle mode, a new stream's,
# and that a fresh playback of it makes that node's frames in that mode.
# Then it presses each button of the sound board's generator row: each
# makes a new sound, which its player plays, heard on the master bus, to
# its `finished`. The release template takes no -s, so the game itself
# carries the check.
#
# Last, with the demo's players stopped, a player this script makes, whose
# stream is an AudioStreamOsc, plays with no script of its own: the audio
# server mixes it, loud on the master bus, for as long as it plays.
#
# Prints "export test: passed" and exits with 0 only if every check passed,
# after stopping the demo's player: a playback the engine still holds as it
# quits is reported as leaked.

# Far longer than the phrase's 9.6 s.
const TIMEOUT_MSEC := 60000
# The stream's frames live play must mix, in seconds of the playback.
const LIVE_SECONDS := 1.0
# The level the master bus must reach, and hold for most of the phrase.
const MIN_PEAK := 0.1
const MIN_LOUD_SHARE := 0.9
# The level a generated sound must reach on the master bus at least once:
# generate's sounds all peak above 0.01, and the player plays them at -12 dB
# (a quarter).
const GENERATED_MIN_PEAK := 0.0025
# The master bus's capture while they play: the longest (6 s) and more.
const CAPTURE_SECONDS := 8.0

var main: Node = null
var started_msec := 0
# The master bus's peak, linear, while the phrase plays: one reading a frame,
# from the first loud one on, taken only when the generator has not run dry
# since the reading before (a busy machine may starve the game, and a dry
# mix is quiet through no fault of the node's).
var peaks := PackedFloat64Array()
var heard := false
var last_skips := -1
var dry_readings := 0
var done := false
var failed := 0


func _ready() -> void:
	set_process(false)
	started_msec = Time.get_ticks_msec()
	# An autoload is ready before the main scene enters the tree; the scene
	# is there from the first frame on.
	await get_tree().process_frame
	main = get_tree().current_scene
	if main == null or not main.has_signal("phrase_finished"):
		_expect(false, "the main scene is %s, not the demo" % main)
		_finish()
		return
	main.phrase_finished.connect(_on_phrase_finished)
	_node_and_stream()
	set_process(true)


func _process(_delta: float) -> void:
	if done:
		return
	var peak := db_to_linear(maxf(AudioServer.get_bus_peak_volume_left_db(0, 0),
			AudioServer.get_bus_peak_volume_right_db(0, 0)))
	var skips: int = main.playback.get_skips() if main.playback != null else -1
	heard = heard or peak >= MIN_PEAK
	if heard:
		if skips == last_skips:
			peaks.append(peak)
		else:
			dry_readings += 1
	last_skips = skips
	if Time.get_ticks_msec() - started_msec > TIMEOUT_MSEC:
		_expect(false, "the phrase did not finish in %d ms" % TIMEOUT_MSEC)
		_finish()


func _on_phrase_finished() -> void:
	# The last push comes a buffer's length before the phrase is heard to its
	# end: the readings up to it are all within the phrase.
	var end_msec := Time.get_ticks_msec()
	_expect(main.frames_pushed == main.phrase_frames(),
			"the game pushed %d frames, the phrase has %d" % [main.frames_pushed, main.phrase_frames()])
	_expect(heard, "the master bus never reached %.2f" % MIN_PEAK)
	var loud := Array(peaks).filter(func(peak: float) -> bool: return peak >= MIN_PEAK).size()
	_expect(peaks.size() >= 10, "only %d meter readings during the phrase" % peaks.size())
	_expect(peaks.is_empty() or float(loud) / peaks.size() >= MIN_LOUD_SHARE,
			"the master bus reached %.2f in only %d of %d readings" % [MIN_PEAK, loud, peaks.size()])
	print("export test: %d frames pushed in %d ms; master bus peak %.3f, at least %.2f in %d of %d readings (%d left out, the generator dry)" % [
			main.frames_pushed, end_msec - started_msec, Array(peaks).max() if not peaks.is_empty() else 0.0,
			MIN_PEAK, loud, peaks.size(), dry_readings])
	await _live()
	await _generated()
	_finish()


# An Osc node in the tree (its banner), and a fresh playback of the demo's
# stream making the node's frames.
func _node_and_stream() -> void:
	var node := Osc.new()
	add_child(node)
	var stream: AudioStreamOsc = main.player.stream
	_expect(stream.mode == Osc.MODE_CYCLE, "the demo's stream plays the mode %d, not the cycle mode" % stream.mode)
	node.set_sample_rate(AudioServer.get_mix_rate())
	node.call(main.SHAPES[stream.shape])
	node.mode = stream.mode
	var playback := stream.instantiate_playback()
	playback.start()
	var count := 1000
	_expect(playback.mix_audio(1.0, count) == node.frames(stream.frequency, count, stream.bend_factor),
			"a fresh playback of the demo's stream makes what an Osc node set the same way makes")
	node.queue_free()


# A shape pressed after the phrase: the AudioStreamOsc player plays, and the
# master bus is loud while the audio thread mixes LIVE_SECONDS of it.
func _live() -> void:
	main.shape_buttons["triangle"].pressed.emit()
	_expect(main.player.playing and not main.phrase_player.playing,
			"a shape pressed plays the stream live, and the phrase's player stops")
	var playback: AudioStreamPlayback = main.player.get_stream_playback()
	if not playback is AudioStreamPlaybackOsc:
		_expect(false, "the live player's playback is %s, not an AudioStreamPlaybackOsc" % playback)
		return
	var live_peaks: Array[float] = []
	var live_heard := false
	var deadline := Time.get_ticks_msec() + TIMEOUT_MSEC
	while playback.get_playback_position() < LIVE_SECONDS and Time.get_ticks_msec() < deadline:
		await get_tree().process_frame
		var peak := db_to_linear(maxf(AudioServer.get_bus_peak_volume_left_db(0, 0),
				AudioServer.get_bus_peak_volume_right_db(0, 0)))
		# From the first loud reading on: the stream's first block comes a
		# mix after the press.
		live_heard = live_heard or peak >= MIN_PEAK
		if live_heard:
			live_peaks.append(peak)
	var mixed := playback.get_playback_position()
	playback = null
	_expect(mixed >= LIVE_SECONDS, "the audio thread mixed %.3f s of the stream in %d ms" % [mixed, TIMEOUT_MSEC])
	var loud := live_peaks.filter(func(peak: float) -> bool: return peak >= MIN_PEAK).size()
	_expect(live_peaks.size() >= 10, "only %d meter readings while the stream played" % live_peaks.size())
	_expect(live_peaks.is_empty() or float(loud) / live_peaks.size() >= MIN_LOUD_SHARE,
			"while the stream played, the master bus reached %.2f in only %d of %d readings" % [
			MIN_PEAK, loud, live_peaks.size()])
	print("export test: the stream played live, %.3f s mixed; master bus peak %.3f, at least %.2f in %d of %d readings" % [
			mixed, live_peaks.max() if not live_peaks.is_empty() else 0.0, MIN_PEAK, loud, live_peaks.size()])


# Each generator button of the board: a new sound, played to its end and
# heard. A short sound can fall between two readings of the peak meter, so
# the master bus is captured instead, every frame.
func _generated() -> void:
	main.player.stop()
	var capture := AudioEffectCapture.new()
	capture.buffer_length = CAPTURE_SECONDS
	AudioServer.add_bus_effect(0, capture)
	# The live player's last block leaves the bus.
	await get_tree().create_timer(0.2).timeout
	var board: Node = main.board
	for kind in board.KINDS:
		var player: AudioStreamPlayer = board.generator_players[kind]
		var before = player.stream
		var done := [false]
		player.finished.connect(func() -> void: done[0] = true, CONNECT_ONE_SHOT)
		capture.clear_buffer()
		board.generator_buttons[kind].pressed.emit()
		_expect(player.stream is AudioStreamOsc and player.stream != before and player.playing,
				"the %s generator button plays a new AudioStreamOsc" % kind)
		var deadline := Time.get_ticks_msec() + TIMEOUT_MSEC
		while not done[0] and Time.get_ticks_msec() < deadline:
			await get_tree().process_frame
		_expect(done[0], "the new %s sound did not finish in %d ms" % [kind, TIMEOUT_MSEC])
		# The mix of the sound's last block reaches the capture.
		await get_tree().create_timer(0.1).timeout
		var loudest := 0.0
		for frame in capture.get_buffer(capture.get_frames_available()):
			loudest = maxf(loudest, maxf(absf(frame.x), absf(frame.y)))
		_expect(loudest >= GENERATED_MIN_PEAK, "the new %s sound reached only %.3f on the master bus" % [kind, loudest])
		print("export test: a new %s sound (%s) played to its end, master bus peak %.3f" % [
				kind, board.get_node("Generators/Last").text, loudest])
	AudioServer.remove_bus_effect(0, AudioServer.get_bus_effect_count(0) - 1)


# A player made by script, playing an AudioStreamOsc made through ClassDB.
func _check_stream() -> void:
	if not ClassDB.class_exists("AudioStreamOsc"):
		_expect(false, "the exported game has no AudioStreamOsc")
		return
	var player := AudioStreamPlayer.new()
	player.stream = ClassDB.instantiate("AudioStreamOsc")
	player.stream.set("frequency", 330.0)
	add_child(player)
	player.play()
	var loudest := 0.0
	var begun := Time.get_ticks_msec()
	while Time.get_ticks_msec() - begun < 1000:
		await get_tree().process_frame
		loudest = maxf(loudest, db_to_linear(AudioServer.get_bus_peak_volume_left_db(0, 0)))
	var position := player.get_playback_position()
	_expect(player.playing and position > 0.5,
			"an AudioStreamOsc player plays: playing %s, at %.3f s after 1 s" % [player.playing, position])
	_expect(loudest >= MIN_PEAK, "the master bus heard the AudioStreamOsc player at %.3f at most" % loudest)
	print("export test: an AudioStreamOsc player at %.3f s after 1 s, master bus peak %.3f" % [position, loudest])
	# The server lets a stopped playback go some mixes later.
	player.stop()
	await get_tree().create_timer(1.0).timeout
	player.free()


func _expect(condition: bool, what: String) -> void:
	if not condition:
		failed += 1
		printerr("export test: FAILED: ", what)


func _finish() -> void:
	done = true
	# A main scene whose script failed to load has no stop_player; the run
	# fails on its error lines, and must still end.
	if main != null and main.has_method("stop_player"):
		_expect(await main.stop_player(), "the engine still holds the demo's playback %d ms after it stopped" % main.STOP_WAIT_MSEC)
	await _check_stream()
	if failed == 0:
		print("export test: passed")
	get_tree().quit(0 if failed == 0 else 1)
