extends "res://harness.gd"
# Calls the engine refuses for the library (a wrong count, an argument of a
# type that does not convert) and calls the library refuses itself (a block
# above the ceiling), each with exactly its error lines and the oscillator
# as it was; and the arguments the engine converts as it does for its own
# methods.
#
# Every row runs on an oscillator that has been used (rate 8, a shape, three
# frames) beside a control oscillator used the same way: after the row's
# call both must give the same next block, so a refused call that changed
# the phase, the shape or the rate shows.

const LIMIT = 16777216
const REQUIRED = {"sine": 0, "square": 0, "triangle": 0, "sawtooth": 0, "set_sample_rate": 1,
		"frames": 3}


func run():
	reserve_stdout([BANNER])
	argument_counts()
	argument_types()
	conversions()
	durations()


func make(shape):
	var osc = ClassDB.instantiate("Osc")
	osc.set_sample_rate(8.0)
	osc.call(shape)
	osc.frames(3.0, 3, 0.5)
	return osc


# The engine's line for a refused callv, in its own words.
func callv_error(method, why):
	return engine_error("Error calling method from 'callv': 'Osc::%s': %s" % [method, why], "callv")


# The oscillator after a call equals the control's after the same (or no)
# change.
func check_unchanged(osc, control, what):
	check_same_blocks(osc.frames(3.0, 4, 0.5), control.frames(3.0, 4, 0.5),
			what + ": the oscillator afterwards")
	osc.free()
	control.free()


# One callv the engine refuses: its one line, a null result, nothing changed.
func refused(method, args, why, what = ""):
	var shape = "square" if method == "sawtooth" else "sawtooth"
	var osc = make(shape)
	var control = make(shape)
	if what == "":
		what = "%s%s" % [method, str(args)]
	begin(what, [callv_error(method, why)])
	var result = osc.callv(method, args)
	end()
	check(result == null, "%s: returned %s, expected null" % [what, str(result)])
	check_unchanged(osc, control, what)


func argument_counts():
	var rows = [
		["frames", []],
		["frames", [440.0]],
		["frames", [440.0, 4]],
		["frames", ["a", "b"]],                 # no argument is converted
		["frames", [440.0, 4, 0.5, 1]],
		["frames", [null, null, null, null, null]],
		["set_sample_rate", []],
		["set_sample_rate", [1.0, 2.0]],
		["sine", [1]],
		["square", [1]],
		["triangle", [1.0]],
		["sawtooth", [null]],
	]
	for row in rows:
		refused(row[0], row[1], "Method expected %d argument(s), but called with %d." % [
				REQUIRED[row[0]], row[1].size()])
	# The same from a script that calls the method by name on an untyped
	# variable: GDScript's own error, and the function that made the call
	# stops there.
	var osc = make("sawtooth")
	var control = make("sawtooth")
	begin("osc.sine(1) on an untyped variable", [script_error(
			"Invalid call to function 'sine' in base 'Osc'. Expected 0 argument(s).")])
	untyped_call(osc, "sine", [1])
	end()
	check_unchanged(osc, control, "osc.sine(1)")


# A script error (GDScript's own report) of a call on an untyped variable.
func script_error(text):
	return {"text": text, "script": true}


# Calls `method` by name on an untyped variable, as an untyped script does;
# a refused call ends this function, not the test.
func untyped_call(osc, method, args):
	if method == "sine":
		osc.sine(args[0])
	elif method == "frames":
		osc.frames(args[0], args[1], args[2])


# One value of each variant type, indexed by its type code.
func values_by_type(object):
	return [null, true, 7, 1.5, "440.0", Vector2(1, 2), Vector2i(1, 2), Rect2(), Rect2i(),
			Vector3(), Vector3i(), Transform2D(), Vector4(), Vector4i(), Plane(), Quaternion(),
			AABB(), Basis(), Transform3D(), Projection(), Color(), &"a", NodePath("a"), RID(),
			object, Callable(), Signal(), {}, [0.5], PackedByteArray(), PackedInt32Array(),
			PackedInt64Array(), PackedFloat32Array(), PackedFloat64Array(), PackedStringArray(),
			PackedVector2Array(), PackedVector3Array(), PackedColorArray(), PackedVector4Array()]


