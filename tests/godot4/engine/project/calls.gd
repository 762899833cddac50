extends "res://harness.gd"
# Every way a script calls the node gives the same frames: a typed call
# (GDScript knows the class and every argument's type, and calls the method
# with the arguments' own values), an untyped one, call() and callv(); the
# settings methods too. Each row makes the same block from a fresh node
# every way, and all equal the first block of the row's settings.


func run():
	reserve_stdout([BANNER])
	# [shape, rate, frequency, frames, bend]
	var rows = [
		["sine", 48000.0, 440.0, 64, 0.5],
		["square", 44100.0, 3520.0, 33, 0.75],
		["triangle", 8.0, 3.0, 17, 0.0],
		["sawtooth", 22050.0, -261.63, 40, 1.5],
		["sine", 0.0, 440.0, 5, 0.5],
		["noise", 48000.0, 1000.0, 50, 0.5],
	]
	for row in rows:
		var what = "%s at %s Hz, %s Hz, bend %s" % [row[0], row[1], row[2], row[4]]
		begin(what)
		var typed = typed_block(row)
		var untyped = untyped_block(row)
		var by_call = called_block(row)
		var by_callv = callv_block(row)
		end()
		check_eq(typed.size(), row[3], what + ": the typed block's length")
		check_same_blocks(untyped, typed, what + ": an untyped call")
		check_same_blocks(by_call, typed, what + ": call()")
		check_same_blocks(by_callv, typed, what + ": callv()")
	typed_conversions()


func typed_block(row) -> PackedVector2Array:
	var osc: Osc = Osc.new()
	var rate: float = row[1]
	var frequency: float = row[2]
	var duration: int = row[3]
	var bend: float = row[4]
	osc.set_sample_rate(rate)
	match row[0]:
		"sine": osc.sine()
		"square": osc.square()
		"triangle": osc.triangle()
		"sawtooth": osc.sawtooth()
		"noise": osc.noise()
	var block: PackedVector2Array = osc.frames(frequency, duration, bend)
	osc.free()
	return block


func untyped_block(row):
	var osc = ClassDB.instantiate("Osc")
	osc.set_sample_rate(row[1])
	match row[0]:
		"sine": osc.sine()
		"square": osc.square()
		"triangle": osc.triangle()
		"sawtooth": osc.sawtooth()
		"noise": osc.noise()
	var block = osc.frames(row[2], row[3], row[4])
	osc.free()
	return block


func called_block(row):
	var osc = Osc.new()
	osc.call("set_sample_rate", row[1])
	osc.call(row[0])
	var block = osc.call("frames", row[2], row[3], row[4])
	osc.free()
	return block


func callv_block(row):
	var osc = Osc.new()
	osc.callv("set_sample_rate", [row[1]])
	osc.callv(row[0], [])
	var block = osc.callv("frames", [row[2], row[3], row[4]])
	osc.free()
	return block


# Typed calls with ints where floats are asked for: GDScript converts them
# before the call, as for the engine's own methods.
func typed_conversions():
	var osc: Osc = Osc.new()
	var control: Osc = Osc.new()
	var rate: int = 44100
	var frequency: int = 440
	begin("typed calls with int arguments for float parameters")
	osc.set_sample_rate(rate)
	var block := osc.frames(frequency, 16, 1)
	control.set_sample_rate(44100.0)
	var expected := control.frames(440.0, 16, 1.0)
	end()
	check_same_blocks(block, expected, "frames(440, 16, 1) after set_sample_rate(44100)")
	osc.free()
	control.free()
