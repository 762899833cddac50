extends "res://harness.gd"
# Each node prints the banner on stdout once, when it first becomes ready:
# not when it is made, not when it enters the tree again, and never for a
# node that never enters the tree.


func run():
	reserve_stdout([BANNER])
	begin("a node made and freed outside the tree")
	var outside = Osc.new()
	outside.frames(440.0, 4, 0.5)
	outside.free()
	end()

	var node = Osc.new()
	begin("a node added to the tree", [], [BANNER])
	root.add_child(node)
	end()

	begin("the same node taken out and added again")
	root.remove_child(node)
	root.add_child(node)
	end()

	begin("the same node asked to be ready again")
	node.request_ready()
	root.remove_child(node)
	root.add_child(node)
	end()
	node.free()

	var parent = Node.new()
	begin("three nodes under a parent added at once", [], [BANNER, BANNER, BANNER])
	for i in range(3):
		parent.add_child(Osc.new())
	root.add_child(parent)
	end()
	parent.free()

	# A script that extends Osc and has its own _ready: the banner still
	# comes, after the script's _ready (the engine calls a script's _ready
	# as a Node, before it tells the extension class).
	var scripted = GDScript.new()
	scripted.source_code = "extends Osc\nfunc _ready():\n\tprint(\"script ready\")\n"
	check_eq(scripted.reload(), OK, "a script extending Osc compiles")
	var child = scripted.new()
	begin("a node of a script extending Osc", [], ["script ready", BANNER])
	root.add_child(child)
	end()
	check_frames(child.frames(440.0, 4, 0.5), bits_of([0.0, 0.11493715, 0.2283509, 0.33873793]),
			"the scripted node's first block")
	child.free()
