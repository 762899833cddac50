extends Control
# The Osc demo, for Godot 4.
#
# Live play is an AudioStreamPlayer ($Player) whose stream is an
# AudioStreamOsc: the engine's audio thread mixes it, block by block, with no
# script. The shape buttons and the sliders only set the stream's properties
# (shape, frequency, bend_factor); the player hears each change from its next
# block, and the phase carries on. Nothing runs every frame for it: no
# _process, no push_buffer.
#
# The stream plays the cycle mode (Osc.MODE_CYCLE), the sound of a new
# AudioStreamOsc: each shape as its name says, centred on zero at the pitch
# asked for, the bend factor the point where the wave turns. The "Step rule
# (the original)" switch sets it to Osc.MODE_STEP, the sound of every
# earlier release and of the Godot 3 demo, and back; the phase carries on.
#
# On start the demo plays a phrase of 9.6 seconds that walks through the
# four shapes, each at four bend factors, 0.6 s a step, in the stream's
# mode: in the step rule, the Godot 3 demo's phrase, frame for frame (the
# headless render, render.gd, chooses the step rule for that). Its steps
# begin on their exact frames (every 26460 at 44100 Hz), which $Player
# cannot give: the engine mixes a player in blocks (512 frames at 44100 Hz
# headless) on its own thread, and a property set from here is heard from
# whichever block it mixes next, so a step would begin on a block boundary,
# a few hundred frames off its frame, and another one at each run. So the phrase is made from a second playback
# of the same AudioStreamOsc, which no player mixes: the demo reads it with
# mix_audio in pieces cut at the steps' ends (a playback makes the same
# frames however its blocks are cut) and pushes them through an
# AudioStreamGenerator ($PhrasePlayer), which plays exactly what it is
# given. push_buffer takes a whole block or nothing, so a piece is never
# larger than the space the generator has (get_frames_available()). Each
# step sets the stream's properties, as the controls do, so the controls
# show the step and live play goes on from it.
#
# Pressing a shape button, moving a slider or flipping the step rule stops
# the phrase and plays the controls live; "Play phrase" starts the phrase
# again, from phase 0.
#
# Below the controls, the sound board ($Panel/Rows/Board, board.tscn and
# board.gd, its buttons in rows as wide as the window) plays ready sound
# effects, each a note saved as a .tres in sounds/, and new sounds made by
# AudioStreamOsc.generate, on players of its own, over the phrase or live
# play.

# Sent after every push_buffer, with the block that was pushed.
signal block_pushed(block: PackedVector2Array)
# Sent once the last frame of the phrase has been pushed.
signal phrase_finished

const SHAPES: Array[String] = ["sine", "square", "triangle", "sawtooth"]
const PHRASE_FREQUENCY := 220.0
# Bend factors at or below 0.5 keep the pitch; above 0.5 they raise it
# (0.75 about 1.6 times, 0.9 about 2.6 times). 1.0 and above carry the
# phase below zero, where triangle and sawtooth leave the range -1..1.
const PHRASE_BENDS: Array[float] = [0.25, 0.5, 0.75, 0.9]
const PHRASE_STEP_SECONDS := 0.6
# The longest stop_player waits for the engine to let go of the playbacks.
const STOP_WAIT_MSEC := 10000
# What the hint under the controls says of the bend factor, in each mode.
const BEND_HINTS := {
	Osc.MODE_CYCLE: "The bend factor is the point of the cycle where the wave turns: 0.5 plays the plain shapes; elsewhere it sets the square's duty cycle, the triangle's peak, the sawtooth's kink and the sine's phase distortion. The pitch stays the frequency asked for.",
	Osc.MODE_STEP: "The bend factor doubles the phase step while the phase is below it and halves it from there on, and the phase is not wrapped back. At 0.5 or less the pitch stays and only half of each cycle is heard; above 0.5 the pitch rises (0.75: about 1.6 times, 0.9: about 2.6 times).",
}

enum Mode { PHRASE, LIVE, QUIET }

# What _ready starts: the phrase, the controls live, or nothing (the headless
# render and the tests start quiet and drive the demo themselves).
@export_enum("phrase", "live", "quiet") var start_with: String = "phrase"

var mode := Mode.QUIET
# The phrase: one Dictionary {shape, frequency, bend, frames} per step.
var phrase: Array[Dictionary] = []
var phrase_step := 0
var step_frames_left := 0
# Frames of the phrase pushed since the demo started.
var frames_pushed := 0

