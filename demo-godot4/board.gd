extends VBoxContainer
# The demo's sound board: two rows of buttons as wide as the window.
#
# The first row plays ready sound effects. Each sound is a note, an
# AudioStreamOsc saved in sounds/NAME.tres with no script of its own (a
# length, an attack and a release, and a sweep, a vibrato or noise; the last
# three also a sound designer's settings: jumps and a repeat, a decay to a
# sustain through a low-pass, a bend sweep and a high-pass), played by an
# AudioStreamPlayer of its own under Players/Sounds. A button only calls its
# player's play(): the engine's audio thread mixes the note and ends it, and
# the player emits `finished`. A player's max_polyphony of 4 lets a button
# pressed again sound over the notes still playing; at -12 dB (a quarter),
# four notes of full scale add up to about full scale.
#
# The second row makes new sounds, as sfxr's buttons do: each press of a
# kind's button draws a sound of that kind from a seed no press has used
# yet, AudioStreamOsc.generate(kind, seed), and plays it on the kind's player
# under Players/Generators, in place of the kind's last sound. The row's
# last label shows the call, so a sound worth keeping can be made again.
#
# The board keeps track of the playbacks it starts (weakly, so it keeps
# none alive) for the demo's quitting, which waits until the engine has let
# go of them (see main.gd, stop_player).

# Sent after a generator button made a sound and started it: the kind, the
# seed and the stream, which is its player's stream from then on.
signal generated(kind: String, sound_seed: int, stream: AudioStreamOsc)

# The sounds, in the order of their buttons; the scene's buttons and
# players are named as capitalize() names them ("Beep" for beep).
const SOUNDS: Array[String] = ["beep", "coin", "laser", "jump", "hit", "explosion", "siren", "alarm", "powerup",
		"footstep", "blaster"]
# The kinds of AudioStreamOsc.generate, in the order of their buttons; the
# buttons and players are named as capitalize() names them ("Pickup").
const KINDS: Array[String] = ["pickup", "laser", "explosion", "powerup", "hit", "jump", "blip", "random"]

# Each sound's button and player, by the sound's name.
var buttons: Dictionary = {}
var players: Dictionary = {}
# Each kind's button and player, by the kind.
var generator_buttons: Dictionary = {}
var generator_players: Dictionary = {}
# The seed the next generated sound is drawn from: a random start, so every
# run of the demo makes sounds of its own, then one more each press, so no
# two presses of a run share a seed.
var next_seed := randi()
# The playbacks started, as WeakRefs: one whose object is gone has been let
# go by the engine and by everyone else.
var _started: Array[WeakRef] = []


# Where a sound's note is saved.
static func path_of(sound: String) -> String:
	return "res://sounds/%s.tres" % sound


func _ready() -> void:
	for sound in SOUNDS:
		var button: Button = get_node("Sounds/" + sound.capitalize())
		var player: AudioStreamPlayer = get_node("Players/Sounds/" + sound.capitalize())
		buttons[sound] = button
		players[sound] = player
		button.pressed.connect(play.bind(sound))
	for kind in KINDS:
		var button: Button = get_node("Generators/" + kind.capitalize())
		generator_buttons[kind] = button
		generator_players[kind] = get_node("Players/Generators/" + kind.capitalize())
		button.pressed.connect(generate.bind(kind))


# Plays a sound, over any of its notes still playing.
func play(sound: String) -> void:
	var player: AudioStreamPlayer = players[sound]
	_play_on(player)


# Makes a new sound of a kind and plays it, in place of the kind's last one
# (giving a playing player a new stream stops it). Returns the stream, or
# null, with generate's error line, for a kind it does not know.
func generate(kind: String) -> AudioStreamOsc:
	var sound_seed := next_seed
	next_seed += 1
	var stream := AudioStreamOsc.generate(kind, sound_seed)
	if stream == null:
		return null
	var player: AudioStreamPlayer = generator_players[kind]
	player.stream = stream
	_play_on(player)
	$Generators/Last.text = 'AudioStreamOsc.generate("%s", %d)' % [kind, sound_seed]
	generated.emit(kind, sound_seed, stream)
	return stream


func _play_on(player: AudioStreamPlayer) -> void:
	player.play()
	_forget_released()
	_started.append(weakref(player.get_stream_playback()))


# Stops every sound at once.
func stop() -> void:
	for sound in SOUNDS:
		players[sound].stop()
	for kind in KINDS:
		generator_players[kind].stop()


# Whether a playback the board started still exists: the engine lets go of
# a note's playback on its mix thread, a mix or two after the note ends or
# its player stops.
func holds_playbacks() -> bool:
	_forget_released()
	return not _started.is_empty()


func _forget_released() -> void:
	var kept: Array[WeakRef] = []
	for started in _started:
		if started.get_ref() != null:
			kept.append(started)
	_started = kept
