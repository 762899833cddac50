extends SceneTree
# The script every Godot 4 engine test extends (the runner copies this file
# into each test project as res://harness.gd), in Godot 4's GDScript; the
# Godot 3 tests' harness speaks the same protocol to the same runner:
#
#   extends "res://harness.gd"
#
#   func run():
#       check(...)        # may await
#
# run() starts on the first frame. Once it has returned, "@@done" goes to stderr and the engine quits
# with 0 only when every check passed (1 otherwise, and 1 if run() never
# returns). Failed checks go to stderr as "@@fail".
#
# begin(name, errors, stdout) ... end() put markers on stderr and stdout
# around a step; the runner requires the error lines between them to equal
# `errors` exactly (see native(), native_like() and engine_error()) and the
# stdout lines to equal `stdout` exactly.

const METHODS = ["sine", "square", "triangle", "sawtooth", "noise", "set_sample_rate", "frames", "set_shape",
		"get_shape", "get_sample_rate", "set_mode",
		"get_mode", "set_band_limited", "get_band_limited", "set_noise_color", "get_noise_color"]
const BANNER = "DAS IST TARVELON."
const TAG = "osc_gdextension: "

var checks = 0
var failures = 0
var _block = ""
var _buffer = StreamPeerBuffer.new()


func _initialize():
	# The root enters the tree once _initialize has returned: from the first
	# frame on, a node added to it becomes ready at once.
	await process_frame
	await run()
	if _block != "":
		fail("block '%s' never ended" % _block)
		end()
	printerr("@@done ", JSON.stringify({"checks": checks, "failures": failures}))
	quit(0 if failures == 0 else 1)


# The test's checks.
func run():
	fail("the test script has no run()")


# ------------------------------------------------------------ expectations

# One expected error line of the library: its exact text, and where it is
# reported: the marker at the end of the reporting source line, without its
# "// ": "call: frames" for the row of frames in the methods table.
func native(text, at):
	return {"text": text, "at": at}


# The same with a regular expression for the whole text (named groups keep
# their value for the whole run).
func native_like(pattern, at, distinct = []):
	return {"re": pattern, "at": at, "distinct": distinct}


# The same line of the library's any number of times, 0 included, in any
# order with the block's other lines: what threads that race send.
func native_any(text, at):
	return {"text": text, "at": at, "times": [0, null]}


# A script error of the engine's, in its words, up to `most` times, in any
# order with the block's other lines.
func script_error_any(text, most):
	return {"text": text, "script": true, "times": [0, most]}


# One expected error line of the engine's own, in its words, from the
# engine function `function` (the C++ function its "at:" line names).
func engine_error(text, function):
	return {"text": text, "engine": function}


func begin(name, errors = [], stdout = []):
	if _block != "":
		fail("block '%s' begun inside block '%s'" % [name, _block])
		end()
	_block = name
	printerr("@@begin ", JSON.stringify({"name": name, "errors": errors}))
	print("@@begin ", JSON.stringify({"name": name, "stdout": stdout}))


func end():
	_block = ""
	printerr("@@end")
	print("@@end")


# Lines that may appear on stdout only inside blocks that expect them.
func reserve_stdout(lines):
	print("@@reserve ", JSON.stringify(lines))


# ------------------------------------------------------------------ checks

func fail(what):
	checks += 1
	failures += 1
	printerr("@@fail ", what)
	return false


func check(ok, what):
	if not ok:
		return fail(what)
	checks += 1
	return true


func check_eq(actual, expected, what):
	if typeof(actual) == typeof(expected) and actual == expected:
		checks += 1
		return true
	return fail("%s: got %s (%s), expected %s (%s)" % [what, str(actual),
			type_string(typeof(actual)), str(expected), type_string(typeof(expected))])


# ------------------------------------------------------------------ players

