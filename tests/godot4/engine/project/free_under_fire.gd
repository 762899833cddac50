extends "res://harness.gd"
# A node freed while worker threads keep calling it, which a script must
# not do but may: the free() refuses the calls that arrive once it has
# begun, with our line, waits only for those already inside, and returns;
# a worker's next call meets the engine's own "previously freed" script
# error and its loop ends. Each way of freeing (free(), queue_free(), and a
# free from another node's _process while the victim is in the tree), with
# 1, 4 and 8 workers: the free returns, every worker is joined, nothing
# crashes, and the only lines are those two.

const WAYS = ["free", "queue_free", "free from _process"]
const WORKERS = [1, 4, 8]
const ROUNDS = 3

var stop := false
var calls := 0
# Workers that have made their first call: a worker whose thread starts
# after the free would meet a freed node in its typed parameter.
var started := 0
var calls_mutex := Mutex.new()


func run():
	reserve_stdout([BANNER])
	for way in WAYS:
		for workers in WORKERS:
			for round in ROUNDS:
				await freed_under_fire(way, workers, round)


func _loop(o: Osc) -> void:
	var first := true
	while not stop:
		o.frames(440.0, 64, 0.5)
		calls_mutex.lock()
		calls += 1
		if first:
			started += 1
			first = false
		calls_mutex.unlock()


# Frees its victim from its own _process, once.
class Freer extends Node:
	var victim: Node = null
	var freed := false

	func _process(_delta: float) -> void:
		if victim != null:
			var node := victim
			victim = null
			node.free()
			freed = true


func _calls_so_far() -> int:
	calls_mutex.lock()
	var n := calls
	calls_mutex.unlock()
	return n


func _workers_started() -> int:
	calls_mutex.lock()
	var n := started
	calls_mutex.unlock()
	return n


func freed_under_fire(way, workers, round):
	var o := Osc.new()
	var in_tree: bool = way != "free"
	var name = "%s with %d worker(s) calling, round %d" % [way, workers, round + 1]
	begin(name, [
		native_any(TAG + "Osc.frames() was called while the node is being freed: the call is refused",
				"call: frames"),
		script_error_any("Cannot call method 'frames' on a previously freed instance.", null),
	], [BANNER] if in_tree else [])
	if in_tree:
		root.add_child(o)
	stop = false
	calls = 0
	started = 0
	var threads := []
	for i in workers:
		var th := Thread.new()
		th.start(_loop.bind(o))
		threads.append(th)
	# Every worker is calling before the free.
	while _workers_started() < workers or _calls_so_far() < 4 * workers:
		OS.delay_usec(200)
	OS.delay_msec(20)
	match way:
		"free":
			o.free()
		"queue_free":
			o.queue_free()
			await process_frame
		"free from _process":
			var freer := Freer.new()
			root.add_child(freer)
			freer.victim = o
			while not freer.freed:
				await process_frame
			freer.free()
	var returned := true
	stop = true
	for th in threads:
		th.wait_to_finish()
	end()
	check(returned, name + ": the free returned")
	check(not is_instance_valid(o), name + ": the node is gone")
	check(threads.all(func(th): return not th.is_alive()), name + ": every worker joined")
