extends "res://harness.gd"
# AudioStreamOsc, in one run of the headless engine:
#
# 1. One voice, in each mode and shape: microseconds per 512-frame block made
#    through the playback's mix_audio (the engine calls our _mix, then copies
#    the frames into a PackedVector2Array) against Osc.frames in the same
#    mode (our fill, straight into the array), best of several alternating
#    rounds; beside them the same mix_audio of a looped AudioStreamWAV sine.
# 2. Voices on the audio thread: N AudioStreamPlayers mixed by the audio
#    server's own thread, for each kind of voice in turn: AudioStreamOsc's
#    sine in the cycle mode and in the step rule, a looped AudioStreamWAV
#    sine (what a user would pick instead) and an empty AudioStreamGenerator.
#    The headless engine's Dummy driver mixes a block, then sleeps for the
#    block's length: a playback's position (the frames mixed) advances at
#    block / (block + mix time) of the wall clock, so the audio thread's load
#    (its mixing time over the block's length) is wall / advance - 1. The
#    position is read from one more player, the probe (an AudioStreamOsc),
#    in every run: a looped WAV's own position wraps at its loop. The
#    server's own work for each player (its volume ramp, the bus mix) is in
#    the figure, as it is in a game. A real-time driver keeps up while the
#    load is below 1: the voices one core mixes in real time are where the
#    load reaches 1.
#
# Not a test: the run fails only if a playback's block is not the node's.

const ROUNDS := 7
const CALLS := 2000
# The notes' rounds are many and short: on a shared machine, whose speed
# wanders, the fastest of them is the one its other load touched least.
const NOTE_ROUNDS := 201
const NOTE_CALLS := 100
const BLOCK := 512
const COUNTS: Array[int] = [1, 256, 1024, 2048]
const SETTLE_MSEC := 500
const REPEATS := 3
const MEASURE_MSEC := 3000
# The bend each mode plays its plain shapes at: the step rule's 0.25 keeps
# the pitch asked for (the sound of a stream made with 1.2), the cycle mode's
# 0.5 is its default.
const BENDS := {Osc.MODE_STEP: 0.25, Osc.MODE_CYCLE: 0.5}
const MODE_NAMES := {Osc.MODE_STEP: "step rule", Osc.MODE_CYCLE: "cycle mode"}
const SHAPES := {Osc.SHAPE_SINE: "sine", Osc.SHAPE_SQUARE: "square",
		Osc.SHAPE_TRIANGLE: "triangle", Osc.SHAPE_SAWTOOTH: "sawtooth", Osc.SHAPE_NOISE: "noise"}
# The WAV: 100 whole cycles of a sine at a hundredth of the mix rate (441 Hz
# at 44100 Hz), 16-bit mono, looped forward over all of them.
const WAV_CYCLES := 100
const WAV_CYCLE_FRAMES := 100
const KINDS := ["AudioStreamOsc, cycle mode", "AudioStreamOsc, step rule",
		"AudioStreamWAV, looped", "AudioStreamGenerator, empty"]


func time_mix(playback: AudioStreamPlayback, calls: int) -> float:
	var start := Time.get_ticks_usec()
	for _c: int in calls:
		playback.mix_audio(1.0, BLOCK)
	return float(Time.get_ticks_usec() - start) / calls


func time_frames(osc: Osc, bend: float, calls: int) -> float:
	var start := Time.get_ticks_usec()
	for _c: int in calls:
		osc.frames(440.0, BLOCK, bend)
	return float(Time.get_ticks_usec() - start) / calls


