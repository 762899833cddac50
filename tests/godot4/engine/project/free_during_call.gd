extends "res://harness.gd"
# A node freed on the main thread while a Thread is inside a typed call on
# it, which holds no lock of the engine's on the node (an untyped call
# does, and the engine refuses the free): free(), queue_free() and a freed
# parent, at several moments of one call of 2^24 frames, from the
# allocation of its block to its fill. The free waits for the call: the
# thread gets its whole block, no line is printed, and the engine ends
# cleanly. Every thread is waited for before the run quits (4.6.3 crashes
# when it quits while a Thread still runs).

const FRAMES = 1 << 24
# After the thread's last step before the call.
const DELAYS_MSEC = [5, 20, 60, 150]
const WAYS = ["free", "queue_free", "parent freed"]

var FIRST_BLOCK
# Set by the thread just before it calls.
var calling := false


func run():
	reserve_stdout([BANNER])
	FIRST_BLOCK = bits_of([0.0, 0.11493715, 0.2283509, 0.33873793])
	for way in WAYS:
		for delay in DELAYS_MSEC:
			await freed_during_a_call(way, delay)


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
