extends "res://harness.gd"
# The cycle mode's clean sound, measured from what the real engine mixes:
# the frames of AudioStreamOsc players captured on the master bus, and the
# node Osc's frames(). A band-limited square and sawtooth alias far under
# their fundamentals where the naive ones do not; a change of shape or of
# bend factor while a stream plays moves the bus by no more than the waves'
# own steps; a note with no release steps into silence by 1/40 at most; a
# white noise note sounds from its first frame. Each measurement prints its
# figure (the runner echoes stdout, so the log holds them) and fails the
# test when the goal is missed.

const SETTLE := 0.1
const FFT_SIZE := 16384
# The goals of a change while it plays are the engine-free figures at
# 48 kHz with a margin; a wave's steps from frame to frame scale with
# frequency / rate, so they are scaled to the engine's rate.
const GOAL_RATE := 48000.0

var mix_rate := 48000.0
var capture: AudioEffectCapture
# How long a wait for the engine's mix may last before the checks read
# what came.
const WAIT_MS := 10000
# The four-term Blackman-Harris window, its sum and the FFT's twiddles, for
# FFT_SIZE frames.
var window := PackedFloat64Array()
var window_gain := 0.0
var twiddle_re := PackedFloat64Array()
var twiddle_im := PackedFloat64Array()


func run():
	mix_rate = AudioServer.get_mix_rate()
	print("the engine mixes at %.0f Hz" % mix_rate)
	prepare_fft()
	capture = AudioEffectCapture.new()
	capture.buffer_length = 2.0
	AudioServer.add_bus_effect(0, capture)
	await aliases_on_the_bus()
	aliases_of_the_node()
	await a_change_of_shape()
	await a_change_of_bend_factor()
	await a_notes_end()
	await noise_from_the_first_frame()
	AudioServer.remove_bus_effect(0, AudioServer.get_bus_effect_count(0) - 1)


# ------------------------------------------------------------- the spectrum

func prepare_fft():
	window.resize(FFT_SIZE)
	window_gain = 0.0
	for i in FFT_SIZE:
		var t := TAU * i / FFT_SIZE
		window[i] = 0.35875 - 0.48829 * cos(t) + 0.14128 * cos(2.0 * t) - 0.01168 * cos(3.0 * t)
		window_gain += window[i]
	twiddle_re.resize(FFT_SIZE / 2)
	twiddle_im.resize(FFT_SIZE / 2)
	for k in FFT_SIZE / 2:
		twiddle_re[k] = cos(-TAU * k / FFT_SIZE)
		twiddle_im[k] = sin(-TAU * k / FFT_SIZE)


# The magnitudes of bins 0 to FFT_SIZE / 2 of the left channel of
# frames[from, from + FFT_SIZE) under the window, scaled so that a sine of
# amplitude 1 on a bin reads 1 (as tests/support/spectrum.h scales them).
func spectrum(frames: PackedVector2Array, from: int) -> PackedFloat64Array:
	var n := FFT_SIZE
	var re := PackedFloat64Array()
	var im := PackedFloat64Array()
	re.resize(n)
	im.resize(n)
	for i in n:
		re[i] = frames[from + i].x * window[i]
	var j := 0
	for i in range(1, n):
		var bit := n >> 1
		while j & bit:
			j ^= bit
			bit >>= 1
		j ^= bit
		if i < j:
			var t := re[i]
			re[i] = re[j]
			re[j] = t
	var length := 2
	while length <= n:
		var half := length >> 1
		var stride := n / length
		for start in range(0, n, length):
			for k in half:
				var wr := twiddle_re[k * stride]
				var wi := twiddle_im[k * stride]
				var a := start + k
				var b := a + half
				var vr := re[b] * wr - im[b] * wi
				var vi := re[b] * wi + im[b] * wr
				re[b] = re[a] - vr
				im[b] = im[a] - vi
				re[a] += vr
				im[a] += vi
		length <<= 1
	var magnitudes := PackedFloat64Array()
	magnitudes.resize(n / 2 + 1)
	for k in n / 2 + 1:
		magnitudes[k] = 2.0 * sqrt(re[k] * re[k] + im[k] * im[k]) / window_gain
	return magnitudes