func run():
	var rate := AudioServer.get_mix_rate()
	var wav := sine_wav(int(rate))
	print("")
	print("AudioStreamOsc in Godot %s headless, mix rate %d Hz" % [Engine.get_version_info()["string"], rate])
	print("")
	print("| one 512-frame block | mode | Osc.frames µs/block | mix_audio µs/block | mix_audio ns/frame | mix_audio / Osc.frames |")
	print("|---|---|---:|---:|---:|---:|")
	# The WAV's rounds alternate with the sine's, in both modes.
	var wav_playback := wav.instantiate_playback()
	wav_playback.start()
	var t_wav := INF
	for mode: int in [Osc.MODE_STEP, Osc.MODE_CYCLE]:
		for shape: int in SHAPES:
			var bend: float = BENDS[mode]
			var stream := AudioStreamOsc.new()
			stream.mode = mode
			stream.shape = shape
			stream.bend_factor = bend
			stream.frequency = 440.0
			var playback := stream.instantiate_playback()
			playback.start()
			var osc := Osc.new()
			osc.mode = mode
			osc.shape = shape
			osc.set_sample_rate(rate)
			var what := "%s, %s" % [SHAPES[shape], MODE_NAMES[mode]]
			check_same_blocks(playback.mix_audio(1.0, BLOCK), osc.frames(440.0, BLOCK, bend),
					"%s: the first block" % what)
			var t_mix := INF
			var t_frames := INF
			for _r: int in ROUNDS:
				t_mix = minf(t_mix, time_mix(playback, CALLS))
				t_frames = minf(t_frames, time_frames(osc, bend, CALLS))
				if shape == Osc.SHAPE_SINE:
					t_wav = minf(t_wav, time_mix(wav_playback, CALLS))
			# Both have made as many blocks: the next ones are the same too.
			check_same_blocks(playback.mix_audio(1.0, BLOCK), osc.frames(440.0, BLOCK, bend),
					"%s: the block after %d" % [what, 1 + ROUNDS * CALLS])
			osc.free()
			print("| %s | %s | %.2f | %.2f | %.2f | %.2f |" % [SHAPES[shape], MODE_NAMES[mode],
					t_frames, t_mix, t_mix * 1000.0 / BLOCK, t_mix / t_frames])
	print("| sine, looped AudioStreamWAV (16-bit mono) | | | %.2f | %.2f | |" % [t_wav,
			t_wav * 1000.0 / BLOCK])
	every_setting_on(rate)

	print("")
	print("| players on the audio thread | stream | position / wall clock | audio thread load | load, least to most | µs per added voice per block | voices in real time on one core |")
	print("|---:|---|---:|---:|---:|---:|---:|")
	var block_usec := 1000000.0 * BLOCK / rate
	# Every count of every kind in turn, REPEATS times over, so that the
	# kinds compared meet the machine's other load alike; each figure is the
	# median of its repeats (now and then one reads a load lower than the
	# load of one player, as if the driver had mixed ahead).
	var loads := {}
	for kind: String in KINDS:
		for count in COUNTS:
			loads["%s/%d" % [kind, count]] = []
	for _r: int in REPEATS:
		for count in COUNTS:
			for kind: String in KINDS:
				loads["%s/%d" % [kind, count]].append(await load_of(kind, count, rate, wav))
	var capacities := {}
	for kind: String in KINDS:
		var first_load := median(loads["%s/1" % kind])
		for count in COUNTS:
			var repeats: Array = loads["%s/%d" % [kind, count]]
			var load := median(repeats)
			var row := "| %d | %s | %.4f | %.3f | %.3f to %.3f |" % [count, kind, 1.0 / (1.0 + load), load,
					repeats.min(), repeats.max()]
			if count == 1:
				print(row + " | |")
				continue
			# What each voice past the first adds: the first carries the
			# driver's and the server's fixed costs (and the probe's).
			var added := (load - first_load) / (count - 1)
			var capacity := 1 + int((1.0 - first_load) / added) if added > 0.0 else 0
			capacities["%s/%d" % [kind, count]] = capacity
			print(row + " %.2f | %d |" % [added * block_usec, capacity])
	print("")
	print("| players | voices per core, AudioStreamOsc cycle mode / AudioStreamWAV | step rule / AudioStreamWAV |")
	print("|---:|---:|---:|")
	for count in COUNTS.slice(1):
		var wav_capacity: int = capacities["AudioStreamWAV, looped/%d" % count]
		var ratios := []
		for kind: String in ["AudioStreamOsc, cycle mode", "AudioStreamOsc, step rule"]:
			var capacity: int = capacities["%s/%d" % [kind, count]]
			ratios.append("%.2f" % (float(capacity) / wav_capacity) if wav_capacity > 0 else "-")
		print("| %d | %s | %s |" % [count, ratios[0], ratios[1]])
	print("")


