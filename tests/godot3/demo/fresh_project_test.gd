extends "res://harness.gd"
# Runs in a new, otherwise empty project that holds nothing but a copy of the
# addon folder addons/osc (and res://harness.gd): the addon alone must load
# and give a working node.

const SHAPES = ["sine", "square", "triangle", "sawtooth"]
# The first frame of a fresh node (phase 0) for each shape.
const FIRST_FRAME = {"sine": 0.0, "square": -1.0, "triangle": -1.0, "sawtooth": -1.0}

# Set when every check ran: a script error stops a function half way.
var completed := false


func run():
	var script = load("res://addons/osc/osc.gdns")
	check(script is NativeScript, "res://addons/osc/osc.gdns loads as a NativeScript")
	if script is NativeScript:
		check_loaded_library(script)
		_check_nodes(script)
	check(completed, "the checks did not run to their end")


func _check_nodes(script) -> void:
	for shape in SHAPES:
		var node = script.new()
		if not node is Node:
			fail("new() gave %s, not a Node" % node)
			return
		check(node.get_script() == script, "the node carries the Osc script")
		node.set_sample_rate(44100.0)
		node.call(shape)
		for count in [512, 1, 4410]:
			var block = node.frames(440.0, count, 0.5)
			if typeof(block) != TYPE_VECTOR2_ARRAY:
				fail("%s: frames(440.0, %d, 0.5) gave %s, not a PoolVector2Array" % [shape, count, block])
				continue
			check(block.size() == count, "%s: frames(440.0, %d, 0.5) gave %d frames" % [shape, count, block.size()])
		var fresh = script.new()
		if not fresh is Node:
			fail("new() gave %s, not a Node" % fresh)
			node.free()
			return
		fresh.set_sample_rate(44100.0)
		fresh.call(shape)
		var block = fresh.frames(440.0, 200, 0.5)
		if typeof(block) == TYPE_VECTOR2_ARRAY and block.size() == 200:
			check(block[0] == Vector2(FIRST_FRAME[shape], FIRST_FRAME[shape]),
				"%s: a fresh node's first frame is %s" % [shape, block[0]])
			var moving := false
			for i in block.size():
				check(block[i].x == block[i].y, "%s: frame %d has left %s and right %s" % [shape, i, block[i].x, block[i].y])
				check(abs(block[i].x) <= 1.0, "%s: frame %d is %s, outside -1..1" % [shape, i, block[i].x])
				if block[i] != block[0]:
					moving = true
			check(moving, "%s: 200 frames at 440 Hz never change" % shape)
		else:
			fail("%s: frames(440.0, 200, 0.5) on a fresh node gave %s" % [shape, block])
		check(fresh.frames(440.0, 0, 0.5).size() == 0, "%s: frames(440.0, 0, 0.5) is empty" % shape)
		fresh.free()
		# In the tree, _ready runs and the node keeps working.
		root.add_child(node)
		var after = node.frames(440.0, 64, 0.5)
		check(typeof(after) == TYPE_VECTOR2_ARRAY and after.size() == 64, "%s: frames works in the tree" % shape)
		root.remove_child(node)
		node.free()
	completed = true

