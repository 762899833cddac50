extends "res://harness.gd"
# Native Osc.frames against the same oscillator written in GDScript, in one
# run of the headless engine: microseconds per call for 512- and 48000-frame
# blocks, and the memory peak of one 10-million-frame block.
#
# Each figure is the best of several rounds (the least disturbed one), the
# native and GDScript rounds taken in turn; a round lasts some tens of
# milliseconds. The run fails (exit status 1) when native is less than 20
# times faster: a guard against a gross slowdown (a per-frame engine call,
# say), well below the 50 to 80 times a busy machine still shows.

const MIN_RATIO = 20.0
const ROUNDS = 7

var Osc = load("res://addons/osc/osc.gdns")


# The same algorithm in GDScript: sine through sin(), the phase stepped with
# fmod and the bend rule (GDScript computes in doubles).
class GdOsc:
	var sample_rate = 48000.0
	var phase = 0.0

	func frames(frequency, duration, bend_factor):
		var block = PoolVector2Array()
		for _i in range(duration):
			var sample = sin(TAU * phase)
			block.append(Vector2(sample, sample))
			var step = fmod(phase + frequency / sample_rate, 1.0) - phase
			if bend_factor > phase:
				phase += step * 2.0
			else:
				phase += step / 2.0
		return block


# Microseconds per call of one round of `calls` calls.
func time_round(osc, frames, calls):
	var start = OS.get_ticks_usec()
	for _c in range(calls):
		osc.frames(440.0, frames, 0.5)
	return float(OS.get_ticks_usec() - start) / calls


func run():
	var native_osc = Osc.new()
	var gd_osc = GdOsc.new()
	# Both make a block of the right size (a warm-up as well).
	check(native_osc.frames(440.0, 512, 0.5).size() == 512, "native frames: 512 frames")
	check(gd_osc.frames(440.0, 512, 0.5).size() == 512, "GDScript frames: 512 frames")

	var rows = [[512, 2000, 10], [48000, 40, 1]]
	print("")
	print("Osc.frames in Godot %s headless: native vs GDScript, best of %d rounds" % [
			Engine.get_version_info()["string"], ROUNDS])
	print("")
	print("| block (frames) | native µs/call | GDScript µs/call | GDScript / native |")
	print("|---:|---:|---:|---:|")
	for row in rows:
		# Rounds alternate, so both sides meet the same disturbances.
		var t_native = INF
		var t_gd = INF
		for _r in range(ROUNDS):
			t_native = min(t_native, time_round(native_osc, row[0], row[1]))
			t_gd = min(t_gd, time_round(gd_osc, row[0], row[2]))
		var ratio = t_gd / t_native
		print("| %d | %.1f | %.1f | %.0f× |" % [row[0], t_native, t_gd, ratio])
		check(ratio >= MIN_RATIO, "native is %.0f times faster for %d-frame blocks, want %d" % [
				ratio, row[0], MIN_RATIO])
	native_osc.free()

	# One very large block: the engine's static memory, before, at the peak
	# and while the block is held. The frames take 8 bytes each.
	var big = Osc.new()
	var count = 10000000
	var usage_before = OS.get_static_memory_usage()
	var peak_before = OS.get_static_memory_peak_usage()
	var start = OS.get_ticks_usec()
	var block = big.frames(440.0, count, 0.5)
	var elapsed = OS.get_ticks_usec() - start
	var peak_after = OS.get_static_memory_peak_usage()
	var held = OS.get_static_memory_usage() - usage_before
	check(block.size() == count, "the big block has %d frames" % count)
	block = PoolVector2Array()
	big.free()
	var mb = 1000000.0
	print("")
	print("One frames(440.0, %d, 0.5) call: %.0f ms" % [count, elapsed / 1000.0])
	print("")
	print("| static memory | MB |")
	print("|---|---:|")
	print("| frames alone (%d × 8 bytes) | %.1f |" % [count, count * 8 / mb])
	print("| held by the returned block | %.1f |" % (held / mb))
	print("| rise of the peak during the call | %.1f |" % ((peak_after - peak_before) / mb))
	print("| peak before / after (Performance.MEMORY_STATIC_MAX: %.1f) | %.1f / %.1f |" % [
			Performance.get_monitor(Performance.MEMORY_STATIC_MAX) / mb, peak_before / mb,
			peak_after / mb])
	print("")
