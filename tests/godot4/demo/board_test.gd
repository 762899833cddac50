extends "res://harness.gd"
# The Godot 4 demo's sound board in the engine.
#
# Every sound is a note saved in sounds/NAME.tres, an AudioStreamOsc with no
# script of its own. Read from a fresh playback with mix_audio in blocks of
# mixed sizes, it plays exactly its length in frames and ends by itself:
# is_playing() turns false with the block that holds its last frame, the
# playback's position is the note's length, and the rest of that block is
# silent. Every frame is a number within [-1, 1], the same on both
# channels; the first is 0 and the last within one step of the release
# (1/40 of full scale) of 0, so the note neither starts nor ends on a
# click. The frames are those the demo's headless render draws its
# pictures from (render.gd's render_note, in the engine's blocks).
#
# Then the board in the demo's main scene: each button, pressed, plays its
# sound on a player of its own, whose stream is the .tres itself, and the
# master bus gets the note, every frame at the player's volume (but for the
# engine's fade of its last few frames), and nothing after it; the player
# emits `finished`. A button pressed twice within one
# mix sounds two notes at once (twice the level); the demo's own players
# stay silent meanwhile.
#
# The board's second row, its generator buttons: each press of a kind's
# button plays a new sound, AudioStreamOsc.generate(kind, seed) with a seed
# no press used before (what the board's `generated` says, and its label
# shows), on the kind's player; pressed again, the button plays a sound
# that is not the last one. Each sound ends by itself, the player emits
# `finished`, and the master bus got the sound, frame for frame as a fresh
# playback of it makes it.
#
# Stopping the demo while notes of both rows play stops the board too and
# waits until the engine has let go of them.
#
# Runs inside a copy of demo-godot4 (with res://harness.gd):
# -s res://board_test.gd. The runner fails it on any error line.

const Board := preload("res://board.gd")
const Render := preload("res://render.gd")
const SOUNDS: Array[String] = ["beep", "coin", "laser", "jump", "hit", "explosion", "siren", "alarm", "powerup",
		"footstep", "blaster"]
# The generator buttons, by kind, with their text.
const KINDS := {"pickup": "Pick-up", "laser": "Laser", "explosion": "Explosion", "powerup": "Power-up", "hit": "Hit",
		"jump": "Jump", "blip": "Blip", "random": "Random"}
# How often each generator button is pressed.
const GENERATOR_PRESSES := 2
# The seed the board draws its first sound from here (its own start is
# random): a run that fails fails again.
const FIRST_SEED := 20261221
# The blocks a note is read in, over and over: the engine's own size, one
# frame, and others.
const BLOCKS := [512, 1, 300, 1024, 77]
# The largest step of the envelope from frame to frame.
const RAMP_STEP := 1.0 / 40.0
# The most a captured frame may differ from the note's frame at the
# player's volume: the mix multiplies each frame by the volume once.
const MIX_TOLERANCE := 1e-6
# The engine fades out the last 64 frames of the mix block in which a
# playback stops, so up to that many of a note's last frames come out
# quieter on the bus (they are at the end of the release, near 0 anyway).
const ENGINE_FADE_FRAMES := 64
# How long a note may take to end on a player before the test counts it as
# stalled; the longest ready sound lasts 2 s, a generated one at most 6 s.
const WAIT_MSEC := 20000
# The capture's length, in seconds: the longest generated sound and more.
const CAPTURE_SECONDS := 8.0

var mix_rate := 0.0
var capture: AudioEffectCapture
# Each sound's note, as a fresh playback plays it.
var notes: Dictionary = {}


func run():
	mix_rate = AudioServer.get_mix_rate()
	check_eq(Board.SOUNDS, SOUNDS, "the board's sounds")
	for sound in SOUNDS:
		_the_note(sound)
	if failures > 0:
		return
	capture = AudioEffectCapture.new()
	capture.buffer_length = CAPTURE_SECONDS
	AudioServer.add_bus_effect(0, capture)
	var main: Node = load("res://main.tscn").instantiate()
	main.start_with = "quiet"
	root.add_child(main)
	var board: Node = main.board
	check_eq(board.buttons.keys(), SOUNDS, "the board's buttons")
	for sound in SOUNDS:
		if not await _press(main, board, sound):
			break
	if failures == 0:
		await _pressed_twice(main, board, "beep")
	check_eq(board.generator_buttons.keys(), KINDS.keys(), "the board's generator buttons")
	board.next_seed = FIRST_SEED
	for kind in KINDS:
		if failures == 0:
			await _generate(main, board, kind)
	if failures == 0:
		await _stopped_while_playing(main, board, "siren", "explosion")
	check(await main.stop_player(), "the engine still holds a playback of the demo's %d ms after it stopped" % main.STOP_WAIT_MSEC)
	AudioServer.remove_bus_effect(0, AudioServer.get_bus_effect_count(0) - 1)


