extends SceneTree
# Sixteen AudioStreamPlayers playing as the game quits: their streams are
# AudioStreamOsc, or with `-- generator` the engine's own
# AudioStreamGenerator, for quit_test.py to compare the two ends. Half the
# streams are freed by their players before the quit; the players
# themselves go with the tree.

const COUNT = 16


func _initialize():
	var generator = OS.get_cmdline_user_args().has("generator")
	await process_frame
	for i in range(COUNT):
		var player = AudioStreamPlayer.new()
		if generator:
			player.stream = AudioStreamGenerator.new()
		else:
			player.stream = AudioStreamOsc.new()
			player.stream.frequency = 220.0 + 20.0 * i
		player.volume_db = -30.0
		root.add_child(player)
		player.play()
	for i in range(10):
		await process_frame
	for i in range(0, COUNT, 2):
		root.get_child(i).stream = null
	print("quit test: quitting while %d players play" % COUNT)
	quit()
