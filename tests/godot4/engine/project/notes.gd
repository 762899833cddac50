extends "res://harness.gd"
# AudioStreamOsc's notes in the engine, as a game plays them: a note ends
# by itself and the player emits `finished`; the master bus holds exactly
# the note's frames; four notes overlap on one player with max_polyphony 4;
# AudioStreamPolyphonic and AudioStreamRandomizer play notes; the stream
# reports its length to AudioStream.get_length (an AnimationPlayer's audio
# track); a swept and a vibrato note, captured on the master bus, move the
# pitch as asked; an explosion's noise differs at every playback where
# vary_seed asks for it, and only there; a pink note sounds from its first
# frame at its level, its power leaning to the low end, and saves its
# colour.

var mix_rate := 44100.0
var capture: AudioEffectCapture


func run():
	mix_rate = AudioServer.get_mix_rate()
	capture = AudioEffectCapture.new()
	capture.buffer_length = 3.0
	AudioServer.add_bus_effect(0, capture)
	the_length_reported()
	saved_and_copied()
	in_the_inspectors_groups()
	await a_note_ends_by_itself()
	await four_notes_on_one_player()
	await polyphonic_and_randomizer()
	await an_animation_plays_the_note()
	await swept_and_vibrato_notes()
	await noise_on_the_bus()
	await varied_explosions()
	band_limited_streams()
	a_pink_note()
	AudioServer.remove_bus_effect(0, AudioServer.get_bus_effect_count(0) - 1)


func note(length: float, shape := Osc.SHAPE_SQUARE) -> AudioStreamOsc:
	var stream := AudioStreamOsc.new()
	stream.shape = shape
	stream.length = length
	return stream


func player_of(stream: AudioStream) -> AudioStreamPlayer:
	var player := AudioStreamPlayer.new()
	player.stream = stream
	root.add_child(player)
	return player


# What the master bus got since the last clear.
func captured() -> PackedVector2Array:
	return capture.get_buffer(capture.get_frames_available())


func sounding(frames: PackedVector2Array) -> Array:
	var first := -1
	var last := -1
	var peak := 0.0
	for i in frames.size():
		var x: float = frames[i].x
		if x != 0.0:
			if first < 0:
				first = i
			last = i
		peak = max(peak, abs(x))
	return [first, last, peak]


func the_length_reported():
	check_eq(AudioStreamOsc.new().get_length(), 0.0, "an endless stream's length")
	var n := note(0.3)
	check_eq(n.get_length(), 0.3, "a note's length, as AudioStream.get_length gives it")
	check_eq(n.length, 0.3, "the length property")
	n.length = -2.0
	check_eq(n.get_length(), 0.0, "a negative length is endless")


const NOTE_SETTINGS = {"length": 0.5, "attack": 0.01, "release": 0.2, "sweep": -1.5, "vibrato_rate": 6.0,
		"vibrato_depth": 0.5}


# The note's settings are properties: in the inspector with their units,
# saved in a .tres (the defaults, 0, not written), loaded, and copied by
# duplicate(); the copy plays the same frames.
func saved_and_copied():
	var units = {}
	for p in ClassDB.class_get_property_list("AudioStreamOsc", true):
		if NOTE_SETTINGS.has(p.name):
			units[p.name] = p.hint_string.get_slice("suffix:", 1)
	check_eq(units, {"length": "s", "attack": "s", "release": "s", "sweep": "oct/s", "vibrato_rate": "Hz",
			"vibrato_depth": "st"}, "the note's settings in the inspector, with their units")
	var stream := AudioStreamOsc.new()
	for name in NOTE_SETTINGS:
		check_eq(stream.get(name), 0.0, "a new stream's %s" % name)
		stream.set(name, NOTE_SETTINGS[name])
	var path := "user://note.tres"
	check_eq(ResourceSaver.save(stream, path), OK, "a note saves")
	var text := FileAccess.get_file_as_string(path)
	for name in NOTE_SETTINGS:
		check(text.contains("%s = %s" % [name, NOTE_SETTINGS[name]]), "the .tres holds %s:\n%s" % [name, text])
	var loaded: AudioStreamOsc = ResourceLoader.load(path, "", ResourceLoader.CACHE_MODE_IGNORE)
	var copy: AudioStreamOsc = stream.duplicate()
	for name in NOTE_SETTINGS:
		check_eq([loaded.get(name), copy.get(name)], [NOTE_SETTINGS[name], NOTE_SETTINGS[name]],
				"%s loaded and copied" % name)
	var a := stream.instantiate_playback()
	var b := copy.instantiate_playback()
	a.start()
	b.start()
	check_same_blocks(a.mix_audio(1.0, 4096), b.mix_audio(1.0, 4096), "a copy plays the same note")
	ResourceSaver.save(AudioStreamOsc.new(), path)
	text = FileAccess.get_file_as_string(path)
	for name in NOTE_SETTINGS:
		check(not text.contains(name), "a default stream stores no %s" % name)
	DirAccess.remove_absolute(ProjectSettings.globalize_path(path))


