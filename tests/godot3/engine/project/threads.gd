extends "res://harness.gd"
# An Osc serves only the thread that made it. Calls from another Thread are
# refused with the wrong-thread line (creator's ThreadId first, caller's
# second) and the documentation hint, return null and change nothing;
# earlier refusals (count, type) come first and alone. Freeing from another
# thread is silent (but while the creator is inside a call, when the engine
# refuses it), and instances made on worker threads work there.
#
# The ThreadId numbers are the library's own; the patterns bind them by
# name for the whole run, so "main" must be the same number in every line.

var Osc = load("res://addons/osc/osc.gdns")
var FIRST_BLOCK


func run():
	reserve_stdout([BANNER])
	FIRST_BLOCK = bits_of([0.0, 0.11493715, 0.2283509, 0.33873793])
	calls_from_another_thread()
	earlier_refusals_from_another_thread()
	instance_made_on_a_worker()
	freed_on_another_thread()
	freed_while_its_creator_is_inside_frames()
	workers_with_their_own_instances()


# The two lines of a refused access; `distinct` names the ThreadIds that
# must all differ.
func wrong_thread(at, creator, caller, distinct):
	var pattern = ("osc_gdnative: method call failed with error: Accessing from the wrong"
			+ " thread, expected ThreadId\\((?P<%s>[0-9]+)\\) found ThreadId\\((?P<%s>[0-9]+)\\)")
	return [
		native_like(pattern % [creator, caller], at, distinct),
		native(TAG + "check module level documentation on docs/godot3.md, section"
				+ " \"Per-instance storage\" for more information", at),
	]


# Runs [object, method, arguments] calls on a new thread; their results.
func on_thread(calls):
	var thread = Thread.new()
	thread.start(self, "_run_calls", calls)
	return thread.wait_to_finish()


func _run_calls(calls):
	var results = []
	for c in calls:
		results.append(c[0].callv(c[1], c[2]))
	return results


const VALID_CALLS = [
	["_ready", []], ["sine", []], ["square", []], ["triangle", []], ["sawtooth", []],
	["set_sample_rate", [8.0]], ["frames", [440.0, 4, 0.5]],
]


func calls_from_another_thread():
	var osc = Osc.new()
	var calls = []
	var expected = []
	for c in VALID_CALLS:
		calls.append([osc, c[0], c[1]])
		expected += wrong_thread("method: " + c[0], "main", "worker1", ["main", "worker1"])
	begin("each method called from another thread", expected)
	var results = on_thread(calls)
	end()
	for i in range(results.size()):
		check_nil(results[i], "%s from another thread" % [VALID_CALLS[i]])
	# Nothing changed: still a sine at 48000 from phase 0.
	begin("the creating thread calls")
	var block = osc.frames(440.0, 4, 0.5)
	end()
	check_frames(block, FIRST_BLOCK, "after refused calls from another thread")
	osc.free()


func conversion_line(position, name, expected, got):
	return ("Cannot convert argument #%d (%s) to f32: invalid variant type: expected %s, got %s"
			+ " (non-primitive types may impose structural checks)") % [
			position, name, expected, got]


func earlier_refusals_from_another_thread():
	var osc = Osc.new()
	var rows = [
		["frames", [440.0, 4], "Incorrect number of parameters: required 3 but got 2"],
		["sine", [1], "Incorrect number of parameters: expected at most 0 but got 1"],
		["frames", [440, 4, 0.5], conversion_line(1, "frequency", "float", "int")],
		["set_sample_rate", [null], conversion_line(1, "sample_rate", "float", "Nil")],
	]
	for row in rows:
		var what = "%s%s from another thread" % [row[0], str(row[1])]
		begin(what, [native(row[2], "method: " + row[0])])
		var results = on_thread([[osc, row[0], row[1]]])
		end()
		check_nil(results[0], what)
	check_frames(osc.frames(440.0, 4, 0.5), FIRST_BLOCK, "after the refused calls")
	osc.free()


func _make_and_use(_unused):
	var osc = Osc.new()
	osc.sawtooth()
	return [osc, osc.frames(3.0, 4, 0.5)]


func instance_made_on_a_worker():
	begin("an instance made and used on a worker thread")
	var thread = Thread.new()
	thread.start(self, "_make_and_use", null)
	var made = thread.wait_to_finish()
	end()
	var osc = made[0]
	var control = Osc.new()
	control.sawtooth()
	check_same_blocks(made[1], control.frames(3.0, 4, 0.5), "frames on the worker thread")
	begin("the main thread calls an instance made on a worker",
			wrong_thread("method: frames", "worker2", "main", ["main", "worker1", "worker2"]))
	var result = osc.frames(3.0, 4, 0.5)
	end()
	check_nil(result, "frames on a worker's instance from the main thread")
	begin("the main thread frees an instance made on a worker")
	osc.free()
	control.free()
	end()


func _free(node):
	node.free()


func freed_on_another_thread():
	var osc = Osc.new()
	osc.frames(440.0, 4, 0.5)
	begin("an instance freed on another thread")
	var thread = Thread.new()
	thread.start(self, "_free", osc)
	thread.wait_to_finish()
	end()


# Set by the main thread just before it calls frames().
var _calling = false


func _free_during_a_call(node):
	while not _calling:
		OS.delay_usec(100)
	OS.delay_msec(20)
	node.free()


# Godot 3.2.3 locks an object for every call made on it by name, a
# script's included, and refuses to free it meanwhile (a release export
# template does not: there the instance's holder count keeps its storage
# until the call is over). Either way the call finishes whole.
func freed_while_its_creator_is_inside_frames():
	var osc = Osc.new()
	var control = Osc.new()
	var expected = control.frames(440.0, 4, 0.5)
	control.free()
	begin("an instance freed on another thread while its creator is inside frames()", [
		{"text": "Object is locked and can't be freed.", "engine": "call"},
		{"text": "Attempted to free a locked object (calling or emitting).", "script": true},
	])
	_calling = false
	var thread = Thread.new()
	thread.start(self, "_free_during_a_call", osc)
	_calling = true
	var block = osc.frames(440.0, 1 << 24, 0.5)
	thread.wait_to_finish()
	end()
	check(block is PoolVector2Array and block.size() == 1 << 24, "the whole block came back")
	if block is PoolVector2Array:
		var first = PoolVector2Array()
		for i in range(expected.size()):
			first.append(block[i])
		check_same_blocks(first, expected, "the block's first frames")
	if check(is_instance_valid(osc), "the instance is still there"):
		osc.free()


const PER_WORKER = 200


func _worker(shape):
	var nodes = []
	for i in range(PER_WORKER):
		nodes.append(Osc.new())
		nodes[i].call(shape)
	var blocks = []
	for node in nodes:
		blocks.append(node.frames(440.0, 64, 0.5))
	for node in nodes:
		node.free()
	return blocks


func workers_with_their_own_instances():
	var shapes = ["sine", "square", "triangle", "sawtooth"]
	begin("four threads at once, each with its own instances")
	var threads = []
	for shape in shapes:
		var thread = Thread.new()
		thread.start(self, "_worker", shape)
		threads.append(thread)
	var results = []
	for thread in threads:
		results.append(thread.wait_to_finish())
	end()
	for i in range(shapes.size()):
		var control = Osc.new()
		control.call(shapes[i])
		var expected = left_bits(control.frames(440.0, 64, 0.5))
		control.free()
		var bad = 0
		for block in results[i]:
			if left_bits(block) != expected:
				bad += 1
		check(results[i].size() == PER_WORKER and bad == 0,
				"%s on a worker: %d of %d blocks differ" % [shapes[i], bad, results[i].size()])