# A sound's .tres, rendered from a fresh playback.
func _the_note(sound: String) -> void:
	var path := Board.path_of(sound)
	var stream = load(path)
	if not check(stream is AudioStreamOsc, "%s is an AudioStreamOsc: %s" % [path, stream]):
		return
	check(stream.get_script() == null, "%s has no script of its own" % path)
	check(stream.length > 0.0, "%s is a note: its length is %f" % [path, stream.length])
	var expected := roundi(stream.length * mix_rate)
	var playback = stream.instantiate_playback()
	playback.start()
	var frames := PackedVector2Array()
	var calls := 0
	while playback.is_playing() and frames.size() < expected + 2048:
		var count: int = BLOCKS[calls % BLOCKS.size()]
		calls += 1
		var block: PackedVector2Array = playback.mix_audio(1.0, count)
		if not check_eq(block.size(), count, "%s: the frames mix_audio gives" % path):
			return
		frames.append_array(block)
		var played := mini(frames.size(), expected)
		check_eq(playback.is_playing(), played < expected,
				"%s: the playback is playing after %d of the note's %d frames" % [path, played, expected])
	if not check(not playback.is_playing(), "%s did not end within %d frames of its length" % [path, 2048]):
		playback.stop()
		return
	check_eq(roundi(playback.get_playback_position() * mix_rate), expected, "%s: the position where it ended, in frames" % path)
	for i in range(expected, frames.size()):
		if not check(frames[i] == Vector2.ZERO, "%s: frame %d after the note's end is %s" % [path, i, frames[i]]):
			break
	frames.resize(expected)
	var bad := -1
	for i in frames.size():
		var frame := frames[i]
		if is_nan(frame.x) or is_nan(frame.y) or absf(frame.x) > 1.0 or frame.y != frame.x:
			bad = i
			break
	check(bad < 0, "%s: frame %d is %s, not a number within [-1, 1] on both channels" % [
			path, bad, frames[bad] if bad >= 0 else Vector2.ZERO])
	check_eq(frames[0], Vector2.ZERO, "%s: the first frame (the attack starts from 0)" % path)
	check(absf(frames[-1].x) <= RAMP_STEP, "%s: the last frame is %f, more than one step of a release from 0" % [path, frames[-1].x])
	var peak := 0.0
	for frame in frames:
		peak = maxf(peak, absf(frame.x))
	check(peak > 0.5, "%s: the note's peak is only %f" % [path, peak])
	check_same_blocks(Render.render_note(stream, mix_rate), frames, "%s: the headless render's frames" % path)
	notes[sound] = frames


# The frames the master bus got since the last clear, and the first and
# last that are not silent.
func _captured() -> Array:
	var frames := capture.get_buffer(capture.get_frames_available())
	var first := -1
	var last := -1
	for i in frames.size():
		if frames[i] != Vector2.ZERO:
			if first < 0:
				first = i
			last = i
	return [frames, first, last]


# Waits for the player's `finished`, then for the capture to hold the
# note's end. False if it never came.
func _until_finished(player: AudioStreamPlayer, what: String) -> bool:
	var done := [false]
	player.finished.connect(func() -> void: done[0] = true, CONNECT_ONE_SHOT)
	var deadline := Time.get_ticks_msec() + WAIT_MSEC
	while not done[0] and Time.get_ticks_msec() < deadline:
		await process_frame
	if not check(done[0], "%s: the player emitted no finished in %d ms" % [what, WAIT_MSEC]):
		return false
	await create_timer(0.1).timeout
	return true


# The captured note is NOTE times `times` at the player's volume, starting
# where the capture is first not silent.
func _check_heard(heard: Array, note: PackedVector2Array, gain: float, what: String) -> void:
	var frames: PackedVector2Array = heard[0]
	var lead := 0
	while lead < note.size() and note[lead] == Vector2.ZERO:
		lead += 1
	if not check(heard[1] >= lead, "%s: the master bus stayed silent" % what):
		return
	var start: int = heard[1] - lead
	var tail := 0
	while tail < note.size() and note[note.size() - 1 - tail] == Vector2.ZERO:
		tail += 1
	check_eq(heard[2] - start + 1, note.size() - tail, "%s: the note's frames on the master bus" % what)
	if start + note.size() > frames.size():
		fail("%s: the capture holds %d frames from the note's start, not its %d" % [what, frames.size() - start, note.size()])
		return
	for i in note.size():
		var want := note[i] * gain
		var got := frames[start + i]
		var same := (got - want).length() <= MIX_TOLERANCE
		if not same and i >= note.size() - ENGINE_FADE_FRAMES:
			# Faded: towards 0 from the note's frame, never beyond it.
			same = got.x * want.x >= 0.0 and absf(got.x) <= absf(want.x) + MIX_TOLERANCE and got.y == got.x
		if not check(same, "%s: frame %d of the note on the master bus is %s, expected %s" % [what, i, got, want]):
			return


