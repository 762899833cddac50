extends Node
# Rides along in an exported Godot 4 demo as an autoload, so the game starts
# as it would for a player (its main scene, playing the phrase), and checks
# that the phrase is played: every frame of it pushed through the node, and
# the engine's own mix, read from the master bus's peak meter, loud while
# the phrase plays. The release template takes no -s, so the check has to be
# part of the game.
#
# Prints "export test: passed" and exits with 0 only if every check passed,
# after stopping the demo's player: a playback the engine still holds as it
# quits is reported as leaked.

# Far longer than the phrase's 9.6 s.
const TIMEOUT_MSEC := 60000
# The level the master bus must reach, and hold for most of the phrase.
const MIN_PEAK := 0.1
const MIN_LOUD_SHARE := 0.9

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
	_finish()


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
	if failed == 0:
		print("export test: passed")
	get_tree().quit(0 if failed == 0 else 1)