# The phrase's own playback of the stream, read with mix_audio (left
# untyped: mix_audio is looked up when called, so the script also loads in
# an engine without it, where the demo plays live only).
var phrase_voice = null
# The generator's playback, which the phrase is pushed into.
var playback: AudioStreamGeneratorPlayback
# $Player's playback while it plays, kept until the engine lets go of it.
var live_playback: AudioStreamPlayback

@onready var player: AudioStreamPlayer = $Player
@onready var stream: AudioStreamOsc = player.stream
@onready var phrase_player: AudioStreamPlayer = $PhrasePlayer
@onready var shape_buttons: Dictionary = {
	"sine": $Panel/Rows/Shapes/Sine,
	"square": $Panel/Rows/Shapes/Square,
	"triangle": $Panel/Rows/Shapes/Triangle,
	"sawtooth": $Panel/Rows/Shapes/Sawtooth,
}
@onready var frequency_slider: HSlider = $Panel/Rows/Frequency/Slider
@onready var frequency_label: Label = $Panel/Rows/Frequency/Value
@onready var bend_slider: HSlider = $Panel/Rows/Bend/Slider
@onready var bend_label: Label = $Panel/Rows/Bend/Value
@onready var step_rule_button: CheckButton = $Panel/Rows/Shapes/StepRule
@onready var hint_label: Label = $Panel/Rows/Hint
@onready var phrase_button: Button = $Panel/Rows/Phrase/Play
@onready var status_label: Label = $Panel/Rows/Phrase/Status
@onready var board: Node = $Panel/Rows/Board


func _ready() -> void:
	set_process(false)
	var generator: AudioStreamGenerator = phrase_player.stream
	# The stream's playbacks make their frames at the rate the engine mixes
	# at; the generator takes them at that rate, so nothing is resampled.
	generator.mix_rate = AudioServer.get_mix_rate()
	phrase = make_phrase(generator.mix_rate)

	for shape_name in SHAPES:
		var button: Button = shape_buttons[shape_name]
		button.pressed.connect(_on_shape_pressed.bind(shape_name))
	frequency_slider.value_changed.connect(_on_frequency_changed)
	bend_slider.value_changed.connect(_on_bend_changed)
	step_rule_button.toggled.connect(_on_step_rule_toggled)
	phrase_button.pressed.connect(start_phrase)

	# Closing the window waits for the players to let go (stop_player); the
	# tree quits by itself again once the demo leaves it.
	get_tree().auto_accept_quit = false
	# The controls start from the stream's settings, as main.tscn (or the
	# inspector) left them.
	_show_controls()
	status_label.text = "press a shape, move a slider or play the phrase"
	if not can_play_phrase():
		phrase_button.disabled = true
		status_label.text = "this engine has no AudioStreamPlayback.mix_audio, which the phrase needs: press a shape or move a slider"
		if start_with == "phrase":
			start_live()
		return
	match start_with:
		"phrase":
			start_phrase()
		"live":
			start_live()


# The steps of the phrase at the given mix rate.
static func make_phrase(mix_rate: float) -> Array[Dictionary]:
	var steps: Array[Dictionary] = []
	var step_frames := roundi(PHRASE_STEP_SECONDS * mix_rate)
	for shape_name in SHAPES:
		for b in PHRASE_BENDS:
			steps.append({
				"shape": shape_name,
				"frequency": PHRASE_FREQUENCY,
				"bend": b,
				"frames": step_frames,
			})
	return steps


# Whether the engine can read a playback's frames (mix_audio, in 4.6.3).
static func can_play_phrase() -> bool:
	return ClassDB.class_has_method("AudioStreamPlayback", "mix_audio")


# The number of frames in the whole phrase.
func phrase_frames() -> int:
	var total := 0
	for step in phrase:
		total += step["frames"]
	return total


# Plays the phrase from its first step, with a fresh voice (phase 0).
func start_phrase() -> void:
	if not can_play_phrase():
		return
	if player.playing:
		player.stop()
	mode = Mode.PHRASE
	phrase_voice = stream.instantiate_playback()
	phrase_voice.start()
	_enter_step(0)
	# The player starts with the first sound. Godot 4 makes a player's
	# playback only in play() (asked for before, it is an error), so it is
	# taken here.
	if not phrase_player.playing:
		phrase_player.play()
		playback = phrase_player.get_stream_playback()
	set_process(true)
	fill()