# The inspector shows the settings in groups: each group an entry of the
# property list (PROPERTY_USAGE_GROUP) before its settings, in order.
func in_the_inspectors_groups():
	var groups := {}
	var group := ""
	for p in ClassDB.class_get_property_list("AudioStreamOsc", true):
		if p.usage & PROPERTY_USAGE_GROUP:
			group = p.name
		elif group != "":
			groups[p.name] = group
	check_eq([groups.get("shape"), groups.get("frequency"), groups.get("bend_factor"), groups.get("mode")],
			["Tone", "Tone", "Tone", "Tone"], "the tone's settings in the group Tone")
	check_eq([groups.get("length"), groups.get("attack"), groups.get("release")], ["Note", "Note", "Note"],
			"the envelope's in the group Note")
	check_eq([groups.get("sweep"), groups.get("vibrato_rate"), groups.get("vibrato_depth")], ["Pitch", "Pitch", "Pitch"],
			"the pitch's in the group Pitch")
	check_eq(groups.get("band_limited"), "Tone", "band_limited in the group Tone")
	check_eq(groups.get("seed"), "Noise", "the seed in the group Noise")
	check_eq(groups.get("vary_seed"), "Noise", "and vary_seed beside it")
	check_eq(groups.get("noise_color"), "Noise", "the noise's colour in the group Noise")
	for p in ClassDB.class_get_property_list("AudioStreamOsc", true):
		if p.name == "vary_seed":
			check_eq([p.type, p.hint, p.hint_string], [TYPE_BOOL, PROPERTY_HINT_NONE, ""],
					"vary_seed a checkbox in the inspector")
		if p.name == "noise_color":
			check_eq([p.type, p.hint, p.hint_string, p.class_name],
					[TYPE_INT, PROPERTY_HINT_ENUM, "White,Pink (-3 dB/octave),Brown (-6 dB/octave)", &"Osc.NoiseColor"],
					"noise_color a list of the colours in the inspector")


func a_note_ends_by_itself():
	var n := note(0.3)
	var player := player_of(n)
	capture.clear_buffer()
	var started := Time.get_ticks_msec()
	player.play()
	await player.finished
	var took := (Time.get_ticks_msec() - started) / 1000.0
	await create_timer(0.1).timeout
	var s := sounding(captured())
	check(took >= 0.28 and took < 0.45, "finished came %.3f s after play() for a note of 0.3 s" % took)
	check_eq(s[1] - s[0] + 1, int(round(0.3 * mix_rate)), "the note's frames on the master bus")
	check(not player.playing, "the player stopped by itself")
	player.free()


func four_notes_on_one_player():
	var player := player_of(note(0.6))
	player.max_polyphony = 4
	capture.clear_buffer()
	for i in 4:
		player.play()
		await create_timer(0.05).timeout
	await create_timer(0.8).timeout
	var frames := captured()
	var s := sounding(frames)
	check(s[2] > 3.99, "four notes overlap on one player: peak %f" % s[2])
	player.free()