# The strongest alias under the fundamental, in dB (negative), as
# tests/support/alias_levels reads it: every harmonic above half the rate
# (up to 4 times the rate) where it folds, left out when it lands within 9
# bins of a harmonic or of 0 Hz, read as the highest bin within the
# window's main lobe (4 bins either side). [dB, where, aliases read]
func strongest_alias(frames: PackedVector2Array, from: int, frequency: float) -> Array:
	var bins := spectrum(frames, from)
	var bin := mix_rate / FFT_SIZE
	var peak := func(at: float) -> float:
		var centre := int(round(at / bin))
		var most := 0.0
		for k in range(centre - 4, centre + 5):
			if k >= 0 and k < bins.size():
				most = max(most, bins[k])
		return most
	var fundamental: float = peak.call(frequency)
	var apart := 9.0 * bin
	var worst := -400.0
	var worst_at := 0.0
	var read := 0
	var h := 2.0
	while h * frequency < 4.0 * mix_rate:
		var at := h * frequency
		h += 1.0
		if at <= mix_rate / 2.0:
			continue
		var folded := fmod(at, mix_rate)
		if folded > mix_rate / 2.0:
			folded = mix_rate - folded
		var off := fmod(folded, frequency)
		if min(off, frequency - off) < apart or folded < apart:
			continue
		read += 1
		var db := 20.0 * log(peak.call(folded) / fundamental) / log(10.0)
		if db > worst:
			worst = db
			worst_at = folded
	return [worst, worst_at, read]


# The pitches: a square at 3520 Hz (the goal from 2 to 5 kHz: every alias
# 50 dB under the fundamental) and a sawtooth at 1661.2 Hz (to 2 kHz:
# 60 dB). Naive, both alias far above that (engine-free, 17 and 23 dB), so
# a band_limited that is ignored fails.
const ALIAS_CASES = [
	{"shape": Osc.SHAPE_SQUARE, "name": "square", "frequency": 3520.0, "goal": 50.0},
	{"shape": Osc.SHAPE_SAWTOOTH, "name": "sawtooth", "frequency": 1661.2, "goal": 60.0},
]
const NAIVE_AT_MOST := 40.0


func judge_aliases(frames: PackedVector2Array, from: int, case: Dictionary, band_limited: bool, source: String):
	var what := "%s %s at %.1f Hz, %s" % [source, case.name, case.frequency,
			"band-limited" if band_limited else "naive"]
	if not check(frames.size() >= from + FFT_SIZE, "%s: %d frames, %d wanted" % [what, frames.size(),
			from + FFT_SIZE]):
		return
	var alias := strongest_alias(frames, from, case.frequency)
	var under: float = -alias[0]
	print("%s: the strongest alias %.1f dB under the fundamental, at %.0f Hz (%d aliases read)" % [what, under,
			alias[1], alias[2]])
	check(alias[2] >= 4, "%s: only %d aliases fall between the harmonics" % [what, alias[2]])
	if band_limited:
		check(under >= case.goal, "%s: the strongest alias %.1f dB under the fundamental, the goal %.0f dB" % [
				what, under, case.goal])
	else:
		check(under < NAIVE_AT_MOST, "%s: the strongest alias %.1f dB under the fundamental, a naive wave's is under %.0f dB" % [
				what, under, NAIVE_AT_MOST])


# A stream at a gain of 0.5 (the band-limited ripple, up to 1.33 for a high
# square, stays clear of the stream's limit), played on a player: FFT_SIZE
# frames of the master bus once it has played for SETTLE seconds.
func aliases_on_the_bus():
	for case in ALIAS_CASES:
		for band_limited in [false, true]:
			var stream := AudioStreamOsc.new()
			stream.mode = Osc.MODE_CYCLE
			stream.shape = case.shape
			stream.frequency = case.frequency
			stream.gain = 0.5
			stream.band_limited = band_limited
			var player := player_of(stream)
			capture.clear_buffer()
			player.play()
			await bus_frames(int(SETTLE * mix_rate))
			var frames := await bus_frames(FFT_SIZE)
			await let_go(player)
			judge_aliases(frames, 0, case, band_limited, "the master bus:")


