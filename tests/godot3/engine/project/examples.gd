extends "res://harness.gd"
# The oscillator's worked examples, through the script class in the engine,
# compared bit for bit.
#
# A phase is not visible directly; where an example names phases, the
# sawtooth samples show them: sample = (2 * phase) - 1 in float steps, which
# f32() reproduces here, and for a phase in [0.25, 2] that sample is exact,
# so (sample + 1) / 2 gives the phase back.

var Osc = load("res://addons/osc/osc.gdns")


func run():
	reserve_stdout([BANNER])
	begin("worked examples")
	example_440_hz()
	example_140_frames()
	example_rate_8_sawtooth()
	example_split_blocks()
	example_empty_blocks()
	example_nan_poison()
	example_negative_increment()
	example_shape_and_rate_keep_phase()
	end()


func make(rate = null, shape = null):
	var osc = Osc.new()
	if rate != null:
		osc.set_sample_rate(rate)
	if shape != null:
		osc.call(shape)
	return osc


func sawtooth_of(phase):
	return f32(f32(2.0 * f32(phase)) - 1.0)


func sawtooth_bits(phases):
	var out = []
	for p in phases:
		out.append(bits(sawtooth_of(p)))
	return out


# The phase behind an exact sawtooth sample.
func phase_of(sample):
	return (sample + 1.0) / 2.0


func example_440_hz():
	var osc = make()
	check_frames(osc.frames(440.0, 4, 0.5),
			bits_of([0.0, 0.11493715, 0.2283509, 0.33873793]), "new Osc, frames(440.0, 4, 0.5)")
	osc.free()
	# The same steps on a sawtooth: each is twice the float difference of the
	# wrapped phase and the phase, not twice the increment.
	var phases = [0.0]
	for step in [0.018333333, 0.018333334, 0.01833333, 0.01833333]:
		phases.append(f32(phases[-1] + f32(step)))
	check_eq(bits(phases[-1]), bits(0.07333333), "the phase after four steps (model)")
	osc = make(null, "sawtooth")
	check_frames(osc.frames(440.0, 5, 0.5), sawtooth_bits(phases),
			"sawtooth, frames(440.0, 5, 0.5): phases 0 .. 0.07333333")
	osc.free()


func example_140_frames():
	var osc = make(null, "sawtooth")
	var block = osc.frames(440.0, 140, 0.5)
	osc.free()
	if not check_eq(block.size(), 140, "frames(440.0, 140, 0.5) size"):
		return
	for i in range(28):
		check(block[i].x < 0.0, "frame %d starts below 0.5 (sample %s)" % [i, block[i].x])
		if i > 0:
			var step = phase_of(block[i].x) - phase_of(block[i - 1].x)
			# Below 0.25 the sample hides the phase's last bits: 1e-7 is
			# far below the increment (0.0092) and twice it (0.0183).
			check(abs(step - 0.018333333) < 1e-7, "frame %d: a doubled step (%s)" % [i, step])
	var named = {28: 0.5133332, 133: 0.9945859, 134: 0.49916923, 135: 0.51750255}
	for i in named:
		check_eq(bits(phase_of(block[i].x)), bits(named[i]),
				"frame %d starts at %s" % [i, named[i]])
		check_eq(bits(block[i].y), bits(block[i].x), "frame %d: left = right" % i)
	check_eq(bits(f32(phase_of(block[134].x) - phase_of(block[133].x))),
			bits(-0.49541664), "the step of frame 133")
	check_eq(bits(f32(phase_of(block[135].x) - phase_of(block[134].x))),
			bits(0.018333316), "the doubled step of frame 134")


# Rate 8, frequency 3 (increment 0.375), sawtooth: the phase at the start of
# each frame and the phase left afterwards, for four bend factors.
const EXAMPLE_1 = [
	[0.0, [0.0, 0.1875, 0.375, 0.5625, 0.75, 0.4375, 0.625, 0.3125, 0.5, 0.6875], 0.375],
	[0.5, [0.0, 0.75, 0.4375, 1.1875, 0.875, 0.5625, 0.75, 0.4375, 1.1875, 0.875], 0.5625],
	[1.0, [0.0, 0.75, -0.5, 0.25, 1.0, 0.6875, -0.5625, 0.1875, 0.9375, -0.3125], 0.4375],
	[NAN, [0.0, 0.1875, 0.375, 0.5625, 0.75, 0.4375, 0.625, 0.3125, 0.5, 0.6875], 0.375],
]


func example_rate_8_sawtooth():
	for row in EXAMPLE_1:
		var b = row[0]
		var osc = make(8.0, "sawtooth")
		check_frames(osc.frames(3.0, 10, b), sawtooth_bits(row[1]),
				"rate 8, sawtooth, frames(3.0, 10, %s)" % b)
		check_frames(osc.frames(3.0, 1, b), sawtooth_bits([row[2]]),
				"rate 8, sawtooth, bend %s: the phase after 10 frames" % b)
		osc.free()
	var osc = make(8.0, "sawtooth")
	check_frames(osc.frames(3.0, 10, 0.5),
			bits_of([-1.0, 0.5, -0.125, 1.375, 0.75, 0.125, 0.5, -0.125, 1.375, 0.75]),
			"rate 8, sawtooth, frames(3.0, 10, 0.5): samples")
	osc.free()


