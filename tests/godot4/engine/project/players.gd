extends "res://harness.gd"
# Sixty-four AudioStreamPlayers, each with an AudioStreamOsc of its own and
# no script, played by the audio server for a second of its own mixing
# while their settings change every frame: no error line, every player
# still playing and as far on as the time mixed, the master bus hearing
# them. Then all stop, and the server lets their playbacks go before the
# engine quits.

const COUNT = 64
const SECONDS = 1.0

func run():
	var players = []
	for i in range(COUNT):
		var stream = AudioStreamOsc.new()
		stream.shape = i % 4
		stream.frequency = 110.0 + 10.0 * i
		var player = AudioStreamPlayer.new()
		player.stream = stream
		player.volume_db = -40.0
		player.pitch_scale = 1.0 + (i % 3) * 0.25
		root.add_child(player)
		players.append(player)
	begin("%d players for %s s" % [COUNT, SECONDS])
	for player in players:
		player.play()
	var started = Time.get_ticks_msec()
	var loudest = -INF
	var frame = 0
	while Time.get_ticks_msec() - started < SECONDS * 1000.0:
		await process_frame
		frame += 1
		# Live changes, as an animation track makes them.
		for i in range(COUNT):
			players[i].stream.frequency = 110.0 + 10.0 * i + (frame % 50)
			players[i].stream.bend_factor = 0.25 if frame % 2 == 0 else 0.4
		loudest = maxf(loudest, AudioServer.get_bus_peak_volume_left_db(0, 0))
	var elapsed = (Time.get_ticks_msec() - started) / 1000.0
	end()
	var behind = []
	for player in players:
		if not player.playing or player.get_playback_position() < 0.5 * elapsed:
			behind.append([player.playing, player.get_playback_position()])
	check_eq(behind, [], "players not playing or not as far on as %s s mixed" % elapsed)
	check(loudest > -60.0, "the master bus hears the players: %s dB at most" % loudest)
	for player in players:
		player.stop()
	await create_timer(1.0).timeout
	for player in players:
		player.free()
