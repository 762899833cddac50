extends SceneTree
# Renders the demo without a window or a sound card:
#
#   godot --headless --path DEMO -s res://render.gd --osc-demo-out=DIR [--osc-demo-mode=MODE]
#
# MODE is the mode the phrase plays in: "step", the step rule, whose phrase
# is the Godot 3 demo's frame for frame (tools/render_demo.py asks for it,
# so the two demos' recordings can be compared), or "cycle"; without it,
# the mode the demo's stream has in main.tscn.
#
# An AudioEffectRecord on the master bus records what the engine itself mixes
# while the demo plays its phrase. The generator's buffer holds the whole
# phrase and its tail of silence, and all of it goes in inside the same audio
# lock that starts the recording: the recording holds the phrase from its
# first frame, and nothing the main thread does later can leave a gap in it.
# The recording then runs on, with silence after the phrase, until it holds
# the phrase and the largest latency: the recorder stores what the mix gives
# it on a thread of its own, and frames it has not stored yet when it stops
# are lost, so the render waits for them, for as long as that takes (up to
# WAIT_MSEC, then it fails and says so). The recording is then cut to the
# phrase: from the frame where the phrase starts (the engine's mix and the
# player's resampler delay it by some hundred frames), for the phrase's
# length. Writes into DIR:
#
#   osc-demo.wav     the recording (16-bit PCM stereo at the mix rate)
#   info.json        the phrase and the recording, in numbers, and the
#                    mode it played in
#   pushed.bin       every frame the demo pushed, as one stored
#                    PackedVector2Array (its layout is told at _write_all)
#   shapes.dat       a short stretch of each shape at two bend factors, from
#                    fresh nodes, in text columns for gnuplot
#   sounds.json      the sound board's sounds (board.gd): each one's name,
#                    .tres, settings and frames
#   sounds/NAME.f32  each sound's note, from a fresh playback of its .tres
#                    read with mix_audio in the engine's blocks until it
#                    has ended: its left channel (the right is the same),
#                    one float32 a frame, little-endian
#
# The exit status is 0, and the last line "render: done", only when all of it
# was written.

const Main := preload("res://main.gd")
const Board := preload("res://board.gd")
const OUT_ARGUMENT := "--osc-demo-out="
const MODE_ARGUMENT := "--osc-demo-mode="
# The modes MODE_ARGUMENT takes, by name.
const MODES := {"step": Osc.MODE_STEP, "cycle": Osc.MODE_CYCLE}
# Silence pushed with the phrase, so the phrase's last frames leave the
# player's resampler; more silence follows until the recording is complete.
const TAIL_FRAMES := 2048
# The generator's buffer while rendering: the phrase (9.6 s) and its tail.
const BUFFER_SECONDS := 12.0
# How long the render waits, from the phrase's start, for the recording to
# hold the phrase; the mix takes the phrase's 9.6 s of real time.
const WAIT_MSEC := 120000
# The largest delay, in frames, between the recording and the phrase: 194
# on 4.6.3, where Godot 3's was a couple of frames.
const LATENCY_SEARCH := 512
const PICTURE_FREQUENCY := 220.0
const PICTURE_BENDS: Array[float] = [0.5, 0.75]
const PICTURE_FRAMES := 600
# The blocks a sound's note is read in: the engine's own, headless.
const NOTE_BLOCK := 512
# A note that plays on longer than this is taken for one that never ends.
const LONGEST_NOTE_SECONDS := 30.0
# The settings of a sound that sounds.json gives, as the stream names them.
const NOTE_SETTINGS: Array[String] = ["shape", "frequency", "bend_factor", "bend_sweep", "mode", "length",
		"attack", "decay", "sustain", "release", "sweep", "sweep_change", "lowest_frequency", "jump", "jump_time",
		"second_jump", "second_jump_time", "repeat", "vibrato_rate", "vibrato_depth", "low_pass",
		"low_pass_resonance", "low_pass_sweep", "high_pass", "high_pass_sweep", "flanger_delay", "flanger_sweep",
		"seed", "gain"]

var out_dir := ""
var record: AudioEffectRecord
var main: Main
var pushed := PackedVector2Array()
var empty_space := 0
# Frames pushed into the generator: the phrase, then silence.
var frames_in := 0
var phrase_started := false
var phrase_done := false
var started_msec := 0
var finished := false