# Plays `stream` in a new AudioStreamPlayer until it emits `finished`
# (await it): that came between `early` seconds before the stream's length
# and `late` after it, and the player stopped by itself.
func play_to_finished(stream: AudioStream, what: String, early := 0.05, late := 0.2):
	var player := AudioStreamPlayer.new()
	player.stream = stream
	root.add_child(player)
	var started := Time.get_ticks_msec()
	player.play()
	await player.finished
	var took := (Time.get_ticks_msec() - started) / 1000.0
	var length := stream.get_length()
	check(took >= length - early and took < length + late,
			"finished came %.3f s after play() for %s of %.3f s" % [took, what, length])
	check(not player.playing, "the player stopped by itself")
	# Not while it emits `finished`.
	player.queue_free()


# ------------------------------------------------------------------ streams

# The kinds of sound AudioStreamOsc.generate makes, as it names them.
const SOUND_KINDS = ["pickup", "laser", "explosion", "powerup", "hit", "jump", "blip", "random"]


# Every setting of an AudioStreamOsc (its stored properties), by name.
func settings_of(stream: Object) -> Dictionary:
	var settings := {}
	for p in ClassDB.class_get_property_list("AudioStreamOsc", true):
		if p.usage & PROPERTY_USAGE_STORAGE:
			settings[p.name] = stream.get(p.name)
	return settings


# ------------------------------------------------------------------ floats

# The bit pattern of x rounded to a 32-bit float, as an unsigned number.
func bits(x):
	_buffer.clear()
	_buffer.put_float(x)
	_buffer.seek(0)
	return _buffer.get_u32()


func from_bits(u):
	_buffer.clear()
	_buffer.put_u32(u)
	_buffer.seek(0)
	return _buffer.get_float()


# A double from its low and high 32-bit halves.
func double_from_halves(halves):
	_buffer.clear()
	_buffer.put_u32(int(halves[0]))
	_buffer.put_u32(int(halves[1]))
	_buffer.seek(0)
	return _buffer.get_double()


static func is_nan_bits(u):
	return (u & 0x7f800000) == 0x7f800000 and (u & 0x007fffff) != 0


# Equal bit patterns; an expected NaN accepts any NaN (its sign and payload
# are not part of the oscillator's results).
static func same_bits(actual, expected):
	if is_nan_bits(expected):
		return is_nan_bits(actual)
	return actual == expected


func show(u):
	return "%s (0x%08x)" % [str(from_bits(u)), u]


# The expected bits of a list of samples given as numbers.
func bits_of(samples):
	var out = []
	for s in samples:
		out.append(bits(s))
	return out


# The left channel's bits of every frame of a block.
func left_bits(block):
	var out = []
	for i in range(block.size()):
		out.append(bits(block[i].x))
	return out


# A block is a PackedVector2Array of the expected samples' bits, left = right.
func check_frames(block, expected, what):
	if typeof(block) != TYPE_PACKED_VECTOR2_ARRAY:
		return fail("%s: returned %s (%s), expected a PackedVector2Array" % [
				what, str(block), type_string(typeof(block))])
	if block.size() != expected.size():
		return fail("%s: %d frames, expected %d" % [what, block.size(), expected.size()])
	for i in range(expected.size()):
		var frame = block[i]
		var x = bits(frame.x)
		var y = bits(frame.y)
		var e = int(expected[i])
		if not same_bits(x, e) or not same_bits(y, e):
			return fail("%s: frame %d is (%s, %s), expected %s" % [what, i, show(x), show(y),
					show(e)])
	checks += 1
	return true


# Two blocks are the same frames, bit for bit.
func check_same_blocks(block, expected_block, what):
	if typeof(expected_block) != TYPE_PACKED_VECTOR2_ARRAY:
		return fail("%s: the block to compare with is %s" % [what,
				type_string(typeof(expected_block))])
	return check_frames(block, left_bits(expected_block), what)


# An empty PackedVector2Array: what a refused frames call returns.
func check_empty_block(block, what):
	return check(typeof(block) == TYPE_PACKED_VECTOR2_ARRAY and block.size() == 0,
			"%s: returned %s (%s), expected an empty PackedVector2Array" % [what, str(block),
			type_string(typeof(block))])