# The node's frames at the engine's rate, from frame 2048 on.
func aliases_of_the_node():
	for case in ALIAS_CASES:
		for band_limited in [false, true]:
			var osc := Osc.new()
			osc.mode = Osc.MODE_CYCLE
			osc.band_limited = band_limited
			osc.shape = case.shape
			osc.sample_rate = mix_rate
			var frames := osc.frames(case.frequency, 2048 + FFT_SIZE, 0.5)
			osc.free()
			judge_aliases(frames, 2048, case, band_limited, "the node:")


# ------------------------------------------------------- changes as it plays

func player_of(stream: AudioStream) -> AudioStreamPlayer:
	var player := AudioStreamPlayer.new()
	player.stream = stream
	root.add_child(player)
	return player


# A player stopped and freed once the engine's fade of what it played
# (a stopped stream fades out over a mix of its own) has left the bus: the
# bus silent for 2048 frames.
func let_go(player: AudioStreamPlayer):
	player.stop()
	var quiet := 0
	var began := Time.get_ticks_msec()
	while quiet < 2048 and Time.get_ticks_msec() - began < WAIT_MS:
		await process_frame
		for frame in captured():
			quiet = quiet + 1 if frame == Vector2.ZERO else 0
	player.free()


# The next `count` frames of the master bus at least, however late the
# engine mixes them (a loaded machine's audio thread falls behind the
# main thread's clock); fewer only after WAIT_MS.
func bus_frames(count: int) -> PackedVector2Array:
	var got := PackedVector2Array()
	var began := Time.get_ticks_msec()
	while got.size() < count and Time.get_ticks_msec() - began < WAIT_MS:
		await process_frame
		got.append_array(captured())
	return got


func captured() -> PackedVector2Array:
	return capture.get_buffer(capture.get_frames_available())


# What the master bus got of a note played to its end on a player of its
# own (and a little after, its last frames mixed).
func played_whole(stream: AudioStream) -> PackedVector2Array:
	var player := player_of(stream)
	capture.clear_buffer()
	player.play()
	await player.finished
	await create_timer(0.05).timeout
	var bus := captured()
	player.free()
	return bus


# The node's frames of the cycle mode.
func node_frames(shape: int, frequency: float, count: int, bend: float) -> PackedVector2Array:
	var osc := Osc.new()
	osc.mode = Osc.MODE_CYCLE
	osc.shape = shape
	osc.sample_rate = mix_rate
	var frames := osc.frames(frequency, count, bend)
	osc.free()
	return frames


# The last frame in [from, to) where they differ, -1 where none does.
func last_difference(bus: PackedVector2Array, start: int, node: PackedVector2Array, from: int, to: int) -> int:
	for k in range(min(to, node.size(), bus.size() - start) - 1, from - 1, -1):
		if bus[start + k] != node[k]:
			return k
	return -1


func largest_step(frames: PackedVector2Array, from: int, to: int) -> float:
	var most := 0.0
	for i in range(max(from, 1), min(to, frames.size())):
		most = max(most, abs(frames[i].x - frames[i - 1].x))
	return most


# The first frame from `from` on where the bus and the node's frames
# (counted from the player's first frame, `start` on the bus) differ, -1
# where none does.
func first_difference(bus: PackedVector2Array, start: int, node: PackedVector2Array, from := 0) -> int:
	for k in range(from, min(node.size(), bus.size() - start)):
		if bus[start + k] != node[k]:
			return k
	return -1


