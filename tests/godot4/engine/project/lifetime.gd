extends "res://harness.gd"
# The life of Osc nodes: made by Osc.new() and ClassDB.instantiate(),
# thousands of them, each with its own oscillator; saved in a scene and
# loaded again; freed at any time (before and after it enters the tree,
# queued, with its parent). The runner fails the run if the engine reports
# a leak at exit.

const COUNT = 5000
const SCENE = "user://osc_scene.tscn"


func run():
	reserve_stdout([BANNER])
	many_nodes()
	saved_in_a_scene()
	freed_at_any_time()


func many_nodes():
	var control = Osc.new()
	var first = control.frames(440.0, 4, 0.5)
	var second = control.frames(440.0, 4, 0.5)
	control.free()

	begin("%d nodes made, used and freed" % COUNT)
	var nodes = []
	for i in range(COUNT):
		nodes.append(Osc.new() if i % 2 == 0 else ClassDB.instantiate("Osc"))
	# Each node has its own phase: a first block on every one, then a second
	# one; a shared or mixed-up oscillator gives other frames.
	var bad = []
	for expected in [left_bits(first), left_bits(second)]:
		for i in range(COUNT):
			if left_bits(nodes[i].frames(440.0, 4, 0.5)) != expected:
				bad.append(i)
	# One node's shape and rate are its own too.
	nodes[7].sawtooth()
	nodes[8].set_sample_rate(8.0)
	var third = nodes[9].frames(440.0, 4, 0.5)
	for node in nodes:
		node.free()
	end()
	check_eq(bad, [], "nodes whose blocks differ from a fresh node's")
	var others = Osc.new()
	others.frames(440.0, 8, 0.5)
	check_same_blocks(third, others.frames(440.0, 4, 0.5), "a neighbour's changes change nothing")
	others.free()


# A scene holding an Osc node under its root, saved and loaded again: the
# loaded node is an Osc with its shape and a fresh phase, and plays.
func saved_in_a_scene():
	var top = Node.new()
	top.name = "Player"
	var osc = Osc.new()
	osc.name = "Voice"
	top.add_child(osc)
	osc.owner = top
	osc.sawtooth()
	var scene = PackedScene.new()
	check_eq(scene.pack(top), OK, "the scene packs")
	check_eq(ResourceSaver.save(scene, SCENE), OK, "the scene saves to " + SCENE)
	top.free()

	var text = FileAccess.get_file_as_string(SCENE)
	check(text.contains("type=\"Osc\""), "the saved scene names the type Osc:\n" + text)
	var loaded = ResourceLoader.load(SCENE, "", ResourceLoader.CACHE_MODE_IGNORE)
	if not check(loaded is PackedScene, "the scene loads"):
		return
	var instance = loaded.instantiate()
	var voice = instance.get_node("Voice")
	check_eq(voice.get_class(), "Osc", "the loaded node's class")
	begin("the loaded scene enters the tree", [], [BANNER])
	root.add_child(instance)
	end()
	var control = Osc.new()
	control.sawtooth()
	check_same_blocks(voice.frames(440.0, 4, 0.5), control.frames(440.0, 4, 0.5),
			"the loaded node's first block: its saved shape, a new oscillator at phase 0")
	control.free()
	instance.free()
	DirAccess.remove_absolute(ProjectSettings.globalize_path(SCENE))


func freed_at_any_time():
	begin("nodes freed at every stage", [], [BANNER, BANNER, BANNER])
	Osc.new().free()
	var made = Osc.new()
	made.frames(440.0, 64, 0.5)
	made.free()
	var in_tree = Osc.new()
	root.add_child(in_tree)
	in_tree.free()
	var queued = Osc.new()
	root.add_child(queued)
	queued.queue_free()
	var parent = Node.new()
	parent.add_child(Osc.new())
	root.add_child(parent)
	parent.free()
	end()
	await process_frame
	check(not is_instance_valid(queued), "a queued node is gone a frame later")
