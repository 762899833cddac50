extends "res://harness.gd"
# Native Osc.frames against the same oscillator written in GDScript, in one
# run of the headless engine: microseconds per call for 512- and 48000-frame
# blocks, and the memory peak of one 10-million-frame block.
#
# The GDScript side is typed throughout, as Godot 4 code that cares about
# speed is written: the typed instructions run it about twice as fast as the
# same code untyped, so anything less would flatter the native side.
#
# Each figure is the best of several rounds (the least disturbed one), the
# native and GDScript rounds taken in turn. The run fails (exit status 1)
# when native is less than 15 times faster: a guard against a gross
# slowdown (a per-frame engine call, say). Godot 3's guard asks for 20
# times against GDScript that takes some 600 ns a frame there; typed
# GDScript in Godot 4 takes about 100 to 170, while native stays at 5 to 7,
# the length of the phase's serial chain, so the ratio is about 18 to 25 and
# 20 would fail on a busy machine. Native a quarter slower fails at 15.

const MIN_RATIO := 15.0
const ROUNDS := 7
# [frames per block, native calls per round, GDScript calls per round]
const ROWS: Array[Array] = [[512, 2000, 10], [48000, 40, 1]]
const BIG_BLOCK := 10000000


# The same algorithm in GDScript: sine through sin(), the phase stepped with
# fmod and the bend rule (GDScript computes in doubles).
class GdOsc:
	var sample_rate: float = 48000.0
	var phase: float = 0.0

	func frames(frequency: float, duration: int, bend_factor: float) -> PackedVector2Array:
		var block := PackedVector2Array()
		block.resize(duration)
		for i: int in duration:
			var sample: float = sin(TAU * phase)
			block[i] = Vector2(sample, sample)
			var step: float = fmod(phase + frequency / sample_rate, 1.0) - phase
			if bend_factor > phase:
				phase += step * 2.0
			else:
				phase += step / 2.0
		return block


# Microseconds per call of one round of `calls` calls. One function for
# each side, so both are called through their static types.
func time_native(osc: Osc, frames: int, calls: int) -> float:
	var start := Time.get_ticks_usec()
	for _c: int in calls:
		osc.frames(440.0, frames, 0.5)
	return float(Time.get_ticks_usec() - start) / calls


func time_gdscript(osc: GdOsc, frames: int, calls: int) -> float:
	var start := Time.get_ticks_usec()
	for _c: int in calls:
		osc.frames(440.0, frames, 0.5)
	return float(Time.get_ticks_usec() - start) / calls


func run():
	var native_osc := Osc.new()
	var gd_osc := GdOsc.new()
	# Both make a block of the right size (a warm-up as well).
	check(native_osc.frames(440.0, 512, 0.5).size() == 512, "native frames: 512 frames")
	check(gd_osc.frames(440.0, 512, 0.5).size() == 512, "GDScript frames: 512 frames")

	print("")
	print("Osc.frames in Godot %s headless: native vs typed GDScript, best of %d rounds" % [
			Engine.get_version_info()["string"], ROUNDS])
	print("")
	print("| block (frames) | native µs/call | GDScript µs/call | GDScript / native |")
	print("|---:|---:|---:|---:|")
	for row in ROWS:
		var frames: int = row[0]
		# Rounds alternate, so both sides meet the same disturbances.
		var t_native := INF
		var t_gd := INF
		for _r: int in ROUNDS:
			t_native = minf(t_native, time_native(native_osc, frames, row[1]))
			t_gd = minf(t_gd, time_gdscript(gd_osc, frames, row[2]))
		var ratio := t_gd / t_native
		print("| %d | %.1f | %.1f | %.0f× |" % [frames, t_native, t_gd, ratio])
		check(ratio >= MIN_RATIO, "native is %.0f times faster for %d-frame blocks, want %d" % [
				ratio, frames, MIN_RATIO])
	native_osc.free()

	# One very large block: the engine's static memory, before, at the peak
	# and while the block is held. The frames take 8 bytes each.
	var big := Osc.new()
	var usage_before := OS.get_static_memory_usage()
	var peak_before := OS.get_static_memory_peak_usage()
	var start := Time.get_ticks_usec()
	var block := big.frames(440.0, BIG_BLOCK, 0.5)
	var elapsed := Time.get_ticks_usec() - start
	var peak_after := OS.get_static_memory_peak_usage()
	var held := OS.get_static_memory_usage() - usage_before
	check(block.size() == BIG_BLOCK, "the big block has %d frames" % BIG_BLOCK)
	block = PackedVector2Array()
	big.free()
	var mb := 1000000.0
	print("")
	print("One frames(440.0, %d, 0.5) call: %.0f ms" % [BIG_BLOCK, elapsed / 1000.0])
	print("")
	print("| static memory | MB |")
	print("|---|---:|")
	print("| frames alone (%d × 8 bytes) | %.1f |" % [BIG_BLOCK, BIG_BLOCK * 8 / mb])
	print("| held by the returned block | %.1f |" % (held / mb))
	print("| rise of the peak during the call | %.1f |" % ((peak_after - peak_before) / mb))
	print("| peak before / after (Performance.MEMORY_STATIC_MAX: %.1f) | %.1f / %.1f |" % [
			Performance.get_monitor(Performance.MEMORY_STATIC_MAX) / mb, peak_before / mb,
			peak_after / mb])
	print("")
