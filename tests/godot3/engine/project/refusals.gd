extends "res://harness.gd"
# Calls the library refuses, each with exactly its error lines, a null
# result and the oscillator as it was; and the engine integers that a
# duration takes modulo 2^32.
#
# Every row runs on an oscillator that has been used (rate 8, a shape, three
# frames) beside a control oscillator used the same way: after the row's
# call both must give the same next block, so a refused call that changed
# the phase, the shape or the rate shows.

var Osc = load("res://addons/osc/osc.gdns")


func run():
	reserve_stdout([BANNER])
	argument_counts()
	argument_types()
	accepted_calls()
	durations()


func make(shape):
	var osc = Osc.new()
	osc.set_sample_rate(8.0)
	osc.call(shape)
	osc.frames(3.0, 3, 0.5)
	return osc


func count_line(required, given):
	if given < required:
		return "Incorrect number of parameters: required %d but got %d" % [required, given]
	return "Incorrect number of parameters: expected at most %d but got %d" % [required, given]


func conversion_line(position, name, type, expected, got):
	return ("Cannot convert argument #%d (%s) to %s: invalid variant type: expected %s, got %s"
			+ " (non-primitive types may impose structural checks)") % [
			position, name, type, expected, got]


# Runs one call in its block and checks the result and the state after it.
# `lines` are the expected texts, all reported at the method's row.
func refused(method, args, lines, what = ""):
	var shape = "square" if method == "sawtooth" else "sawtooth"
	var osc = make(shape)
	var control = make(shape)
	var expected = []
	for text in lines:
		expected.append(native(text, "method: " + method))
	if what == "":
		what = "%s%s" % [method, str(args)]
	begin(what, expected)
	var result = osc.callv(method, args)
	end()
	check_nil(result, what)
	check_same_blocks(osc.frames(3.0, 4, 0.5), control.frames(3.0, 4, 0.5),
			what + ": the oscillator afterwards")
	osc.free()
	control.free()


func argument_counts():
	# [method, arguments]; every method requires exactly its parameters.
	var required = {"_ready": 0, "sine": 0, "square": 0, "triangle": 0, "sawtooth": 0,
			"set_sample_rate": 1, "frames": 3}
	var rows = [
		["frames", []],
		["frames", [440.0]],
		["frames", [440.0, 4]],
		["frames", ["a", "b"]],                 # no argument is converted
		["frames", [440.0, 4, 0.5, 1]],
		["frames", [null, null, null, null, null]],
		["set_sample_rate", []],
		["set_sample_rate", [1.0, 2.0]],
		["set_sample_rate", [44100, 2]],
		["sine", [1]],
		["square", [1]],
		["triangle", [1.0]],
		["sawtooth", [null]],
		["sine", [1, 2]],
		["_ready", [1]],                        # and no banner (stdout [])
	]
	for row in rows:
		refused(row[0], row[1], [count_line(required[row[0]], row[1].size())])


# One value of each engine type, indexed by its type code.
func values_by_type(object):
	return [null, true, 7, 1.5, "440.0", Vector2(1, 2), Rect2(), Vector3(), Transform2D(),
			Plane(), Quat(), AABB(), Basis(), Transform(), Color(), NodePath("a"), RID(),
			object, {}, [0.5], PoolByteArray(), PoolIntArray(), PoolRealArray(),
			PoolStringArray(), PoolVector2Array(), PoolVector3Array(), PoolColorArray()]


func argument_types():
	var object = Reference.new()
	var values = values_by_type(object)
	for code in range(values.size()):
		check_eq(typeof(values[code]), code, "the value of type %s" % TYPE_NAMES[code])
	# [method, position, name, type, accepted code, valid arguments]
	var parameters = [
		["frames", 1, "frequency", "f32", TYPE_REAL, [440.0, 4, 0.5]],
		["frames", 2, "duration", "i32", TYPE_INT, [440.0, 4, 0.5]],
		["frames", 3, "bend_factor", "f32", TYPE_REAL, [440.0, 4, 0.5]],
		["set_sample_rate", 1, "sample_rate", "f32", TYPE_REAL, [44100.0]],
	]
	for p in parameters:
		for code in range(values.size()):
			if code == p[4]:
				continue
			var args = p[5].duplicate()
			args[p[1] - 1] = values[code]
			refused(p[0], args, [conversion_line(p[1], p[2], p[3], TYPE_NAMES[p[4]],
					TYPE_NAMES[code])],
					"%s: argument #%d (%s) of type %s" % [p[0], p[1], p[2], TYPE_NAMES[code]])
	# Only the first wrong argument is reported.
	var rows = [
		[[440, 4, 0.5], 1, "frequency", "f32", "float", "int"],
		[[440.0, 4.0, 0.5], 2, "duration", "i32", "int", "float"],
		[[440.0, 4, null], 3, "bend_factor", "f32", "float", "Nil"],
		[["440", 4.0, null], 1, "frequency", "f32", "float", "String"],
		[[440.0, 4.0, null], 2, "duration", "i32", "int", "float"],
		[[440.0, 4, 1], 3, "bend_factor", "f32", "float", "int"],
	]
	for row in rows:
		refused("frames", row[0], [conversion_line(row[1], row[2], row[3], row[4], row[5])])
	refused("set_sample_rate", [44100],
			[conversion_line(1, "sample_rate", "f32", "float", "int")])


# Calls with the right arguments: no lines, a null result, and the same
# effect as on the control.
func accepted_calls():
	var rows = [
		["set_sample_rate", [44100.0]],
		["set_sample_rate", [0.1]],
		["sine", []],
		["square", []],
		["triangle", []],
		["sawtooth", []],
	]
	for row in rows:
		var osc = make("sawtooth")
		var control = make("sawtooth")
		var what = "%s%s" % row
		begin(what)
		var result = osc.callv(row[0], row[1])
		end()
		check_nil(result, what)
		control.callv(row[0], row[1])
		check_same_blocks(osc.frames(3.0, 4, 0.5), control.frames(3.0, 4, 0.5),
				what + ": the oscillator afterwards")
		osc.free()
		control.free()


# An engine integer duration is cut to its low 32 bits: [duration, frames].
func durations():
	var rows = [
		[4294967301, 5], [8589934594, 2], [-4294967291, 5], [4294967296, 0],
		[4294967295, 0], [2147483648, 0], [-2147483648, 0], [-1, 0], [0, 0], [-5, 0],
	]
	for row in rows:
		var osc = make("sawtooth")
		var control = make("sawtooth")
		var what = "frames(3.0, %d, 0.5)" % row[0]
		begin(what)
		var block = osc.frames(3.0, row[0], 0.5)
		end()
		if check_eq(typeof(block), TYPE_VECTOR2_ARRAY, what + ": the result type"):
			check_same_blocks(block, control.frames(3.0, row[1], 0.5),
					"%s: %d frames" % [what, row[1]])
		check_same_blocks(osc.frames(3.0, 4, 0.5), control.frames(3.0, 4, 0.5),
				what + ": the oscillator afterwards")
		osc.free()
		control.free()
