extends "res://harness.gd"
# Calls from any thread are served, and calls on one node from several
# threads at once take turns: no block is torn and no step of the phase is
# lost or made twice. Nodes may be made, used and freed on any thread.

const THREADS = 4
const CALLS = 50
const FRAMES = 64

var FIRST_BLOCK


func run():
	reserve_stdout([BANNER])
	FIRST_BLOCK = bits_of([0.0, 0.11493715, 0.2283509, 0.33873793])
	called_from_another_thread()
	one_node_many_threads()
	settings_changed_while_another_thread_plays()
	made_and_freed_elsewhere()


# Runs `work` on a new thread and gives its result.
func on_thread(work: Callable):
	var thread = Thread.new()
	thread.start(work)
	return thread.wait_to_finish()


func called_from_another_thread():
	var osc = Osc.new()
	begin("each method called from another thread")
	var block = on_thread(func():
		osc.set_sample_rate(48000.0)
		osc.square()
		osc.triangle()
		osc.sawtooth()
		osc.sine()
		return osc.frames(440.0, 4, 0.5))
	end()
	check_frames(block, FIRST_BLOCK, "frames on another thread")
	check_frames(osc.frames(440.0, 4, 0.5), left_bits(expected_blocks(2, 4)[1]),
			"the next block, back on the main thread")
	osc.free()


# The first `count` blocks of `frames` frames a fresh node makes.
func expected_blocks(count, frames):
	var control = Osc.new()
	var blocks = []
	for i in range(count):
		blocks.append(control.frames(440.0, frames, 0.5))
	control.free()
	return blocks


func one_node_many_threads():
	var osc = Osc.new()
	var serial = expected_blocks(THREADS * CALLS + 1, FRAMES)
	# Where each of the serial blocks may appear.
	var unclaimed = {}
	for i in range(THREADS * CALLS):
		var key = left_bits(serial[i])
		unclaimed[key] = unclaimed.get(key, 0) + 1

	begin("%d threads, %d calls of %d frames each, on one node" % [THREADS, CALLS, FRAMES])
	var threads = []
	for t in range(THREADS):
		var thread = Thread.new()
		# Half the threads call through the typed path, half by name.
		thread.start(func():
			var blocks = []
			var typed: Osc = osc
			for c in range(CALLS):
				if t % 2 == 0:
					blocks.append(typed.frames(440.0, FRAMES, 0.5))
				else:
					blocks.append(osc.callv("frames", [440.0, FRAMES, 0.5]))
			return blocks)
		threads.append(thread)
	var torn = 0
	for thread in threads:
		for block in thread.wait_to_finish():
			var key = left_bits(block)
			if unclaimed.get(key, 0) > 0:
				unclaimed[key] -= 1
			else:
				torn += 1
	end()
	check_eq(torn, 0, "blocks that are no run of the serial frames (or one run twice)")
	check_same_blocks(osc.frames(440.0, FRAMES, 0.5), serial[THREADS * CALLS],
			"the block after all of them, from the main thread")
	osc.free()


# One thread changes the shape and the rate while another makes blocks: no
# crash, and every block has its full length.
func settings_changed_while_another_thread_plays():
	var osc = Osc.new()
	begin("settings changed on one thread while another makes blocks")
	var changer = Thread.new()
	changer.start(func():
		for i in range(500):
			osc.call(["sine", "square", "triangle", "sawtooth"][i % 4])
			osc.set_sample_rate(8000.0 + i))
	var short = on_thread(func():
		var bad = 0
		for i in range(500):
			if osc.frames(440.0, 32, 0.5).size() != 32:
				bad += 1
		return bad)
	changer.wait_to_finish()
	end()
	check_eq(short, 0, "blocks shorter than asked for")
	osc.free()


func made_and_freed_elsewhere():
	begin("a node made on a worker, used on the main thread")
	var osc = on_thread(func(): return Osc.new())
	var block = osc.frames(440.0, 4, 0.5)
	end()
	check_frames(block, FIRST_BLOCK, "frames on the main thread")
	begin("a node made on the main thread, freed on a worker")
	on_thread(func(): osc.free())
	end()
	check(not is_instance_valid(osc), "the node is freed")
