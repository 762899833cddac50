extends "res://harness.gd"
# The banner: one ordinary stdout line from _ready, printed once when a node
# enters the tree, once per direct call, never for a refused call, never on
# stderr, and never anywhere else (the runner rejects it outside blocks).

var Osc = load("res://addons/osc/osc.gdns")


func run():
	reserve_stdout([BANNER])
	# The tree must be running for "wait a frame".
	yield(self, "idle_frame")

	var osc = Osc.new()
	begin("a new node prints nothing before it enters the tree")
	osc.frames(440.0, 4, 0.5)
	end()

	begin("the node enters the tree, one frame passes", [], [BANNER])
	root.add_child(osc)
	yield(self, "idle_frame")
	end()
	check(osc.is_inside_tree(), "the node is in the tree")

	begin("two more frames in the tree", [], [])
	yield(self, "idle_frame")
	yield(self, "idle_frame")
	end()

	begin("_ready() called directly", [], [BANNER])
	var result = osc._ready()
	end()
	check_nil(result, "_ready()")

	begin("_ready(1) is refused and prints nothing",
			[native("Incorrect number of parameters: expected at most 0 but got 1", "method: _ready")],
			[])
	result = osc.callv("_ready", [1])
	end()
	check_nil(result, "_ready(1)")

	# Three nodes, one of them an Osc script set on a plain Node, each its
	# banner.
	var plain = Node.new()
	plain.set_script(Osc)
	var nodes = [Osc.new(), plain, Osc.new()]
	begin("three nodes enter the tree", [], [BANNER, BANNER, BANNER])
	for node in nodes:
		root.add_child(node)
	yield(self, "idle_frame")
	end()

	# The banner leaves the phase alone.
	check_frames(nodes[0].frames(440.0, 4, 0.5),
			bits_of([0.0, 0.11493715, 0.2283509, 0.33873793]), "frames after _ready")

	begin("the nodes leave the tree and are freed")
	for node in nodes + [osc]:
		root.remove_child(node)
		node.free()
	yield(self, "idle_frame")
	end()