func polyphonic_and_randomizer():
	var poly := AudioStreamPolyphonic.new()
	var player := player_of(poly)
	player.play()
	await process_frame
	var playback: AudioStreamPlaybackPolyphonic = player.get_stream_playback()
	capture.clear_buffer()
	playback.play_stream(note(0.4))
	playback.play_stream(note(0.4))
	await create_timer(0.6).timeout
	var s := sounding(captured())
	check(s[2] > 1.99, "AudioStreamPolyphonic plays two notes at once: peak %f" % s[2])
	check(s[1] >= 0 and s[1] - s[0] < int(0.45 * mix_rate), "and they end: %d frames" % (s[1] - s[0] + 1))
	player.free()

	var randomizer := AudioStreamRandomizer.new()
	randomizer.add_stream(0, note(0.25))
	randomizer.random_pitch = 1.5
	player = player_of(randomizer)
	capture.clear_buffer()
	player.play()
	await player.finished
	await process_frame
	s = sounding(captured())
	check(s[2] > 0.99, "AudioStreamRandomizer plays the note: peak %f" % s[2])
	player.free()


func an_animation_plays_the_note():
	var player := player_of(null)
	player.name = "Voice"
	var n := note(0.2)
	var animation := Animation.new()
	animation.length = 1.0
	var track := animation.add_track(Animation.TYPE_AUDIO)
	animation.track_set_path(track, NodePath("Voice"))
	animation.audio_track_insert_key(track, 0.0, n)
	check_eq(animation.audio_track_get_key_stream(track, 0).get_length(), 0.2,
			"the audio track's key has the note's length")
	var library := AnimationLibrary.new()
	library.add_animation("beep", animation)
	var animator := AnimationPlayer.new()
	animator.add_animation_library("", library)
	root.add_child(animator)
	animator.root_node = animator.get_path_to(root)
	capture.clear_buffer()
	animator.play("beep")
	await animator.animation_finished
	await create_timer(0.1).timeout
	var s := sounding(captured())
	check(s[2] > 0.99, "the animation's audio track plays the note: peak %f" % s[2])
	check(s[1] - s[0] + 1 <= int(round(0.2 * mix_rate)), "for no longer than its length")
	animator.free()
	player.free()


# Wraps of a cycle-mode sawtooth a second, over frames [from, to).
func pitch(frames: PackedVector2Array, from: int, to: int) -> float:
	var wraps := []
	for i in range(max(from, 1), min(to, frames.size())):
		if frames[i - 1].x - frames[i].x > 1.0:
			wraps.append(i)
	if wraps.size() < 2:
		return 0.0
	return (wraps.size() - 1) * mix_rate / (wraps[-1] - wraps[0])


# The whole note `stream` plays on a player of its own, as the master bus
# got it.
func played_through(stream: AudioStreamOsc) -> PackedVector2Array:
	var player := player_of(stream)
	capture.clear_buffer()
	player.play()
	await player.finished
	var frames := captured()
	# Not from inside the signal: the player is locked while it emits.
	await process_frame
	player.free()
	return frames


func swept_and_vibrato_notes():
	var swept := note(1.0, Osc.SHAPE_SAWTOOTH)
	swept.frequency = 220.0
	swept.sweep = 1.0
	var frames: PackedVector2Array = await played_through(swept)
	var s := sounding(frames)
	var start := s[0] as int
	var window := int(0.05 * mix_rate)
	var low := pitch(frames, start, start + window)
	var late := pitch(frames, start + int(0.9 * mix_rate), start + int(0.9 * mix_rate) + window)
	check(abs(low - 220.0 * pow(2.0, 0.025)) < 5.0, "a swept note starts at 220 Hz: %f" % low)
	check(abs(late - 220.0 * pow(2.0, 0.925)) < 8.0, "and is near 420 Hz 0.9 s on: %f" % late)

	var wobbly := note(1.0, Osc.SHAPE_SAWTOOTH)
	wobbly.vibrato_rate = 4.0
	wobbly.vibrato_depth = 1.0
	frames = await played_through(wobbly)
	s = sounding(frames)
	var highest := 0.0
	var lowest := 1e9
	for from in range(s[0], s[1] - 441, 441):
		var p := pitch(frames, from, from + 441)
		if p > 0.0:
			highest = max(highest, p)
			lowest = min(lowest, p)
	check(abs(highest - 440.0 * pow(2.0, 1.0 / 12.0)) < 12.0, "a vibrato note's highest pitch: %f" % highest)
	check(abs(lowest - 440.0 * pow(2.0, -1.0 / 12.0)) < 12.0, "and its lowest: %f" % lowest)


