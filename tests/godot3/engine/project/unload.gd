extends "res://harness.gd"
# The engine may unload the library while the class is registered and nodes
# live (GDNative.terminate()). The library stays mapped: nothing crashes,
# calls while unloaded do nothing, and a new initialize binds again. A
# thousand load and unload cycles leave the process's memory where it was.

var Osc = load("res://addons/osc/osc.gdns")


# Resident memory of this process, in bytes.
func resident():
	var f = File.new()
	if f.open("/proc/self/statm", File.READ) != OK:
		return -1
	var fields = f.get_line().split(" ")
	f.close()
	return int(fields[1]) * 4096


func run():
	var example = bits_of([0.0, 0.11493715, 0.2283509, 0.33873793])

	begin("a node before the unload")
	Osc.new().free()
	var before = Osc.new()
	end()

	var lib = GDNative.new()
	lib.library = load("res://addons/osc/osc.gdnlib")
	begin("initialize and terminate while the class is registered")
	lib.initialize()
	lib.terminate()
	end()

	begin("while unloaded: a new node, calls, frees")
	var during = Osc.new()
	var result = before.frames(440.0, 4, 0.5)
	during.free()
	end()
	check_nil(result, "frames on a node made before the unload, while unloaded")

	begin("a thousand more load and unload cycles")
	lib.initialize()
	lib.terminate()
	var first = resident()
	for i in range(999):
		lib.initialize()
		lib.terminate()
	var last = resident()
	end()
	check(first > 0, "resident memory is readable")
	check(last - first < 1024 * 1024,
			"resident memory after 1000 cycles: %d bytes more than after the first" % (last - first))

	begin("after a new initialize, old and new nodes work")
	lib.initialize()
	var after = Osc.new()
	var new_block = after.frames(440.0, 4, 0.5)
	var old_block = before.frames(440.0, 4, 0.5)
	after.free()
	before.free()
	end()
	check_frames(new_block, example, "frames on a node made after the new initialize")
	check_frames(old_block, example, "frames on a node made before the unload")