# Two blocks of four are one block of eight, for several settings.
const SPLITS = [
	[null, "sine", 440.0, 0.5, [4, 4]],
	[8.0, "sawtooth", 3.0, 1.0, [4, 4]],
	[8.0, "triangle", -3.0, 0.0, [3, 5]],
	[44100.0, "square", 1000.0, 0.25, [1, 7]],
	[48000.0, "sine", 12345.0, 0.75, [4, 0, 4]],
]


func example_split_blocks():
	for row in SPLITS:
		var whole = make(row[0], row[1])
		var parts = make(row[0], row[1])
		var total = 0
		var joined = []
		for n in row[4]:
			total += n
			joined += left_bits(parts.frames(row[2], n, row[3]))
		var what = "%s at %s, frequency %s, bend %s: blocks %s = one of %d" % [
				row[1], row[0], row[2], row[3], row[4], total]
		check_frames(whole.frames(row[2], total, row[3]), joined, what)
		# and both end at the same phase
		check_same_blocks(parts.frames(row[2], 3, row[3]), whole.frames(row[2], 3, row[3]),
				what + ", then 3 more")
		whole.free()
		parts.free()


func example_empty_blocks():
	for duration in [0, -5]:
		var osc = make()
		var block = osc.frames(440.0, duration, 0.5)
		check(typeof(block) == TYPE_VECTOR2_ARRAY and block.size() == 0,
				"frames(440.0, %d, 0.5) is an empty PoolVector2Array: %s" % [duration, block])
		check_frames(osc.frames(440.0, 4, 0.5),
				bits_of([0.0, 0.11493715, 0.2283509, 0.33873793]),
				"after frames(440.0, %d, 0.5) the phase is still 0" % duration)
		osc.free()


func example_nan_poison():
	var osc = make(0.0, "sawtooth")
	check_frames(osc.frames(3.0, 3, 0.5), bits_of([-1.0, NAN, NAN]),
			"rate 0, sawtooth, frames(3.0, 3, 0.5)")
	osc.set_sample_rate(8.0)
	check_frames(osc.frames(3.0, 3, 0.5), bits_of([NAN, NAN, NAN]),
			"a NaN phase stays after set_sample_rate(8.0)")
	for shape in ["triangle", "sine"]:
		osc.call(shape)
		check_frames(osc.frames(3.0, 2, 0.5), bits_of([NAN, NAN]), "a NaN phase, " + shape)
	osc.square()
	check_frames(osc.frames(3.0, 3, 0.5), bits_of([1.0, 1.0, 1.0]), "a NaN phase, square")
	osc.free()


func example_negative_increment():
	var osc = make(8.0, "sawtooth")
	var block = osc.frames(-3.0, 6, 0.0)
	check_frames(block, bits_of([-1.0, -1.375, -2.875, -0.375, -0.75, -1.125]),
			"rate 8, sawtooth, frames(-3.0, 6, 0.0)")
	check_frames(block, sawtooth_bits([0.0, -0.1875, -0.9375, 0.3125, 0.125, -0.0625]),
			"rate 8, sawtooth, frames(-3.0, 6, 0.0): phases")
	osc.free()


# A shape or a rate set between blocks leaves the phase where it was: the
# phases of rate 8, frequency 3, bend 0, whatever shape samples them.
func example_shape_and_rate_keep_phase():
	var osc = make(8.0, "sawtooth")
	var got = []
	got += left_bits(osc.frames(3.0, 2, 0.0))   # 0, 0.1875
	osc.square()
	got += left_bits(osc.frames(3.0, 1, 0.0))   # 0.375
	osc.triangle()
	got += left_bits(osc.frames(3.0, 1, 0.0))   # 0.5625
	osc.sawtooth()
	osc.sawtooth()
	osc.set_sample_rate(8.0)
	got += left_bits(osc.frames(3.0, 1, 0.0))   # 0.75
	osc.set_sample_rate(16.0)
	got += left_bits(osc.frames(6.0, 1, 0.0))   # 0.4375, the same increment at rate 16
	osc.sine()
	osc.square()
	got += left_bits(osc.frames(6.0, 2, 0.0))   # 0.625, 0.3125
	var expected = [sawtooth_of(0.0), sawtooth_of(0.1875), -1.0, f32(4.0 * 0.4375) - 1.0,
			sawtooth_of(0.75), sawtooth_of(0.4375), 1.0, -1.0]
	var pool = PoolVector2Array()
	for b in got:
		pool.append(Vector2(from_bits(b), from_bits(b)))
	check_frames(pool, bits_of(expected), "shapes and rates set between blocks")
	osc.free()