func _initialize() -> void:
	# Arguments the engine does not know stay among its own; those after
	# "--" or "++" are the user's.
	var mode_name := ""
	for argument in OS.get_cmdline_args() + OS.get_cmdline_user_args():
		if argument.begins_with(OUT_ARGUMENT):
			out_dir = argument.substr(OUT_ARGUMENT.length())
		elif argument.begins_with(MODE_ARGUMENT):
			mode_name = argument.substr(MODE_ARGUMENT.length())
	if out_dir == "":
		printerr("render: no output folder (%sDIR)" % OUT_ARGUMENT)
		_finish(false)
		return
	if mode_name != "" and not MODES.has(mode_name):
		printerr("render: no mode named \"%s\" (%s takes %s)" % [mode_name, MODE_ARGUMENT, " or ".join(PackedStringArray(MODES.keys()))])
		_finish(false)
		return

	record = AudioEffectRecord.new()
	AudioServer.add_bus_effect(0, record)

	main = load("res://main.tscn").instantiate()
	main.start_with = "quiet"
	# The demo's controls show the mode from its _ready on.
	if mode_name != "":
		main.get_node("Player").stream.mode = MODES[mode_name]
	# A far longer buffer than the demo's own 0.1 s, which is short so the
	# controls answer quickly: the whole phrase goes in at once.
	var generator := AudioStreamGenerator.new()
	generator.buffer_length = BUFFER_SECONDS
	main.get_node("PhrasePlayer").stream = generator
	# At 0 dB the mix passes every frame through unchanged (a gain of
	# exactly 1), so the recording holds the very frames the demo pushed,
	# as Godot 3's render does: the two engines turn any other volume into
	# gains a float step apart.
	main.get_node("PhrasePlayer").volume_db = 0.0
	main.block_pushed.connect(_on_block_pushed)
	main.phrase_finished.connect(_on_phrase_finished)
	# The root enters the tree only once _initialize has returned: the demo's
	# _ready runs then, and _process starts the phrase after it.
	root.add_child(main)


func _start_phrase() -> void:
	print("render: mixing at %d Hz, phrase of %d frames (%.3f s)" % [
		AudioServer.get_mix_rate(), main.phrase_frames(),
		main.phrase_frames() / AudioServer.get_mix_rate()])
	# No mix can run between these steps.
	AudioServer.lock()
	record.set_recording_active(true)
	main.start_phrase()
	# The generator's space with nothing in it: what it has left now and
	# what went in.
	empty_space = main.playback.get_frames_available() + main.frames_pushed
	frames_in = main.frames_pushed
	if phrase_done:
		_push_silence(TAIL_FRAMES)
	AudioServer.unlock()
	phrase_started = true
	started_msec = Time.get_ticks_msec()
	if not phrase_done or frames_in != main.phrase_frames() + TAIL_FRAMES:
		printerr("render: the generator's buffer of %d frames does not hold the phrase's %d and the tail's %d" % [
			empty_space, main.phrase_frames(), TAIL_FRAMES])
		finished = true
		_wrap_up(false)


# Pushes up to `count` frames of silence, as many as the generator takes.
func _push_silence(count: int) -> void:
	count = mini(count, main.playback.get_frames_available())
	if count <= 0:
		return
	var silence := PackedVector2Array()
	silence.resize(count)
	silence.fill(Vector2.ZERO)
	if main.playback.push_buffer(silence):
		frames_in += count


func _on_block_pushed(block: PackedVector2Array) -> void:
	if not phrase_done:
		pushed.append_array(block)


func _on_phrase_finished() -> void:
	phrase_done = true


func _process(_delta: float) -> bool:
	if finished:
		return false
	if not phrase_started:
		if main.is_node_ready():
			_start_phrase()
		return false
	# Silence keeps the player fed, so the mix runs on as before.
	_push_silence(main.playback.get_frames_available())
	# Until the mix has taken the phrase and its tail from the generator, the
	# recording cannot hold them.
	var mixed := frames_in - (empty_space - main.playback.get_frames_available())
	var recorded := 0
	if mixed >= main.phrase_frames() + TAIL_FRAMES:
		recorded = _recorded_frames()
		if recorded >= main.phrase_frames() + LATENCY_SEARCH:
			AudioServer.lock()
			record.set_recording_active(false)
			AudioServer.unlock()
			finished = true
			_wrap_up(true)
			return false
	if Time.get_ticks_msec() - started_msec > WAIT_MSEC:
		printerr("render: after %d ms the mix has taken %d frames and the recording holds %d, fewer than the phrase's %d and %d of latency" % [
			WAIT_MSEC, mixed, recorded, main.phrase_frames(), LATENCY_SEARCH])
		finished = true
		_wrap_up(false)
	return false


