extends SceneTree
# Renders the demo without a window or a sound card:
#
#   godot3-server --path DEMO -s res://render.gd --osc-demo-out=DIR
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
# phrase: from the frame where the phrase starts (the player's resampler
# delays it by a couple of frames), for the phrase's length. Writes into DIR:
#
#   osc-demo.wav     the recording (16-bit PCM stereo at the mix rate)
#   info.json        the phrase and the recording, in numbers
#   pushed.bin       every frame the demo pushed, as one stored PoolVector2Array
#   shapes.dat       a short stretch of each shape at two bend factors, from
#                    fresh nodes, in text columns for gnuplot
#
# The exit status is 0, and the last line "render: done", only when all of it
# was written.

const Main = preload("res://main.gd")
const OUT_ARGUMENT = "--osc-demo-out="
# Silence pushed with the phrase, so the phrase's last frames leave the
# player's resampler; more silence follows until the recording is complete.
const TAIL_FRAMES = 2048
# The generator's buffer while rendering: the phrase (9.6 s) and its tail.
const BUFFER_SECONDS = 12.0
# How long the render waits, from the phrase's start, for the recording to
# hold the phrase; the mix takes the phrase's 9.6 s of real time.
const WAIT_MSEC = 120000
# The largest delay, in frames, between the recording and the phrase.
const LATENCY_SEARCH = 64
const PICTURE_FREQUENCY = 220.0
const PICTURE_BENDS = [0.5, 0.75]
const PICTURE_FRAMES = 600

var out_dir := ""
var record: AudioEffectRecord
var main
var pushed := PoolVector2Array()
var empty_space := 0
# Frames pushed into the generator: the phrase, then silence.
var frames_in := 0
var phrase_done := false
var started_msec := 0
var finished := false


func _initialize() -> void:
	OS.exit_code = 1
	for argument in OS.get_cmdline_args():
		if argument.begins_with(OUT_ARGUMENT):
			out_dir = argument.substr(OUT_ARGUMENT.length())
	if out_dir == "":
		printerr("render: no output folder (%sDIR)" % OUT_ARGUMENT)
		finished = true
		quit()
		return

	record = AudioEffectRecord.new()
	AudioServer.add_bus_effect(0, record)

	main = load("res://main.tscn").instance()
	main.start_with = "quiet"
	# A far longer buffer than the demo's own 0.1 s, which is short so the
	# controls answer quickly: the whole phrase goes in at once.
	var generator := AudioStreamGenerator.new()
	generator.buffer_length = BUFFER_SECONDS
	main.get_node("Player").stream = generator
	# At 0 dB the mix passes every frame through unchanged (a gain of
	# exactly 1), so the recording holds the very frames the demo pushed,
	# as Godot 4's render does: the two engines turn any other volume into
	# gains a float step apart.
	main.get_node("Player").volume_db = 0.0
	root.add_child(main)
	main.connect("block_pushed", self, "_on_block_pushed")
	main.connect("phrase_finished", self, "_on_phrase_finished")
	empty_space = main.playback.get_frames_available()
	print("render: mixing at %d Hz, phrase of %d frames (%.3f s)" % [
		AudioServer.get_mix_rate(), main.phrase_frames(),
		main.phrase_frames() / AudioServer.get_mix_rate()])

	# No mix can run between these steps.
	AudioServer.lock()
	record.set_recording_active(true)
	main.start_phrase()
	frames_in = main.frames_pushed
	if phrase_done:
		_push_silence(TAIL_FRAMES)
	AudioServer.unlock()
	started_msec = OS.get_ticks_msec()
	if not phrase_done or frames_in != main.phrase_frames() + TAIL_FRAMES:
		printerr("render: the generator's buffer of %d frames does not hold the phrase's %d and the tail's %d" % [
			empty_space, main.phrase_frames(), TAIL_FRAMES])
		finished = true
		quit()


# Pushes up to `count` frames of silence, as many as the generator takes.
func _push_silence(count: int) -> void:
	count = int(min(count, main.playback.get_frames_available()))
	if count <= 0:
		return
	var silence := PoolVector2Array()
	silence.resize(count)
	for i in count:
		silence[i] = Vector2.ZERO
	if main.playback.push_buffer(silence):
		frames_in += count


func _on_block_pushed(block: PoolVector2Array) -> void:
	if not phrase_done:
		pushed.append_array(block)


func _on_phrase_finished() -> void:
	phrase_done = true