# A note with every setting on against the plain stream, in the cycle mode,
# rounds alternating: a long attack (so every block is scaled), a release
# still to come, a slow sweep and a vibrato (so every block moves the
# pitch); and the same note between its ramps, where most of a note's
# blocks are (an attack of 5 ms, over after the first block).
func every_setting_on(rate: float):
	print("")
	print("| one 512-frame block, cycle mode | plain mix_audio µs/block | every setting on µs/block | every setting on / plain | between the ramps µs/block | between the ramps / plain |")
	print("|---|---:|---:|---:|---:|---:|")
	for shape: int in [Osc.SHAPE_SINE, Osc.SHAPE_SQUARE, Osc.SHAPE_NOISE]:
		var plain := AudioStreamOsc.new()
		plain.shape = shape
		var playbacks := [plain.instantiate_playback()]
		for attack: float in [5000.0, 0.005]:
			var note := AudioStreamOsc.new()
			note.shape = shape
			note.length = 10000.0
			note.attack = attack
			note.release = 1.0
			note.sweep = 0.0001
			note.vibrato_rate = 5.0
			note.vibrato_depth = 0.3
			playbacks.append(note.instantiate_playback())
		var best := [INF, INF, INF]
		for p: AudioStreamPlayback in playbacks:
			p.start()
		for _r: int in NOTE_ROUNDS:
			for k: int in playbacks.size():
				best[k] = minf(best[k], time_mix(playbacks[k], NOTE_CALLS))
		print("| %s | %.2f | %.2f | %.2f | %.2f | %.2f |" % [SHAPES[shape], best[0], best[1], best[1] / best[0],
				best[2], best[2] / best[0]])


func median(values: Array) -> float:
	var sorted := values.duplicate()
	sorted.sort()
	var n := sorted.size()
	return sorted[n / 2] if n % 2 == 1 else (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0


# 16-bit mono frames of a sine at a hundredth of `rate`, looped forward over
# whole cycles.
func sine_wav(rate: int) -> AudioStreamWAV:
	var frames := WAV_CYCLES * WAV_CYCLE_FRAMES
	var data := PackedByteArray()
	data.resize(2 * frames)
	for i in range(frames):
		data.encode_s16(2 * i, roundi(32767.0 * sin(TAU * (i % WAV_CYCLE_FRAMES) / WAV_CYCLE_FRAMES)))
	var wav := AudioStreamWAV.new()
	wav.format = AudioStreamWAV.FORMAT_16_BITS
	wav.stereo = false
	wav.mix_rate = rate
	wav.data = data
	wav.loop_mode = AudioStreamWAV.LOOP_FORWARD
	wav.loop_begin = 0
	wav.loop_end = frames
	return wav


# One player of `kind`, the i-th: each AudioStreamOsc a stream of its own at
# its own pitch, every WAV player the one WAV (one sample a game imports).
func player_of(kind: String, i: int, rate: float, wav: AudioStreamWAV) -> AudioStreamPlayer:
	var player := AudioStreamPlayer.new()
	match kind:
		"AudioStreamOsc, cycle mode", "AudioStreamOsc, step rule":
			var voice := AudioStreamOsc.new()
			voice.mode = Osc.MODE_CYCLE if kind.ends_with("cycle mode") else Osc.MODE_STEP
			voice.bend_factor = BENDS[voice.mode]
			voice.frequency = 110.0 + i
			player.stream = voice
		"AudioStreamWAV, looped":
			player.stream = wav
		"AudioStreamGenerator, empty":
			var voice := AudioStreamGenerator.new()
			voice.mix_rate = rate
			player.stream = voice
	player.volume_db = -60.0
	return player


# The audio thread's load with `count` players of `kind` and the probe.
func load_of(kind: String, count: int, rate: float, wav: AudioStreamWAV) -> float:
	var probe := player_of("AudioStreamOsc, cycle mode", 0, rate, wav)
	var players := [probe]
	for i in range(count):
		players.append(player_of(kind, i, rate, wav))
	for player in players:
		root.add_child(player)
	for player in players:
		player.play()
	await create_timer(SETTLE_MSEC / 1000.0).timeout
	var start := block_edge(probe)
	await create_timer(MEASURE_MSEC / 1000.0).timeout
	var stop := block_edge(probe)
	for player in players:
		player.stop()
	await create_timer(1.0).timeout
	for player in players:
		player.free()
	var advance: float = (stop[0] - start[0]) / ((stop[1] - start[1]) / 1000000.0)
	return 1.0 / advance - 1.0


# The probe's position (the seconds of frames it has mixed) and the clock in
# µs, read as the position moves on: the position moves a block at a time,
# so reading it at any other moment would be up to a block behind.
func block_edge(probe: AudioStreamPlayer) -> Array:
	var before := probe.get_playback_position()
	var position := before
	while position == before:
		position = probe.get_playback_position()
	return [position, Time.get_ticks_usec()]