func argument_types():
	var object = RefCounted.new()
	var values = values_by_type(object)
	check_eq(values.size(), TYPE_MAX, "a value of every type")
	for code in range(values.size()):
		check_eq(typeof(values[code]), code, "the value of type %s" % type_string(code))
	# [method, position, type, valid arguments]: a bool, an int or a float
	# converts to either number type; nothing else does.
	var parameters = [
		["frames", 1, TYPE_FLOAT, [440.0, 4, 0.5]],
		["frames", 2, TYPE_INT, [440.0, 4, 0.5]],
		["frames", 3, TYPE_FLOAT, [440.0, 4, 0.5]],
		["set_sample_rate", 1, TYPE_FLOAT, [44100.0]],
	]
	for p in parameters:
		for code in range(values.size()):
			if code in [TYPE_BOOL, TYPE_INT, TYPE_FLOAT]:
				continue
			var args = p[3].duplicate()
			args[p[1] - 1] = values[code]
			refused(p[0], args, "Cannot convert argument %d from %s to %s." % [p[1],
					type_string(code), type_string(p[2])],
					"%s: argument %d of type %s" % [p[0], p[1], type_string(code)])
	# Only the first argument that does not convert is reported.
	refused("frames", ["440", 4.0, null], "Cannot convert argument 1 from String to float.")
	refused("frames", [440.0, "4", null], "Cannot convert argument 2 from String to int.")
	# GDScript's own line for a call on an untyped variable.
	var osc = make("sawtooth")
	var control = make("sawtooth")
	begin("osc.frames(440.0, \"4\", 0.5) on an untyped variable", [script_error(
			"Invalid type in function 'frames' in base 'Osc'. Cannot convert argument 2 from "
			+ "String to int.")])
	untyped_call(osc, "frames", [440.0, "4", 0.5])
	end()
	check_unchanged(osc, control, "osc.frames(440.0, \"4\", 0.5)")
	object = null


# Arguments the engine converts, as for its own methods: each call gives the
# block of the converted arguments, with no line.
func conversions():
	# [arguments, the same converted]
	var rows = [
		[[440, 4, 0.5], [440.0, 4, 0.5]],
		[[440.0, 4, 1], [440.0, 4, 1.0]],
		[[true, 4, false], [1.0, 4, 0.0]],
		[[440.0, 4.9, 0.5], [440.0, 4, 0.5]],
		[[440.0, -4.9, 0.5], [440.0, 0, 0.5]],
		[[440.0, true, 0.5], [440.0, 1, 0.5]],
		[[440.0, NAN, 0.5], [440.0, 0, 0.5]],
		[[440.0, -INF, 0.5], [440.0, 0, 0.5]],
		[[16777217, 4, 0.5], [16777216.0, 4, 0.5]],
	]
	for row in rows:
		var osc = make("sawtooth")
		var control = make("sawtooth")
		var what = "frames%s" % str(row[0])
		begin(what)
		var block = osc.callv("frames", row[0])
		end()
		check_same_blocks(block, control.callv("frames", row[1]), what)
		check_unchanged(osc, control, what)
	var osc = make("square")
	var control = make("square")
	begin("set_sample_rate(44100), an int")
	osc.callv("set_sample_rate", [44100])
	end()
	control.set_sample_rate(44100.0)
	check_unchanged(osc, control, "set_sample_rate(44100)")


# A duration counts whole: one of more than 16,777,216 frames is refused
# with one line of the library's, an empty array comes back, and the phase
# stays; none of 0 frames or fewer is an empty array.
func durations():
	var refusal = TAG + ("cannot make a block of %d frames: one block holds at most %d " +
			"frames; render longer sounds in several blocks: the phase carries on")
	# [duration, refused]
	var rows = [
		[4294967301, true], [LIMIT + 1, true], [9223372036854775807, true], [INF, true],
		[1e300, true], [0, false], [-5, false], [-9223372036854775807 - 1, false],
	]
	for row in rows:
		var osc = make("sawtooth")
		var control = make("sawtooth")
		var asked = row[0]
		var counted = asked if typeof(asked) == TYPE_INT else 9223372036854775807
		var shown = str(asked) if typeof(asked) == TYPE_INT else String.num_scientific(asked)
		var what = "frames(3.0, %s, 0.5)" % shown
		var lines = [native(refusal % [counted, LIMIT], "call: frames")] if row[1] else []
		begin(what, lines)
		var block = osc.callv("frames", [3.0, asked, 0.5])
		end()
		check_empty_block(block, what)
		check_unchanged(osc, control, what)
