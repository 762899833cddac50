extends SceneTree
# The banner: one ordinary stdout line from _ready, printed once when a node
# enters the tree, once per direct call, never for a refused call, never on
# stderr, and never anywhere else (the runner rejects it outside blocks).

var h
var Osc = load("res://addons/osc/osc.gdns")


func _init():
	OS.exit_code = 1


func _initialize():
	h = preload("res://harness.gd").new()
	h.reserve_stdout([h.BANNER])
	# The tree must be running for "wait a frame".
	yield(self, "idle_frame")

	var osc = Osc.new()
	h.begin("a new node prints nothing before it enters the tree")
	osc.frames(440.0, 4, 0.5)
	h.end()

	h.begin("the node enters the tree, one frame passes", [], [h.BANNER])
	root.add_child(osc)
	yield(self, "idle_frame")
	h.end()
	h.check(osc.is_inside_tree(), "the node is in the tree")

	h.begin("two more frames in the tree", [], [])
	yield(self, "idle_frame")
	yield(self, "idle_frame")
	h.end()

	h.begin("_ready() called directly", [], [h.BANNER])
	var result = osc._ready()
	h.end()
	h.check_nil(result, "_ready()")

	h.begin("_ready(1) is refused and prints nothing",
			[h.native("Incorrect number of parameters: expected at most 0 but got 1", "_ready")],
			[])
	result = osc.callv("_ready", [1])
	h.end()
	h.check_nil(result, "_ready(1)")

	# Three nodes, one of them an Osc script set on a plain Node, each its
	# banner.
	var plain = Node.new()
	plain.set_script(Osc)
	var nodes = [Osc.new(), plain, Osc.new()]
	h.begin("three nodes enter the tree", [], [h.BANNER, h.BANNER, h.BANNER])
	for node in nodes:
		root.add_child(node)
	yield(self, "idle_frame")
	h.end()

	# The banner leaves the phase alone.
	h.check_frames(nodes[0].frames(440.0, 4, 0.5),
			h.bits_of([0.0, 0.11493715, 0.2283509, 0.33873793]), "frames after _ready")

	h.begin("the nodes leave the tree and are freed")
	for node in nodes + [osc]:
		root.remove_child(node)
		node.free()
	yield(self, "idle_frame")
	h.end()
	h.finish(self)
