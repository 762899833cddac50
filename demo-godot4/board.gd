extends HFlowContainer
# The demo's sound board: a button for each ready sound effect. Each sound is
# a note, an AudioStreamOsc saved in sounds/NAME.tres with no script of its
# own (a length, an attack and a release, and a sweep, a vibrato or noise;
# the last three also a sound designer's settings: jumps and a repeat, a
# decay to a sustain through a low-pass, a bend sweep and a high-pass),
# played by an AudioStreamPlayer of its own under Players. A button only
# calls its player's play(): the engine's audio thread mixes the note and
# ends it, and the player emits `finished`. A player's max_polyphony of 4
# lets a button pressed again sound over the notes still playing; at
# -12 dB (a quarter), four notes of full scale add up to about full scale.
#
# The board keeps track of the playbacks it starts (weakly, so it keeps
# none alive) for the demo's quitting, which waits until the engine has let
# go of them (see main.gd, stop_player).

# The sounds, in the order of their buttons; the scene's buttons and
# players are named as capitalize() names them ("Beep" for beep).
const SOUNDS: Array[String] = ["beep", "coin", "laser", "jump", "hit", "explosion", "siren", "alarm", "powerup",
		"footstep", "blaster"]

# Each sound's button and player, by the sound's name.
var buttons: Dictionary = {}
var players: Dictionary = {}
# The playbacks started, as WeakRefs: one whose object is gone has been let
# go by the engine and by everyone else.
var _started: Array[WeakRef] = []


# Where a sound's note is saved.
static func path_of(sound: String) -> String:
	return "res://sounds/%s.tres" % sound


func _ready() -> void:
	for sound in SOUNDS:
		var button: Button = get_node(sound.capitalize())
		var player: AudioStreamPlayer = get_node("Players/" + sound.capitalize())
		buttons[sound] = button
		players[sound] = player
		button.pressed.connect(play.bind(sound))


# Plays a sound, over any of its notes still playing.
func play(sound: String) -> void:
	var player: AudioStreamPlayer = players[sound]
	player.play()
	_forget_released()
	_started.append(weakref(player.get_stream_playback()))


# Stops every sound at once.
func stop() -> void:
	for sound in SOUNDS:
		players[sound].stop()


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
