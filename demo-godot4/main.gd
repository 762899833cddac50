extends Control
# The Osc demo, for Godot 4.
#
# One Osc node feeds one AudioStreamPlayer whose stream is an
# AudioStreamGenerator. Every frame, _process asks the generator how many
# frames it can take (get_frames_available()), asks the node for exactly that
# many and hands them over with push_buffer: push_buffer takes a whole block
# or nothing, so a block is never larger than the space available.
#
# On start the demo plays a phrase of 9.6 seconds that walks through the
# four shapes, each at four bend factors. Pressing a shape button or moving a
# slider stops the phrase and plays the controls live; "Play phrase" starts
# the phrase again.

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
# The longest stop_player waits for the engine to let go of the playback.
const STOP_WAIT_MSEC := 10000

enum Mode { PHRASE, LIVE, QUIET }

# What _ready starts: the phrase, the controls live, or nothing (the headless
# render and the tests start quiet and drive the demo themselves).
@export_enum("phrase", "live", "quiet") var start_with: String = "phrase"

var shape := "sine"
var frequency := PHRASE_FREQUENCY
var bend := 0.5
var mode := Mode.QUIET
# The phrase: one Dictionary {shape, frequency, bend, frames} per step.
var phrase: Array[Dictionary] = []
var phrase_step := 0
var step_frames_left := 0
# Frames pushed since the demo started.
var frames_pushed := 0

var playback: AudioStreamGeneratorPlayback

@onready var osc: Osc = $Osc
@onready var player: AudioStreamPlayer = $Player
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
@onready var phrase_button: Button = $Panel/Rows/Phrase/Play
@onready var status_label: Label = $Panel/Rows/Phrase/Status


func _ready() -> void:
	var generator: AudioStreamGenerator = player.stream
	# Generate at the rate the engine mixes at, so nothing is resampled, and
	# tell the node the same rate.
	generator.mix_rate = AudioServer.get_mix_rate()
	osc.set_sample_rate(generator.mix_rate)
	phrase = make_phrase(generator.mix_rate)

	for shape_name in SHAPES:
		var button: Button = shape_buttons[shape_name]
		button.pressed.connect(_on_shape_pressed.bind(shape_name))
	frequency_slider.value_changed.connect(_on_frequency_changed)
	bend_slider.value_changed.connect(_on_bend_changed)
	phrase_button.pressed.connect(start_phrase)

	# Closing the window waits for the player to let go (stop_player); the
	# tree quits by itself again once the demo leaves it.
	get_tree().auto_accept_quit = false
	_show_controls()
	status_label.text = "press a shape, move a slider or play the phrase"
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


# The number of frames in the whole phrase.
func phrase_frames() -> int:
	var total := 0
	for step in phrase:
		total += step["frames"]
	return total


func start_phrase() -> void:
	mode = Mode.PHRASE
	_enter_step(0)
	_start_player()
	fill()


# Plays what the controls say, from now on.
func start_live() -> void:
	mode = Mode.LIVE
	_apply_shape()
	_show_controls()
	status_label.text = "live"
	_start_player()
	fill()


# The player starts with the first sound. Godot 4 makes a player's playback
# only in play() (asked for before, it is an error), so it is taken here.
func _start_player() -> void:
	if player.playing:
		return
	player.play()
	playback = player.get_stream_playback()


# Stops playing, and returns true once the engine has let go of the
# player's playback (the demo's own reference is then the last). The engine
# lets go of a stopped playback on its mix thread, a mix or two later; one it
# still holds when it quits is reported as leaked at exit. The wait ends
# after STOP_WAIT_MSEC all the same, with false, so a stalled mix thread
# cannot keep the demo open.
func stop_player() -> bool:
	mode = Mode.QUIET
	player.stop()
	var deadline := Time.get_ticks_msec() + STOP_WAIT_MSEC
	while playback != null and playback.get_reference_count() > 1:
		if Time.get_ticks_msec() > deadline:
			playback = null
			return false
		await get_tree().process_frame
	playback = null
	return true


func _notification(what: int) -> void:
	if what == NOTIFICATION_WM_CLOSE_REQUEST:
		await stop_player()
		get_tree().quit()


func _exit_tree() -> void:
	get_tree().auto_accept_quit = true


func _process(_delta: float) -> void:
	fill()


# Pushes as many frames as the generator can take now.
func fill() -> void:
	if mode == Mode.QUIET or playback == null:
		return
	var available := playback.get_frames_available()
	while available > 0 and mode != Mode.QUIET:
		var count := available
		if mode == Mode.PHRASE:
			count = mini(count, step_frames_left)
		var block := osc.frames(frequency, count, bend)
		if block.size() != count:
			push_error("Osc.frames gave %d frames, not %d" % [block.size(), count])
			mode = Mode.QUIET
			return
		if not playback.push_buffer(block):
			push_error("push_buffer refused a block of %d frames" % count)
			mode = Mode.QUIET
			return
		frames_pushed += count
		block_pushed.emit(block)
		if mode == Mode.PHRASE:
			step_frames_left -= count
			if step_frames_left == 0:
				if phrase_step + 1 < phrase.size():
					_enter_step(phrase_step + 1)
				else:
					mode = Mode.QUIET
					status_label.text = "phrase done: press a shape or move a slider"
					phrase_finished.emit()
		available = playback.get_frames_available()


func _enter_step(index: int) -> void:
	phrase_step = index
	var step := phrase[index]
	shape = step["shape"]
	frequency = step["frequency"]
	bend = step["bend"]
	step_frames_left = step["frames"]
	_apply_shape()
	_show_controls()
	status_label.text = "phrase %d/%d: %s, bend %.2f" % [index + 1, phrase.size(), shape, bend]


func _apply_shape() -> void:
	match shape:
		"sine":
			osc.sine()
		"square":
			osc.square()
		"triangle":
			osc.triangle()
		"sawtooth":
			osc.sawtooth()


# Shows the current settings on the controls without taking them as input.
func _show_controls() -> void:
	for shape_name in SHAPES:
		var button: Button = shape_buttons[shape_name]
		button.set_pressed_no_signal(shape_name == shape)
	frequency_slider.set_value_no_signal(frequency)
	bend_slider.set_value_no_signal(bend)
	frequency_label.text = "%d Hz" % roundi(frequency)
	bend_label.text = "%.2f" % bend


func _on_shape_pressed(shape_name: String) -> void:
	shape = shape_name
	start_live()


func _on_frequency_changed(value: float) -> void:
	frequency = value
	start_live()


func _on_bend_changed(value: float) -> void:
	bend = value
	start_live()
