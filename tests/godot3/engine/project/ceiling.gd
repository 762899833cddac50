extends "res://harness.gd"
# One block holds at most 16,777,216 frames. A larger one is refused before
# the engine is asked for storage, so even an engine that could not get the
# memory (the runner caps the address space) goes on: one line, null, the
# phase unchanged.

var Osc = load("res://addons/osc/osc.gdns")
const LIMIT = 16777216


func refusal(asked):
	return native(TAG + ("cannot make a block of %d frames: one block holds at most %d " +
			"frames; render longer sounds in several blocks: the phase carries on") % [asked, LIMIT],
			"method: frames")


func run():
	var osc = Osc.new()
	osc.frames(440.0, 100, 0.5)
	var fresh = Osc.new()
	fresh.frames(440.0, 100, 0.5)

	for asked in [300000000, 2147483647, LIMIT + 1]:
		begin("frames(440.0, %d, 0.5)" % asked, [refusal(asked)])
		var result = osc.frames(440.0, asked, 0.5)
		end()
		check_nil(result, "frames(440.0, %d, 0.5)" % asked)

	begin("the next blocks carry on from the unchanged phase")
	var block = osc.frames(440.0, 512, 0.5)
	var expected = fresh.frames(440.0, 512, 0.5)
	end()
	check_same_blocks(block, expected, "the block after the refusals")

	begin("a block at the ceiling itself")
	block = osc.frames(440.0, LIMIT, 0.5)
	end()
	check(typeof(block) == TYPE_VECTOR2_ARRAY and block.size() == LIMIT,
			"frames(440.0, %d, 0.5) gives all its frames" % LIMIT)
	block = null
	expected = fresh.frames(440.0, LIMIT, 0.5)
	expected = null
	check_same_blocks(osc.frames(440.0, 4, 0.5), fresh.frames(440.0, 4, 0.5),
			"the block after the largest one")

	osc.free()
	fresh.free()