# Plays the stream as the controls set it, from now on: $Player mixes it by
# itself, and a change of a control is heard from its next block.
func start_live() -> void:
	_end_phrase()
	phrase_player.stop()
	mode = Mode.LIVE
	_show_controls()
	status_label.text = "live"
	if not player.playing:
		player.play()
		live_playback = player.get_stream_playback()


# Stops playing, the sound board too, and returns true once the engine has
# let go of the players' playbacks (the demo's own references are then the
# last, and the board's notes are gone). The engine lets go of a stopped
# playback on its mix thread, a mix or two later; one it still holds when it
# quits is reported as leaked at exit. The wait ends after STOP_WAIT_MSEC all
# the same, with false, so a stalled mix thread cannot keep the demo open.
func stop_player() -> bool:
	_end_phrase()
	mode = Mode.QUIET
	player.stop()
	phrase_player.stop()
	board.stop()
	var deadline := Time.get_ticks_msec() + STOP_WAIT_MSEC
	var released := true
	# (A reference passed to a function would count one more: the counts are
	# read here.)
	while (playback != null and playback.get_reference_count() > 1) \
			or (live_playback != null and live_playback.get_reference_count() > 1) \
			or board.holds_playbacks():
		if Time.get_ticks_msec() > deadline:
			released = false
			break
		await get_tree().process_frame
	playback = null
	live_playback = null
	return released


func _notification(what: int) -> void:
	if what == NOTIFICATION_WM_CLOSE_REQUEST:
		await stop_player()
		get_tree().quit()


func _exit_tree() -> void:
	get_tree().auto_accept_quit = true


# Runs only while the phrase plays.
func _process(_delta: float) -> void:
	fill()


# Pushes as much of the phrase as the generator can take now, in pieces
# that end where the steps end.
func fill() -> void:
	if mode != Mode.PHRASE or playback == null:
		return
	var available := playback.get_frames_available()
	while available > 0 and mode == Mode.PHRASE:
		var count := mini(available, step_frames_left)
		var block: PackedVector2Array = phrase_voice.mix_audio(1.0, count)
		if block.size() != count:
			push_error("AudioStreamPlaybackOsc.mix_audio gave %d frames, not %d" % [block.size(), count])
			_end_phrase()
			return
		if not playback.push_buffer(block):
			push_error("push_buffer refused a block of %d frames" % count)
			_end_phrase()
			return
		frames_pushed += count
		block_pushed.emit(block)
		step_frames_left -= count
		if step_frames_left == 0:
			if phrase_step + 1 < phrase.size():
				_enter_step(phrase_step + 1)
			else:
				_end_phrase()
				status_label.text = "phrase done: press a shape or move a slider"
				phrase_finished.emit()
		available = playback.get_frames_available()


# The phrase pushes no more; the generator plays out what it holds.
func _end_phrase() -> void:
	if mode == Mode.PHRASE:
		mode = Mode.QUIET
	set_process(false)
	phrase_voice = null


# Sets the stream as the step says: the phrase's voice reads it from its
# next piece on.
func _enter_step(index: int) -> void:
	phrase_step = index
	var step := phrase[index]
	stream.shape = SHAPES.find(step["shape"])
	stream.frequency = step["frequency"]
	stream.bend_factor = step["bend"]
	step_frames_left = step["frames"]
	_show_controls()
	status_label.text = "phrase %d/%d: %s, bend %.2f" % [index + 1, phrase.size(), step["shape"], step["bend"]]


# Shows the stream's settings on the controls without taking them as input.
func _show_controls() -> void:
	for i in SHAPES.size():
		var button: Button = shape_buttons[SHAPES[i]]
		button.set_pressed_no_signal(i == stream.shape)
	frequency_slider.set_value_no_signal(stream.frequency)
	bend_slider.set_value_no_signal(stream.bend_factor)
	frequency_label.text = "%d Hz" % roundi(stream.frequency)
	bend_label.text = "%.2f" % stream.bend_factor
	step_rule_button.set_pressed_no_signal(stream.mode == Osc.MODE_STEP)
	hint_label.text = BEND_HINTS[stream.mode]


func _on_shape_pressed(shape_name: String) -> void:
	stream.shape = SHAPES.find(shape_name)
	start_live()


func _on_frequency_changed(value: float) -> void:
	stream.frequency = value
	start_live()


func _on_bend_changed(value: float) -> void:
	stream.bend_factor = value
	start_live()


func _on_step_rule_toggled(on: bool) -> void:
	stream.mode = Osc.MODE_STEP if on else Osc.MODE_CYCLE
	start_live()