func _press(main: Node, board: Node, sound: String) -> bool:
	var what := "the %s button" % sound
	var button: Button = board.buttons[sound]
	var player: AudioStreamPlayer = board.players[sound]
	check_eq(button.text, sound.capitalize(), "%s's text" % what)
	check_eq(player.stream.resource_path, Board.path_of(sound), "%s: its player's stream" % what)
	check(player.max_polyphony >= 2, "%s: its player plays one note at a time" % what)
	check(not player.playing, "%s: its player plays before the button is pressed" % what)
	capture.clear_buffer()
	button.pressed.emit()
	check(player.playing, "%s: its player plays" % what)
	check(player.get_stream_playback() is AudioStreamPlaybackOsc, "%s: the player plays an AudioStreamOsc" % what)
	check(not main.player.playing and not main.phrase_player.playing, "%s: the demo's own players stay silent" % what)
	if not await _until_finished(player, what):
		return false
	check(not player.playing, "%s: the player stopped by itself" % what)
	_check_heard(_captured(), notes[sound], db_to_linear(player.volume_db), what)
	return true


# Two presses within one mix: two notes at once, frame for frame.
func _pressed_twice(main: Node, board: Node, sound: String) -> void:
	var what := "the %s button pressed twice" % sound
	var player: AudioStreamPlayer = board.players[sound]
	capture.clear_buffer()
	AudioServer.lock()
	board.buttons[sound].pressed.emit()
	board.buttons[sound].pressed.emit()
	AudioServer.unlock()
	if not await _until_finished(player, what):
		return
	_check_heard(_captured(), notes[sound], 2.0 * db_to_linear(player.volume_db), what)


# A generator button pressed GENERATOR_PRESSES times, each press waited
# out: a new sound each time, played to its end.
func _generate(main: Node, board: Node, kind: String) -> void:
	var button: Button = board.generator_buttons[kind]
	var player: AudioStreamPlayer = board.generator_players[kind]
	check_eq(button.text, KINDS[kind], "the %s generator button's text" % kind)
	var made := []
	var heard_made := func(k: String, s: int, stream: AudioStreamOsc) -> void: made.append([k, s, stream])
	board.generated.connect(heard_made)
	var seeds: Array[int] = []
	var last := PackedVector2Array()
	for press in GENERATOR_PRESSES:
		var what := "the %s generator button, press %d" % [kind, press + 1]
		made.clear()
		capture.clear_buffer()
		button.pressed.emit()
		if not check_eq(made.size(), 1, "%s: the sounds the board says it made" % what):
			break
		check_eq(made[0][0], kind, "%s: the kind made" % what)
		var sound_seed: int = made[0][1]
		var stream: AudioStreamOsc = made[0][2]
		check(not seeds.has(sound_seed), "%s: the seed %d, one a press used before (%s)" % [what, sound_seed, seeds])
		seeds.append(sound_seed)
		check_eq(board.get_node("Generators/Last").text, 'AudioStreamOsc.generate("%s", %d)' % [kind, sound_seed],
				"%s: the row's label" % what)
		check(player.stream == stream, "%s: its player's stream is the sound made" % what)
		check(player.playing, "%s: its player plays" % what)
		check(player.get_stream_playback() is AudioStreamPlaybackOsc, "%s: the player plays an AudioStreamOsc" % what)
		check(not main.player.playing and not main.phrase_player.playing, "%s: the demo's own players stay silent" % what)
		var note := Render.render_note(stream, mix_rate)
		if not check(not note.is_empty(), "%s: the sound does not end" % what):
			break
		check_same_blocks(note, Render.render_note(AudioStreamOsc.generate(kind, sound_seed), mix_rate),
				"%s: the sound, as generate(\"%s\", %d) makes it" % [what, kind, sound_seed])
		check(note != last, "%s: the same sound as the press before" % what)
		last = note
		if not await _until_finished(player, what):
			break
		check(not player.playing, "%s: the player stopped by itself" % what)
		_check_heard(_captured(), note, db_to_linear(player.volume_db), what)
	board.generated.disconnect(heard_made)


# Stopping the demo while a note of the board and a generated sound play.
func _stopped_while_playing(main: Node, board: Node, sound: String, kind: String) -> void:
	var player: AudioStreamPlayer = board.players[sound]
	var generator: AudioStreamPlayer = board.generator_players[kind]
	board.buttons[sound].pressed.emit()
	await create_timer(0.2).timeout
	check(player.playing, "the %s note plays" % sound)
	board.generator_buttons[kind].pressed.emit()
	check(generator.playing, "the new %s sound plays" % kind)
	check(await main.stop_player(), "the engine still holds the %s note %d ms after the demo stopped" % [sound, main.STOP_WAIT_MSEC])
	check(not player.playing, "stopping the demo stops the %s note" % sound)
	check(not generator.playing, "stopping the demo stops the new %s sound" % kind)
	check(not board.holds_playbacks(), "the board holds no playback once the demo has stopped")