# Noise from a note, captured on the master bus: centred, within full
# scale, never NaN, changing value at about twice its frequency.
func noise_on_the_bus():
	var hiss := note(0.5, Osc.SHAPE_NOISE)
	hiss.frequency = 2000.0
	var frames: PackedVector2Array = await played_through(hiss)
	var s := sounding(frames)
	var sum := 0.0
	var changes := 0
	var nan := 0
	for i in range(s[0], s[1] + 1):
		var x: float = frames[i].x
		if is_nan(x):
			nan += 1
		sum += x
		if i > s[0] and x != frames[i - 1].x:
			changes += 1
	var count: int = s[1] - s[0] + 1
	check_eq(nan, 0, "noise on the bus: no NaN")
	check(s[2] <= 1.0 and s[2] > 0.9, "noise within full scale, reaching near it: peak %f" % s[2])
	check(abs(sum / count) < 0.05, "noise centred: mean %f" % (sum / count))
	var per_second := changes * mix_rate / count
	check(abs(per_second - 4000.0) < 200.0, "a new value twice a cycle at 2000 Hz: %f a second" % per_second)


# An explosion: low noise falling away over half a second.
func explosion() -> AudioStreamOsc:
	var boom := note(0.5, Osc.SHAPE_NOISE)
	boom.frequency = 800.0
	boom.sweep = -2.0
	boom.attack = 0.002
	boom.release = 0.45
	boom.seed = 99
	return boom


# The whole note of a new playback of `stream`, as mix_audio gives it.
func one_playback(stream: AudioStreamOsc) -> PackedVector2Array:
	var playback := stream.instantiate_playback()
	playback.start()
	return playback.mix_audio(1.0, int(0.5 * mix_rate))


# Two playbacks of an explosion play the same noise; with vary_seed, each
# its own, in the same sequence for every stream of that seed (a new one,
# a loaded one), and each play() of a player is a playback of its own.
func varied_explosions():
	var plain := explosion()
	check_eq(plain.vary_seed, false, "a new stream's noise does not vary")
	var first := one_playback(plain)
	check_same_blocks(one_playback(plain), first, "two plain playbacks of an explosion play the same noise")

	var varied := explosion()
	varied.vary_seed = true
	var heard := [one_playback(varied), one_playback(varied), one_playback(varied)]
	check(heard[0] != first, "a varied explosion's first playback is not the plain one")
	check(heard[0] != heard[1] and heard[1] != heard[2] and heard[0] != heard[2],
			"three playbacks of a varied explosion, three noises")
	var path := "user://varied.tres"
	check_eq(ResourceSaver.save(varied, path), OK, "a varied explosion saves")
	check(FileAccess.get_file_as_string(path).contains("vary_seed = true"), "the .tres holds vary_seed")
	var loaded: AudioStreamOsc = ResourceLoader.load(path, "", ResourceLoader.CACHE_MODE_IGNORE)
	DirAccess.remove_absolute(ProjectSettings.globalize_path(path))
	check_eq(loaded.vary_seed, true, "vary_seed loaded")
	for i in heard.size():
		check_same_blocks(one_playback(loaded), heard[i], "the loaded stream's playback %d, as the first run's" % i)

	# A playback reads vary_seed as it is made: one made varied plays on
	# varied once it is turned off.
	var again := explosion()
	again.vary_seed = true
	var playing := again.instantiate_playback()
	playing.start()
	var head := playing.mix_audio(1.0, 512)
	again.vary_seed = false
	check_same_blocks(head + playing.mix_audio(1.0, int(0.5 * mix_rate) - 512), heard[0],
			"turned off while it plays, a varied playback plays on as it began")
	check_same_blocks(one_playback(again), first, "and the next playback is plain")

	var played := explosion()
	played.vary_seed = true
	var player := player_of(played)
	player.max_polyphony = 2
	player.play()
	await process_frame
	player.play()
	await process_frame
	player.stop()
	player.free()
	check_same_blocks(one_playback(played), heard[2], "each play() of a player is a playback of its own")
	# The engine lets go of the player's playbacks on a later frame.
	await create_timer(0.1).timeout


