extends "res://harness.gd"
# AudioStreamOsc, in one run of the headless engine:
#
# 1. One voice: microseconds per 512-frame block made through the playback's
#    mix_audio (the engine calls our _mix, then copies the frames into a
#    PackedVector2Array) against Osc.frames(440.0, 512, 0.25) (our fill,
#    straight into the array), best of several alternating rounds.
# 2. Voices on the audio thread: N AudioStreamPlayers, each with an
#    AudioStreamOsc, mixed by the audio server's own thread. The headless
#    engine's Dummy driver mixes a block, then sleeps for the block's length:
#    a playback's position (the frames mixed) advances at
#    block / (block + mix time) of the wall clock, so the audio thread's load
#    (its mixing time over the block's length) is wall / advance - 1. The
#    server's own work for each player (its volume ramp, the bus mix) is in
#    the figure, as it is in a game. A real-time driver keeps up while the
#    load is below 1: the voices one core mixes in real time are N / load.
#
# Not a test: the run fails only if a playback's block is not the node's.

const ROUNDS := 7
const CALLS := 2000
const BLOCK := 512
const COUNTS: Array[int] = [1, 256, 1024, 2048]
const SETTLE_MSEC := 500
const MEASURE_MSEC := 3000


func time_mix(playback: AudioStreamPlayback, calls: int) -> float:
	var start := Time.get_ticks_usec()
	for _c: int in calls:
		playback.mix_audio(1.0, BLOCK)
	return float(Time.get_ticks_usec() - start) / calls


func time_frames(osc: Osc, calls: int) -> float:
	var start := Time.get_ticks_usec()
	for _c: int in calls:
		osc.frames(440.0, BLOCK, 0.25)
	return float(Time.get_ticks_usec() - start) / calls


func run():
	var rate := AudioServer.get_mix_rate()
	var stream := AudioStreamOsc.new()
	var playback := stream.instantiate_playback()
	playback.start()
	var osc := Osc.new()
	osc.set_sample_rate(rate)
	check_same_blocks(playback.mix_audio(1.0, BLOCK), osc.frames(440.0, BLOCK, 0.25), "the first block")
	var t_mix := INF
	var t_frames := INF
	for _r: int in ROUNDS:
		t_mix = minf(t_mix, time_mix(playback, CALLS))
		t_frames = minf(t_frames, time_frames(osc, CALLS))
	osc.free()
	print("")
	print("AudioStreamOsc in Godot %s headless, mix rate %d Hz" % [Engine.get_version_info()["string"], rate])
	print("")
	print("| one 512-frame block of a sine | µs/block | ns/frame | / Osc.frames |")
	print("|---|---:|---:|---:|")
	print("| Osc.frames(440.0, 512, 0.25) | %.2f | %.1f | 1.00 |" % [t_frames, t_frames * 1000.0 / BLOCK])
	print("| playback.mix_audio(1.0, 512) | %.2f | %.1f | %.2f |" % [t_mix, t_mix * 1000.0 / BLOCK,
			t_mix / t_frames])

	print("")
	print("| players on the audio thread | stream | position / wall clock | audio thread load | µs per added voice per block | voices in real time on one core |")
	print("|---:|---|---:|---:|---:|---:|")
	var block_usec := 1000000.0 * BLOCK / rate
	for kind in ["AudioStreamOsc", "AudioStreamGenerator"]:
		var first_load := 0.0
		for count in COUNTS:
			var load := await load_of(kind, count, rate)
			if count == 1:
				first_load = load
				print("| 1 | %s | %.4f | %.3f | | |" % [kind, 1.0 / (1.0 + load), load])
				continue
			# What each voice past the first adds: the first carries the
			# driver's and the server's fixed costs.
			var added := (load - first_load) / (count - 1)
			var capacity := 1 + int((1.0 - first_load) / added) if added > 0.0 else 0
			print("| %d | %s | %.4f | %.3f | %.2f | %d |" % [count, kind, 1.0 / (1.0 + load), load,
					added * block_usec, capacity])
	print("")


# The audio thread's load with `count` players of new `kind` streams.
func load_of(kind: String, count: int, rate: float) -> float:
	var players := []
	for i in range(count):
		var player := AudioStreamPlayer.new()
		var voice: AudioStream = ClassDB.instantiate(kind)
		if kind == "AudioStreamOsc":
			voice.set("frequency", 110.0 + i)
		else:
			voice.set("mix_rate", rate)
		player.stream = voice
		player.volume_db = -60.0
		root.add_child(player)
		players.append(player)
	for player in players:
		player.play()
	await create_timer(SETTLE_MSEC / 1000.0).timeout
	var p0: float = frames_mixed(players[0], rate)
	var t0 := Time.get_ticks_usec()
	await create_timer(MEASURE_MSEC / 1000.0).timeout
	var p1: float = frames_mixed(players[0], rate)
	var t1 := Time.get_ticks_usec()
	for player in players:
		player.stop()
	await create_timer(1.0).timeout
	for player in players:
		player.free()
	var advance := (p1 - p0) / ((t1 - t0) / 1000000.0)
	return 1.0 / advance - 1.0


# Seconds of frames mixed for the player: its playback position (a
# generator's playback counts the frames it mixed, as ours does).
func frames_mixed(player: AudioStreamPlayer, _rate: float) -> float:
	return player.get_playback_position()
