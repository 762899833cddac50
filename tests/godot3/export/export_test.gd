extends Node
# Rides along in an exported demo as an autoload, so the game starts as it
# would for a player (its main scene, playing the phrase), and checks that
# the phrase is played: every frame of it pushed through the node, and the
# engine's own mix, read from the master bus's peak meter, loud while the
# phrase plays. Then quits.
#
# Prints "export test: passed" and exits with 0 only if every check passed.

# Far longer than the phrase's 9.6 s.
const TIMEOUT_MSEC = 60000
# The level the master bus must reach, and hold for most of the phrase.
const MIN_PEAK = 0.1
const MIN_LOUD_SHARE = 0.9

var main: Node = null
var started_msec := 0
# The master bus's peak, linear, while the phrase plays: one reading a frame,
# from the first loud one on, taken only when the generator has not run dry
# since the reading before (a busy machine may starve the game, and a dry
# mix is quiet through no fault of the node's).
var peaks := []
var heard := false
var last_skips := -1
var dry_readings := 0
var done := false
var failures := []


func _ready() -> void:
	OS.exit_code = 1
	started_msec = OS.get_ticks_msec()


func _process(_delta: float) -> void:
	if done:
		return
	if main == null:
		main = get_tree().current_scene
		if main == null:
			return
		main.connect("phrase_finished", self, "_on_phrase_finished")
	var peak := db2linear(max(AudioServer.get_bus_peak_volume_left_db(0, 0),
		AudioServer.get_bus_peak_volume_right_db(0, 0)))
	var skips: int = main.playback.get_skips() if main.playback != null else -1
	heard = heard or peak >= MIN_PEAK
	if heard:
		if skips == last_skips:
			peaks.append(peak)
		else:
			dry_readings += 1
	last_skips = skips
	if OS.get_ticks_msec() - started_msec > TIMEOUT_MSEC:
		_check(false, "the phrase did not finish in %d ms" % TIMEOUT_MSEC)
		_finish()


func _on_phrase_finished() -> void:
	var phrase_frames: int = main.phrase_frames()
	_check(main.frames_pushed == phrase_frames,
		"the game pushed %d frames, the phrase has %d" % [main.frames_pushed, phrase_frames])
	# The last push comes a buffer's length before the phrase is heard to its
	# end; the readings up to it are all within the phrase.
	var end_msec := OS.get_ticks_msec()
	_check(heard, "the master bus never reached %.2f" % MIN_PEAK)
	var loud := 0
	var top := 0.0
	for peak in peaks:
		top = max(top, peak)
		if peak >= MIN_PEAK:
			loud += 1
	_check(peaks.size() >= 10, "only %d meter readings during the phrase" % peaks.size())
	if not peaks.empty():
		_check(float(loud) / peaks.size() >= MIN_LOUD_SHARE,
			"the master bus reached %.2f in only %d of %d readings" % [MIN_PEAK, loud, peaks.size()])
	print("export test: %d frames pushed in %d ms; master bus peak %.3f, at least %.2f in %d of %d readings (%d left out, the generator dry)" % [
		main.frames_pushed, end_msec - started_msec, top, MIN_PEAK, loud, peaks.size(), dry_readings])
	_finish()


func _check(condition: bool, what: String) -> void:
	if not condition:
		failures.append(what)


func _finish() -> void:
	done = true
	if failures.empty():
		print("export test: passed")
		OS.exit_code = 0
	else:
		for failure in failures:
			printerr("export test: FAILED: ", failure)
	get_tree().quit()