func _idle(_delta: float) -> bool:
	if finished:
		return false
	# Silence keeps the player fed, so the mix runs on as before.
	_push_silence(main.playback.get_frames_available())
	# Until the mix has taken the phrase and its tail from the generator, the
	# recording cannot hold them.
	var mixed: int = frames_in - (empty_space - main.playback.get_frames_available())
	var recorded := 0
	if mixed >= main.phrase_frames() + TAIL_FRAMES:
		recorded = _recorded_frames()
		if recorded >= main.phrase_frames() + LATENCY_SEARCH:
			AudioServer.lock()
			record.set_recording_active(false)
			AudioServer.unlock()
			finished = true
			var written := _write_all()
			AudioServer.remove_bus_effect(0, AudioServer.get_bus_effect_count(0) - 1)
			record = null
			if written:
				print("render: done")
				OS.exit_code = 0
			quit()
			return false
	if OS.get_ticks_msec() - started_msec > WAIT_MSEC:
		printerr("render: after %d ms the mix has taken %d frames and the recording holds %d, fewer than the phrase's %d and %d of latency" % [
			WAIT_MSEC, mixed, recorded, main.phrase_frames(), LATENCY_SEARCH])
		finished = true
		quit()
	return false


# The frames the recorder has stored so far (it stores them on its own
# thread, in steps).
func _recorded_frames() -> int:
	var recording: AudioStreamSample = record.get_recording()
	if recording == null:
		return 0
	return recording.data.size() / 4


func _write_all() -> bool:
	var mix_rate := AudioServer.get_mix_rate()
	var phrase_frames: int = main.phrase_frames()
	if pushed.size() != phrase_frames:
		printerr("render: the demo pushed %d phrase frames, expected %d" % [pushed.size(), phrase_frames])
		return false

	var recording: AudioStreamSample = record.get_recording()
	if recording.format != AudioStreamSample.FORMAT_16_BITS or not recording.stereo:
		printerr("render: the recording is not 16-bit stereo")
		return false
	var recorded_frames: int = recording.data.size() / 4
	var latency := _latency(recording.data, main.player.volume_db)
	if latency < 0:
		return false
	if recorded_frames < latency + phrase_frames:
		printerr("render: recorded %d frames, fewer than the phrase's %d after %d frames of latency" % [
			recorded_frames, phrase_frames, latency])
		return false
	var cut := AudioStreamSample.new()
	cut.format = recording.format
	cut.stereo = recording.stereo
	cut.mix_rate = recording.mix_rate
	cut.data = recording.data.subarray(4 * latency, 4 * (latency + phrase_frames) - 1)
	if cut.save_to_wav(out_dir.plus_file("osc-demo.wav")) != OK:
		printerr("render: cannot write osc-demo.wav")
		return false

	var info := {
		"mix_rate": mix_rate,
		"phrase_frames": phrase_frames,
		"phrase_seconds": phrase_frames / mix_rate,
		"recorded_frames": recorded_frames,
		"latency_frames": latency,
		"recording_mix_rate": recording.mix_rate,
		"volume_db": main.player.volume_db,
		"steps": main.phrase,
	}
	if not _write_text("info.json", to_json(info)):
		return false

	var file := File.new()
	if file.open(out_dir.plus_file("pushed.bin"), File.WRITE) != OK:
		printerr("render: cannot write pushed.bin")
		return false
	file.store_var(pushed)
	file.close()

	return _write_text("shapes.dat", _shape_table(mix_rate))


# The frames between the start of the recording and the phrase's first frame:
# the player's resampler holds a few frames back. Found by matching the
# recording's first frames against the pushed ones at each candidate offset;
# -1 if none matches.
func _latency(data: PoolByteArray, volume_db: float) -> int:
	var scale := db2linear(volume_db) * 32768.0
	var window := 256
	var reader := StreamPeerBuffer.new()
	reader.data_array = data.subarray(0, 4 * (window + LATENCY_SEARCH) - 1)
	var left := []
	for i in window + LATENCY_SEARCH:
		left.append(reader.get_16())
		reader.get_16()
	for offset in LATENCY_SEARCH:
		var matches := true
		for i in window:
			if abs(left[offset + i] - pushed[i].x * scale) > 2.0:
				matches = false
				break
		if matches:
			return offset
	printerr("render: the recording does not start with the phrase")
	return -1


# A short stretch of every shape at each picture bend factor, each from a
# fresh node (phase 0): one line per frame, time in milliseconds first.
func _shape_table(mix_rate: float) -> String:
	var columns := []
	var header := "# time_ms"
	var script = load("res://addons/osc/osc.gdns")
	for name in Main.SHAPES:
		for b in PICTURE_BENDS:
			var node = script.new()
			node.set_sample_rate(mix_rate)
			node.call(name)
			columns.append(node.frames(PICTURE_FREQUENCY, PICTURE_FRAMES, b))
			node.free()
			header += " %s_bend_%s" % [name, str(b)]
	var lines := PoolStringArray([header])
	for i in PICTURE_FRAMES:
		var line: String = "%.5f" % (1000.0 * i / mix_rate)
		for column in columns:
			line += " %.6f" % column[i].x
		lines.append(line)
	return lines.join("\n") + "\n"


func _write_text(name: String, text: String) -> bool:
	var file := File.new()
	if file.open(out_dir.plus_file(name), File.WRITE) != OK:
		printerr("render: cannot write %s" % name)
		return false
	file.store_string(text)
	file.close()
	return true