# A 440 Hz stream on a player, the bus captured from before its first
# frame; `change` is called on the stream once it has played for 0.15 s,
# and the bus is read 0.2 s later. [the frames, the player's first frame on
# the bus (a sine's is 0, its second is not)]
func played_with_a_change(shape: int, bend: float, change: Callable) -> Array:
	var stream := AudioStreamOsc.new()
	stream.mode = Osc.MODE_CYCLE
	stream.shape = shape
	stream.bend_factor = bend
	var player := player_of(stream)
	capture.clear_buffer()
	player.play()
	# 0.15 s of the stream on the bus, counted from its first sound.
	var frames := PackedVector2Array()
	var start := -1
	while start < 0 or frames.size() - start < int(0.15 * mix_rate):
		var more := await bus_frames(512)
		if more.is_empty():
			break
		frames.append_array(more)
		if start < 0:
			for i in frames.size():
				if frames[i] != Vector2.ZERO:
					start = i
					break
	change.call(stream)
	frames.append_array(await bus_frames(int(0.2 * mix_rate)))
	await let_go(player)
	if start < 0:
		start = frames.size()
	if shape == Osc.SHAPE_SINE:
		start -= 1
	return [frames, start]


# Sine to triangle at 440 Hz while it plays: the bus is the node's sine up
# to the change, crossfades over 5 ms with no step beyond the sine's own,
# and from the fade's end is the node's triangle, bit for bit. A hard
# switch jumps by up to 1.12.
func a_change_of_shape():
	var heard: Array = await played_with_a_change(Osc.SHAPE_SINE, 0.5, func(s): s.shape = Osc.SHAPE_TRIANGLE)
	var bus: PackedVector2Array = heard[0]
	var start: int = heard[1]
	var count := bus.size() - start
	var sine := node_frames(Osc.SHAPE_SINE, 440.0, count, 0.5)
	var triangle := node_frames(Osc.SHAPE_TRIANGLE, 440.0, count, 0.5)
	var at := first_difference(bus, start, sine)
	if not check(start >= 0 and at > 0, "the sine's change to a triangle reached the bus (first difference %d)" % at):
		return
	var fade := int(round(0.005 * mix_rate))
	var after := first_difference(bus, start, triangle, at + fade)
	check(at + fade < count - 512 and after == -1,
			"the master bus is the node's triangle from the fade's end on (first difference %d)" % after)
	# A hard switch would be the triangle from the change on.
	var faded := last_difference(bus, start, triangle, at, at + 2 * fade) - at + 1
	check(faded >= fade - 1 and faded <= fade + 1, "sine to triangle: a fade of %d frames, %d wanted" % [faded, fade])
	var step := largest_step(bus, start + at - 32, start + at + fade + 32)
	var own := largest_step(bus, start + 1, start + at)
	var goal := 0.06 * GOAL_RATE / mix_rate
	print("sine to triangle at 440 Hz on the master bus: a fade of %d frames, the largest step about the change %.4f (the sine's own %.4f, 1.3.0 up to 1.12)" % [
			faded, step, own])
	check(step < goal, "sine to triangle: the largest step about the change %.4f, the goal under %.4f" % [step, goal])


