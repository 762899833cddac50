@tool
extends VBoxContainer
# The bench's section in the inspector of one AudioStreamOsc: the buttons,
# the locks and the status line. The inspector makes a new one whenever it
# rebuilds; what lasts (the player, the locks, the status) is the bench's.

const Bench := preload("res://addons/osc/editor/bench.gd")

var bench: Bench
var stream: Resource
var _status: Label
var _notes: Label


func _ready() -> void:
	name = "OscBenchPanel"
	add_theme_constant_override("separation", 4)

	var title := Label.new()
	title.text = "Sound designer's bench"
	title.add_theme_font_override("font", get_theme_font("bold", "EditorFonts"))
	add_child(title)

	var transport := HBoxContainer.new()
	_button(transport, "Play", "Play the sound in the editor (a note once, an endless sound until Stop). A change made while it plays is heard at once.",
			func(): bench.play(stream))
	_button(transport, "Stop", "Stop the sound.", func(): bench.stop())
	_button(transport, "Mutate", "Nudge the sound a little (the locked groups stay) and play it.",
			func(): bench.mutate(stream))
	add_child(transport)

	var generators := GridContainer.new()
	generators.columns = 4
	for kind in Bench.KINDS:
		_button(generators, kind[0], "A new %s sound (a fresh seed each press; the locked groups stay) and play it." % kind[0].to_lower(),
				func(): bench.generate(stream, kind[0], kind[1]))
	add_child(generators)

	var lock_title := Label.new()
	lock_title.text = "Locks (kept by the generators, Random and Mutate):"
	add_child(lock_title)
	var locks := GridContainer.new()
	locks.columns = 3
	for group in Bench.LOCKS:
		var box := CheckBox.new()
		box.text = group
		box.tooltip_text = "Keep %s as it is." % ", ".join(PackedStringArray(Bench.LOCKS[group]))
		box.button_pressed = bench.locked.get(group, false)
		box.toggled.connect(func(on: bool): bench.set_locked(group, on))
		box.size_flags_horizontal = Control.SIZE_EXPAND_FILL
		locks.add_child(box)
	add_child(locks)

	var codes := HBoxContainer.new()
	_button(codes, "Paste code", "Take the sound of a share code, sfxr.me link or jsfxr JSON on the clipboard, and play it.",
			func(): bench.paste(stream))
	_button(codes, "Copy code", "Put the sound's sfxr.me link on the clipboard.", func(): bench.copy(stream))
	_button(codes, "Bake to WAV", "Save the sound as a WAV beside the resource (or the scene), never over another file.",
			func(): bench.bake(stream))
	add_child(codes)

	_status = Label.new()
	_status.name = "Status"
	_status.autowrap_mode = TextServer.AUTOWRAP_WORD_SMART
	_status.custom_minimum_size.x = 100
	add_child(_status)
	_notes = Label.new()
	_notes.name = "Notes"
	_notes.autowrap_mode = TextServer.AUTOWRAP_WORD_SMART
	_notes.custom_minimum_size.x = 100
	_notes.add_theme_color_override("font_color", get_theme_color("warning_color", "Editor"))
	add_child(_notes)
	add_child(HSeparator.new())

	bench.status_changed.connect(_show)
	_show()


func _button(row: Container, text: String, tip: String, press: Callable) -> void:
	var button := Button.new()
	button.text = text
	button.tooltip_text = tip
	button.size_flags_horizontal = Control.SIZE_EXPAND_FILL
	button.pressed.connect(press)
	row.add_child(button)


func _show() -> void:
	_status.text = bench.status
	_notes.text = "\n".join(bench.notes)
	_notes.visible = not bench.notes.is_empty()
