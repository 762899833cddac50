extends "res://harness.gd"
# Runs in a new project that holds nothing but the addon folder addons/osc
# (and res://harness.gd), once the editor has imported it: the addon alone
# must load and give working nodes, each printing the banner once in the
# tree.

const SHAPES = ["sine", "square", "triangle", "sawtooth"]
# The first frame of a fresh node (phase 0) for each shape.
const FIRST_FRAME = {"sine": 0.0, "square": -1.0, "triangle": -1.0, "sawtooth": -1.0}


func run():
	reserve_stdout([BANNER])
	if not check(ClassDB.class_exists("Osc"), "the class Osc is there"):
		return
	for shape in SHAPES:
		var node := Osc.new()
		node.set_sample_rate(44100.0)
		node.call(shape)
		for count in [512, 1, 4410]:
			check_eq(node.frames(440.0, count, 0.5).size(), count,
					"%s: frames(440.0, %d, 0.5)'s length" % [shape, count])
		var fresh := Osc.new()
		fresh.set_sample_rate(44100.0)
		fresh.call(shape)
		var block := fresh.frames(440.0, 200, 0.5)
		check_eq(block[0], Vector2(FIRST_FRAME[shape], FIRST_FRAME[shape]),
				"%s: a fresh node's first frame" % shape)
		var moving := false
		var outside := 0
		for i in block.size():
			if block[i].x != block[i].y or absf(block[i].x) > 1.0:
				outside += 1
			if block[i] != block[0]:
				moving = true
		check_eq(outside, 0, "%s: frames whose channels differ or leave -1..1" % shape)
		check(moving, "%s: 200 frames at 440 Hz never change" % shape)
		check_empty_block(fresh.frames(440.0, 0, 0.5), "%s: frames(440.0, 0, 0.5)" % shape)
		fresh.free()
		begin("%s: the node in the tree" % shape, [], [BANNER])
		root.add_child(node)
		var after := node.frames(440.0, 64, 0.5)
		end()
		check_eq(after.size(), 64, "%s: frames in the tree" % shape)
		node.free()
