extends "res://harness.gd"
# A node freed on the main thread while a Thread is inside a typed call on
# it, which holds no lock of the engine's on the node (an untyped call
# does, and the engine refuses the free): free(), queue_free() and a freed
# parent, at several moments of one call of 2^24 frames, from the
# allocation of its block to its fill. The free waits for the call: the
# thread gets its whole block, no line is printed, and the engine ends
# cleanly. Every thread is waited for before the run quits (4.6.3 crashes
# when it quits while a Thread still runs). And a node freed from inside its
# own call, by a script Logger (Godot 4.5 and later) that the engine runs
# on the call's thread as it logs the call's refusal: the free cannot wait
# for that call, which finishes first all the same.

const FRAMES = 1 << 24
# After the thread's last step before the call.
const DELAYS_MSEC = [5, 20, 60, 150]
const WAYS = ["free", "queue_free", "parent freed"]

const LIMIT = 16777216

var FIRST_BLOCK
# Set by the thread just before it calls.
var calling := false


func run():
	reserve_stdout([BANNER])
	FIRST_BLOCK = bits_of([0.0, 0.11493715, 0.2283509, 0.33873793])
	for way in WAYS:
		for delay in DELAYS_MSEC:
			await freed_during_a_call(way, delay)
	for on_a_thread in [false, true]:
		freed_by_a_logger_inside_its_call(on_a_thread)


func _frames_on_thread(osc: Osc):
	calling = true
	var block := osc.frames(440.0, FRAMES, 0.5)
	return [block.size(), block.slice(0, 4)]


func freed_during_a_call(way, delay):
	var osc := Osc.new()
	var parent: Node = null
	begin("%s, %d ms into a typed call of %d frames on another thread" % [way, delay, FRAMES],
			[], [] if way == "free" else [BANNER])
	if way == "queue_free":
		root.add_child(osc)
	elif way == "parent freed":
		parent = Node.new()
		parent.add_child(osc)
		root.add_child(parent)
	calling = false
	var thread := Thread.new()
	thread.start(_frames_on_thread.bind(osc))
	while not calling:
		OS.delay_usec(100)
	OS.delay_msec(delay)
	match way:
		"free":
			osc.free()
		"queue_free":
			osc.queue_free()
			await process_frame
		"parent freed":
			parent.free()
	var got = thread.wait_to_finish()
	end()
	var what = "%s after %d ms: " % [way, delay]
	check(not is_instance_valid(osc), what + "the node is gone")
	check_eq(got[0], FRAMES, what + "frames the thread got")
	check_frames(got[1], FIRST_BLOCK, what + "the block's first frames")


# Frees its victim when the engine logs the refusal of a block too large,
# on the thread of the call refused, from inside that call.
class FreeingLogger extends Logger:
	var victim: Object = null
	var freed := false

	func _log_error(_function: String, _file: String, _line: int, code: String, _rationale: String,
			_editor_notify: bool, _error_type: int, _script_backtraces: Array[ScriptBacktrace]) -> void:
		if victim != null and code.contains("cannot make a block"):
			var node := victim
			victim = null
			node.free()
			freed = true

	func _log_message(_message: String, _error: bool) -> void:
		pass


func _refused_block(osc: Osc) -> int:
	return osc.frames(440.0, LIMIT + 1, 0.5).size()


func freed_by_a_logger_inside_its_call(on_a_thread):
	var where = "on another thread" if on_a_thread else "on the main thread"
	var logger := FreeingLogger.new()
	var osc := Osc.new()
	logger.victim = osc
	OS.add_logger(logger)
	begin("freed by a Logger from inside its own refused call, " + where, [native(TAG + (
			"cannot make a block of %d frames: one block holds at most %d frames; render longer sounds " +
			"in several blocks: the phase carries on") % [LIMIT + 1, LIMIT], "call: frames")])
	var size := -1
	if on_a_thread:
		var thread := Thread.new()
		thread.start(_refused_block.bind(osc))
		size = thread.wait_to_finish()
	else:
		size = _refused_block(osc)
	end()
	OS.remove_logger(logger)
	check(logger.freed, where + ": the logger freed the node")
	check(not is_instance_valid(osc), where + ": the node is gone")
	check_eq(size, 0, where + ": the refused call returned its empty block")