# The frames the recorder has stored so far (it stores them on its own
# thread, in steps).
func _recorded_frames() -> int:
	var recording := record.get_recording()
	if recording == null:
		return 0
	@warning_ignore("integer_division")
	return recording.data.size() / 4


# Writes the files (if `write`), then quits once the demo's player has
# stopped: quitting while it plays leaves its playback leaked.
func _wrap_up(write: bool) -> void:
	var written := write and _write_all()
	AudioServer.remove_bus_effect(0, AudioServer.get_bus_effect_count(0) - 1)
	record = null
	if not await main.stop_player():
		printerr("render: the engine still holds the demo's playback %d ms after it stopped" % Main.STOP_WAIT_MSEC)
		written = false
	_finish(written)


func _finish(written: bool) -> void:
	finished = true
	if written:
		print("render: done")
	quit(0 if written else 1)


func _write_all() -> bool:
	var mix_rate := AudioServer.get_mix_rate()
	var phrase_frames := main.phrase_frames()
	if pushed.size() != phrase_frames:
		printerr("render: the demo pushed %d phrase frames, expected %d" % [pushed.size(), phrase_frames])
		return false

	var recording := record.get_recording()
	if recording == null:
		printerr("render: nothing was recorded")
		return false
	if recording.format != AudioStreamWAV.FORMAT_16_BITS or not recording.stereo:
		printerr("render: the recording is not 16-bit stereo")
		return false
	var data := recording.data
	# Four bytes a frame: two 16-bit channels.
	@warning_ignore("integer_division")
	var recorded_frames := data.size() / 4
	var latency := _latency(data, main.phrase_player.volume_db)
	if latency < 0:
		return false
	if recorded_frames < latency + phrase_frames:
		printerr("render: recorded %d frames, fewer than the phrase's %d after %d frames of latency" % [
			recorded_frames, phrase_frames, latency])
		return false
	var cut := AudioStreamWAV.new()
	cut.format = recording.format
	cut.stereo = recording.stereo
	cut.mix_rate = recording.mix_rate
	cut.data = data.slice(4 * latency, 4 * (latency + phrase_frames))
	if cut.save_to_wav(out_dir.path_join("osc-demo.wav")) != OK:
		printerr("render: cannot write osc-demo.wav")
		return false

	var info := {
		"mix_rate": mix_rate,
		"phrase_frames": phrase_frames,
		"phrase_seconds": phrase_frames / mix_rate,
		"recorded_frames": recorded_frames,
		"latency_frames": latency,
		"recording_mix_rate": recording.mix_rate,
		"volume_db": main.phrase_player.volume_db,
		"mode": MODES.find_key(main.stream.mode),
		"steps": main.phrase,
	}
	if not _write_text("info.json", JSON.stringify(info)):
		return false

	# store_var writes, all little-endian: a uint32 byte count of what
	# follows (8 + 8 * N), the uint32 type code 35 (Godot 4's
	# PACKED_VECTOR2_ARRAY, where Godot 3 wrote 24 for its PoolVector2Array),
	# a uint32 N (the frames), then N pairs of float32 x (left), y (right).
	# An engine built with 64-bit real_t would add the flag 1 << 16 to the
	# type code and store float64 pairs; Debian's and the official builds
	# use 32-bit floats.
	var file := FileAccess.open(out_dir.path_join("pushed.bin"), FileAccess.WRITE)
	if file == null:
		printerr("render: cannot write pushed.bin (%s)" % error_string(FileAccess.get_open_error()))
		return false
	file.store_var(pushed)
	file.close()

	return _write_text("shapes.dat", _shape_table(mix_rate)) and _write_sounds(mix_rate)