# band_limited: off in a new stream (a .tres stores it only when on), on in
# every stream generated or brought in from sfxr; on, a high square plays
# another, band-limited, wave.
func band_limited_streams():
	var plain := note(0.1)
	plain.mode = Osc.MODE_CYCLE
	plain.frequency = 3520.0
	plain.gain = 0.5
	check_eq(plain.band_limited, false, "a new stream's band_limited")
	check_eq(AudioStreamOsc.generate("blip", 3).band_limited, true, "a generated stream is band-limited")
	var code := AudioStreamOsc.generate("laser", 5).to_sfxr()
	check_eq(AudioStreamOsc.from_sfxr(code).band_limited, true, "a stream from sfxr is band-limited")
	var smooth: AudioStreamOsc = plain.duplicate()
	smooth.band_limited = true
	var naive_frames := one_playback(plain)
	var smooth_frames := one_playback(smooth)
	var levels := {}
	var between := 0
	for i in 2000:
		levels[naive_frames[i].x] = true
		if abs(smooth_frames[i].x) < 0.45:
			between += 1
	check_eq(levels.keys().size(), 2, "the naive square plays two levels")
	check(between > 400, "the band-limited square's edges are smoothed (%d frames between)" % between)
	var path := "user://band_limited.tres"
	check_eq(ResourceSaver.save(plain, path), OK, "a naive stream saves")
	check(not FileAccess.get_file_as_string(path).contains("band_limited"), "its .tres holds no band_limited")
	check_eq(ResourceSaver.save(smooth, path), OK, "a band-limited stream saves")
	check(FileAccess.get_file_as_string(path).contains("band_limited = true"), "its .tres holds band_limited")
	var loaded: AudioStreamOsc = ResourceLoader.load(path, "", ResourceLoader.CACHE_MODE_IGNORE)
	DirAccess.remove_absolute(ProjectSettings.globalize_path(path))
	check_eq(loaded.band_limited, true, "band_limited loaded")


# A pink note, every frame a draw: it sounds from its first frame, within
# full scale at its RMS level (0.144), and its power leans to the low end:
# the mean square of its steps from frame to frame is a quarter of its own
# (white noise's is twice its own). Its colour saves in a .tres, and a
# default stream stores none.
func a_pink_note():
	var pink := note(0.5, Osc.SHAPE_NOISE)
	pink.frequency = 24000.0
	check_eq(pink.noise_color, Osc.NOISE_COLOR_WHITE, "a new stream's noise is white")
	pink.noise_color = Osc.NOISE_COLOR_PINK
	check_eq(pink.noise_color, Osc.NOISE_COLOR_PINK, "the colour set")
	var frames := one_playback(pink)
	check(abs(frames[0].x) > 0.001, "a pink note sounds from its first frame: %f" % frames[0].x)
	var squares := 0.0
	var steps := 0.0
	var outside := 0
	for i in frames.size():
		var x: float = frames[i].x
		if is_nan(x) or abs(x) > 1.0:
			outside += 1
		squares += x * x
		if i > 0:
			var d: float = x - frames[i - 1].x
			steps += d * d
	check_eq(outside, 0, "a pink note within full scale, never NaN")
	var rms := sqrt(squares / frames.size())
	check(abs(rms - 0.144) < 0.02, "a pink note at its level: RMS %f" % rms)
	var lean := steps / squares
	check(lean > 0.18 and lean < 0.32, "a pink note's steps a quarter of its power: %f" % lean)
	var path := "user://pink.tres"
	check_eq(ResourceSaver.save(pink, path), OK, "a pink note saves")
	check(FileAccess.get_file_as_string(path).contains("noise_color = 1"), "the .tres holds its colour")
	var loaded: AudioStreamOsc = ResourceLoader.load(path, "", ResourceLoader.CACHE_MODE_IGNORE)
	check_eq(loaded.noise_color, Osc.NOISE_COLOR_PINK, "the colour loaded")
	check_same_blocks(one_playback(loaded), frames, "the loaded note plays the same pink noise")
	ResourceSaver.save(note(0.5, Osc.SHAPE_NOISE), path)
	check(not FileAccess.get_file_as_string(path).contains("noise_color"), "a white note stores no colour")
	DirAccess.remove_absolute(ProjectSettings.globalize_path(path))
