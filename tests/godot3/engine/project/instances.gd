extends "res://harness.gd"
# The life of Osc instances: thousands made, used and freed, each with its
# own oscillator; Node subclasses accepted as owners; owners that are not
# Nodes refused, after which every call and the freeing report the missing
# storage once. The runner fails the run if the engine reports a leak at
# exit.

const COUNT = 5000

var Osc = load("res://addons/osc/osc.gdns")


func run():
	reserve_stdout([BANNER])
	many_instances()
	node_owners()
	refused_owners()


func many_instances():
	var control = Osc.new()
	var first = control.frames(440.0, 4, 0.5)
	var second = control.frames(440.0, 4, 0.5)
	control.free()
	check_frames(first, bits_of([0.0, 0.11493715, 0.2283509, 0.33873793]),
			"the first block")

	begin("%d instances made, used and freed" % COUNT)
	var nodes = []
	for i in range(COUNT):
		if i % 3 == 0:
			var node = Node.new()
			node.set_script(Osc)
			nodes.append(node)
		else:
			nodes.append(Osc.new())
	# Each instance has its own phase: a first block on every one, then a
	# second one; a shared or mixed-up oscillator gives other frames.
	var bad_first = []
	var bad_second = []
	for pass_blocks in [[first, bad_first], [second, bad_second]]:
		var expected = left_bits(pass_blocks[0])
		for i in range(COUNT):
			var block = nodes[i].frames(440.0, 4, 0.5)
			if typeof(block) != TYPE_VECTOR2_ARRAY or left_bits(block) != expected:
				pass_blocks[1].append(i)
	# One instance's shape and rate are its own too.
	nodes[7].sawtooth()
	nodes[8].set_sample_rate(8.0)
	var third = nodes[9].frames(440.0, 4, 0.5)
	var others = Osc.new()
	others.frames(440.0, 8, 0.5)
	var expected_third = others.frames(440.0, 4, 0.5)
	others.free()
	for node in nodes:
		node.free()
	end()
	check_eq(bad_first, [], "instances whose first block differs")
	check_eq(bad_second, [], "instances whose second block differs")
	check_same_blocks(third, expected_third, "a neighbour's shape and rate change nothing")


func node_owners():
	for type in ["Node2D", "Spatial", "Control", "Timer", "AudioStreamPlayer"]:
		begin("set on a %s" % type)
		var node = ClassDB.instance(type)
		node.set_script(Osc)
		var block = node.frames(440.0, 4, 0.5)
		node.free()
		end()
		check_frames(block, bits_of([0.0, 0.11493715, 0.2283509, 0.33873793]),
				"frames on a %s" % type)


func null_user_data(at):
	return native(TAG + "user data pointer for Osc is null (did the constructor fail?)", at)


# Every method, with valid and invalid arguments: each call reports the
# missing storage alone, at the method's row, and returns null.
const CALLS = [
	["_ready", []], ["sine", []], ["square", []], ["triangle", []], ["sawtooth", []],
	["set_sample_rate", [44100.0]], ["frames", [440.0, 4, 0.5]],
	["_ready", [1]], ["sine", [1, 2]], ["set_sample_rate", [44100]], ["set_sample_rate", []],
	["frames", [440, 4, 0.5]], ["frames", []], ["frames", [440.0, 4, 0.5, 1]],
]


func refused_owners():
	var incompatible = native(
			TAG + "error constructing Osc: incompatible owner type, expecting Node",
			"report: create_instance.incompatible_owner")
	for type in ["Reference", "Object", "Resource", "StreamPeerBuffer"]:
		begin("Osc set on a %s" % type, [incompatible])
		var object = ClassDB.instance(type)
		object.set_script(Osc)
		end()
		check(object.get_script() == Osc, "the %s keeps the script" % type)
		for call in CALLS:
			var what = "%s on a %s" % [call, type]
			begin(what, [null_user_data("method: " + call[0])])
			var result = object.callv(call[0], call[1])
			end()
			check_nil(result, what)
		begin("%s with Osc freed" % type, [null_user_data("report: destroy_instance.null_user_data")])
		if object is Reference:
			object = null
		else:
			object.free()
		end()