# The bend factor from 0.5 to 0.9 at 440 Hz while it plays: the largest
# step in the change's first 16 frames (engine-free at 48 kHz: the sine's
# 0.052, the triangle's 0.038; in 1.3.0 1.356 and 0.386); across a block
# it reaches the node's frames at 0.9, bit for bit.
func a_change_of_bend_factor():
	for case in [[Osc.SHAPE_SINE, "sine", 0.06], [Osc.SHAPE_TRIANGLE, "triangle", 0.045]]:
		var heard: Array = await played_with_a_change(case[0], 0.5, func(s): s.bend_factor = 0.9)
		var bus: PackedVector2Array = heard[0]
		var start: int = heard[1]
		var count := bus.size() - start
		var before := node_frames(case[0], 440.0, count, 0.5)
		var bent := node_frames(case[0], 440.0, count, 0.9)
		var at := first_difference(bus, start, before)
		if not check(start >= 0 and at > 0, "the %s's bend factor 0.9 reached the bus (first difference %d)" % [case[1], at]):
			continue
		var after := first_difference(bus, start, bent, at + 1024)
		check(at + 1024 < count - 512 and after == -1,
				"the master bus is the node's %s at bend 0.9 a block on (first difference %d)" % [case[1], after])
		# At once, the bus would be the node's at 0.9 from the change on.
		var moved := last_difference(bus, start, bent, at, at + 1024) - at + 1
		check(moved >= 256, "%s, bend 0.5 to 0.9: moves over %d frames, a block wanted" % [case[1], moved])
		var step := largest_step(bus, start + at, start + at + 16)
		var goal: float = case[2] * GOAL_RATE / mix_rate
		print("%s, bend factor 0.5 to 0.9 at 440 Hz on the master bus: moves over %d frames, the largest step in the first 16 %.4f" % [
				case[1], moved, step])
		check(step < goal, "%s, bend 0.5 to 0.9: the largest step in the change's first 16 frames %.4f, the goal under %.4f" % [
				case[1], step, goal])


# Notes of no release in the cycle mode, each on a player of its own: the
# bus holds the note's frames, the level falling to 0 over the last 40
# (under 1/40 of full scale per frame of the ramp), and its last frame
# steps into silence by 1/40 at most (engine-free 0.025; 1.3.0 up to 1).
func a_notes_end():
	for case in [[Osc.SHAPE_SQUARE, "square", 0.1], [Osc.SHAPE_SAWTOOTH, "sawtooth", 0.1234],
			[Osc.SHAPE_TRIANGLE, "triangle", 0.1501], [Osc.SHAPE_SQUARE, "square", 0.2017]]:
		var stream := AudioStreamOsc.new()
		stream.mode = Osc.MODE_CYCLE
		stream.shape = case[0]
		stream.length = case[2]
		var bus := await played_whole(stream)
		var what := "a %s note of %s s at 440 Hz, no release" % [case[1], case[2]]
		var first := -1
		var last := -1
		for i in bus.size():
			if bus[i].x != 0.0:
				if first < 0:
					first = i
				last = i
		if not check(first >= 0, "%s: on the master bus" % what):
			continue
		check_eq(last - first + 1, int(round(case[2] * mix_rate)), "%s: its frames on the bus" % what)
		var above := 0
		for k in 40:
			if abs(bus[last - k].x) > (k + 1) / 40.0 + 1e-6:
				above += 1
		check_eq(above, 0, "%s: frames of its last 40 above the ramp to silence" % what)
		var into := absf(bus[last].x)
		print("%s on the master bus: the step into silence %.4f" % [what, into])
		check(into <= 0.03, "%s: the step into silence %.4f, the goal 0.03 at most" % [what, into])


# White noise in the cycle mode, a note of its own on a player: what the
# bus gets is the playback's frames from its first frame, which is not
# silent, at full rate (every frame a draw) and at a hit's 2000 Hz (a
# value held for rate / 4000 frames; the step rule holds its first, 2^-24,
# that long).
func noise_from_the_first_frame():
	for frequency in [24000.0, 2000.0]:
		var stream := AudioStreamOsc.new()
		stream.mode = Osc.MODE_CYCLE
		stream.shape = Osc.SHAPE_NOISE
		stream.frequency = frequency
		stream.length = 0.1
		var bus := await played_whole(stream)
		var playback := stream.instantiate_playback()
		playback.start()
		var note := playback.mix_audio(1.0, int(round(0.1 * mix_rate)))
		var first := 0
		while first < bus.size() and bus[first] == Vector2.ZERO:
			first += 1
		var what := "white noise at %.0f Hz" % frequency
		print("%s on the master bus: its first frame %.4f" % [what, note[0].x])
		check(abs(note[0].x) > 0.001, "%s sounds from its first frame: %f" % [what, note[0].x])
		check_same_blocks(bus.slice(first, first + note.size()), note,
				"%s: the master bus, from its first sounding frame, is the note from its first frame" % what)