# A note's frames: a fresh playback of STREAM, read with mix_audio until it
# has ended, then cut to the frames it played (its position, in frames; the
# rest of the last block is silence). Empty if it plays on for more than
# LONGEST_NOTE_SECONDS.
static func render_note(stream: AudioStream, mix_rate: float) -> PackedVector2Array:
	# (Untyped: mix_audio is looked up when called, as in main.gd.)
	var playback = stream.instantiate_playback()
	playback.start()
	var frames := PackedVector2Array()
	var most := roundi(LONGEST_NOTE_SECONDS * mix_rate)
	while playback.is_playing() and frames.size() < most:
		frames.append_array(playback.mix_audio(1.0, NOTE_BLOCK))
	if playback.is_playing():
		playback.stop()
		return PackedVector2Array()
	frames.resize(roundi(playback.get_playback_position() * mix_rate))
	return frames


# Every sound of the board, from its .tres: sounds.json and sounds/*.f32.
func _write_sounds(mix_rate: float) -> bool:
	var folder := out_dir.path_join("sounds")
	if DirAccess.make_dir_recursive_absolute(folder) != OK:
		printerr("render: cannot make %s" % folder)
		return false
	var sounds := []
	for sound in Board.SOUNDS:
		var path := Board.path_of(sound)
		var stream: AudioStream = load(path)
		if stream == null:
			printerr("render: cannot load %s" % path)
			return false
		var frames := render_note(stream, mix_rate)
		if frames.is_empty():
			printerr("render: %s plays on for more than %d s" % [path, LONGEST_NOTE_SECONDS])
			return false
		var left := PackedFloat32Array()
		left.resize(frames.size())
		for i in frames.size():
			left[i] = frames[i].x
		var file := FileAccess.open(folder.path_join(sound + ".f32"), FileAccess.WRITE)
		if file == null:
			printerr("render: cannot write sounds/%s.f32 (%s)" % [sound, error_string(FileAccess.get_open_error())])
			return false
		file.store_buffer(left.to_byte_array())
		file.close()
		var settings := {}
		for setting in NOTE_SETTINGS:
			settings[setting] = stream.get(setting)
		sounds.append({"name": sound, "path": path, "frames": frames.size(), "settings": settings})
	return _write_text("sounds.json", JSON.stringify({"mix_rate": mix_rate, "sounds": sounds}))


# The frames between the start of the recording and the phrase's first frame:
# the mix and the player's resampler hold some frames back. Found by matching
# the recording's first frames against the pushed ones at each candidate
# offset; -1 if none matches.
func _latency(data: PackedByteArray, volume_db: float) -> int:
	var scale := db_to_linear(volume_db) * 32768.0
	var window := 256
	var reader := StreamPeerBuffer.new()
	reader.data_array = data.slice(0, 4 * (window + LATENCY_SEARCH))
	var left: Array[int] = []
	for i in window + LATENCY_SEARCH:
		left.append(reader.get_16())
		reader.get_16()
	for offset in LATENCY_SEARCH:
		var matches := true
		for i in window:
			if absf(left[offset + i] - pushed[i].x * scale) > 2.0:
				matches = false
				break
		if matches:
			return offset
	printerr("render: the recording does not start with the phrase")
	return -1


# A short stretch of every shape at each picture bend factor, each from a
# fresh node (phase 0): one line per frame, time in milliseconds first.
func _shape_table(mix_rate: float) -> String:
	var columns: Array[PackedVector2Array] = []
	var header := "# time_ms"
	for shape_name in Main.SHAPES:
		for b in PICTURE_BENDS:
			var node := Osc.new()
			node.set_sample_rate(mix_rate)
			node.call(shape_name)
			columns.append(node.frames(PICTURE_FREQUENCY, PICTURE_FRAMES, b))
			node.free()
			header += " %s_bend_%s" % [shape_name, str(b)]
	var lines := PackedStringArray([header])
	for i in PICTURE_FRAMES:
		var line := "%.5f" % (1000.0 * i / mix_rate)
		for column in columns:
			line += " %.6f" % column[i].x
		lines.append(line)
	return "\n".join(lines) + "\n"


func _write_text(file_name: String, text: String) -> bool:
	var file := FileAccess.open(out_dir.path_join(file_name), FileAccess.WRITE)
	if file == null:
		printerr("render: cannot write %s (%s)" % [file_name, error_string(FileAccess.get_open_error())])
		return false
	file.store_string(text)
	file.close()
	return true
