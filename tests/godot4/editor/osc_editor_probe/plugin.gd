@tool
extends EditorPlugin
# Run by the Godot 4 editor test in the headless editor, once the project
# has been imported: the class Osc is in ClassDB on Node, Create New Node
# lists it under Node with the addon's icon, the inspector shows its
# properties, and the editor's help shows its class reference; and
# AudioStreamOsc is an AudioStream the editor offers in every AudioStream
# slot (the resource picker, Create New Resource) with its icon, its class
# reference is in the help, and an AudioStreamPlayer playing it in the
# editor plays. Prints "editor test: passed" and quits with 0, or one
# "editor test: FAILED ..." line per failed check and quits with 1.

const ICON = "res://addons/osc/icon.svg"
const STREAM_ICON = "res://addons/osc/audio_stream_osc.svg"
const STREAM_REFERENCE_WORDS = [
	"An audio stream that plays an Osc voice",
	"The wave shape, one of",
	"Where the wave turns, from 0 to 1",
]
# Words of the class reference the library loads into the editor's help.
const REFERENCE_WORDS = [
	"A single-voice audio oscillator",
	"Returns the next duration frames",
	"Switches to the sawtooth",
	"The samples per second the frames are played at",
	"The wave shape.",
	"SHAPE_SAWTOOTH",
	"SHAPE_NOISE",
]

var failures := 0


func _enter_tree() -> void:
	_check.call_deferred()


func fail(what: String) -> void:
	failures += 1
	print("editor test: FAILED ", what)


func _check() -> void:
	if not ClassDB.class_exists("Osc"):
		fail("no class Osc in ClassDB")
	elif ClassDB.get_parent_class("Osc") != &"Node":
		fail("Osc extends %s, not Node" % ClassDB.get_parent_class("Osc"))
	await _check_create_dialog()
	await _check_inspector()
	await _check_help()
	await _check_stream()
	if failures == 0:
		print("editor test: passed")
	get_tree().quit(0 if failures == 0 else 1)


func _check_create_dialog() -> void:
	EditorInterface.popup_create_dialog(func(_type): pass, "Node", "", "Create New Node", [])
	await get_tree().process_frame
	var item := _find_item("Osc")
	if item == null:
		fail("Create New Node does not list Osc")
		return
	var parent := item.get_parent()
	if parent == null or parent.get_text(0) != "Node":
		fail("Create New Node lists Osc under %s, not Node" % (parent.get_text(0) if parent else "nothing"))
	var icon := item.get_icon(0)
	if icon == null or icon.resource_path != ICON:
		fail("Create New Node shows Osc with the icon %s, not %s" % [
				icon.resource_path if icon else "none", ICON])


# AudioStreamOsc wherever the editor takes an AudioStream.
func _check_stream() -> void:
	if not ClassDB.is_parent_class("AudioStreamOsc", "AudioStream") or not ClassDB.can_instantiate("AudioStreamOsc"):
		fail("AudioStreamOsc is not an AudioStream the editor can make")
	var picker := EditorResourcePicker.new()
	picker.base_type = "AudioStream"
	EditorInterface.get_base_control().add_child(picker)
	if not picker.get_allowed_types().has("AudioStreamOsc"):
		fail("an AudioStream slot's picker does not offer AudioStreamOsc: %s" % [picker.get_allowed_types()])
	picker.free()

	# The dialog Create New Node left open is cancelled first, as a user
	# closes it.
	for dialog in _all(EditorInterface.get_base_control(), "ConfirmationDialog"):
		if dialog.visible and dialog.get_path().get_concatenated_names().contains("CreateDialog"):
			dialog.get_cancel_button().pressed.emit()
	await get_tree().process_frame
	EditorInterface.popup_create_dialog(func(_type): pass, "AudioStream", "", "Create New AudioStream", [])
	await get_tree().process_frame
	var item := _find_item("AudioStreamOsc")
	if item == null:
		fail("Create New AudioStream does not list AudioStreamOsc")
	else:
		var icon := item.get_icon(0)
		if icon == null or icon.resource_path != STREAM_ICON:
			fail("AudioStreamOsc is shown with the icon %s, not %s" % [
					icon.resource_path if icon else "none", STREAM_ICON])

	var script_editor := EditorInterface.get_script_editor()
	script_editor.goto_help("class_name:AudioStreamOsc")
	await get_tree().process_frame
	var text := ""
	for label in _all(script_editor, "RichTextLabel"):
		if label.get_parsed_text().contains("AudioStreamOsc"):
			text += label.get_parsed_text()
	for words in STREAM_REFERENCE_WORDS:
		if not text.contains(words):
			fail("the editor's help for AudioStreamOsc does not say \"%s\"" % words)

	# The inspector's "playing" box: the player plays in the editor.
	var player := AudioStreamPlayer.new()
	player.stream = AudioStreamOsc.new()
	player.volume_db = -30.0
	add_child(player)
	player.set("playing", true)
	await get_tree().create_timer(0.5).timeout
	if not player.playing or player.get_playback_position() < 0.2:
		fail("an AudioStreamPlayer with an AudioStreamOsc does not play in the editor: playing %s, at %s s" % [
				player.playing, player.get_playback_position()])
	player.set("playing", false)
	await get_tree().create_timer(1.0).timeout
	player.free()


# The item of Create New Node's tree whose text is `text`.
func _find_item(text: String) -> TreeItem:
	for tree in _all(EditorInterface.get_base_control(), "Tree"):
		if not tree.get_path().get_concatenated_names().contains("CreateDialog"):
			continue
		var stack: Array[TreeItem] = []
		if tree.get_root() != null:
			stack.append(tree.get_root())
		while not stack.is_empty():
			var item: TreeItem = stack.pop_back()
			if item.get_text(0) == text:
				return item
			stack.append_array(item.get_children())
	return null


# The inspector of a node set to a triangle at 22050 Hz: its two
# properties, with their names, the shape's list and the rate in Hz.
func _check_inspector() -> void:
	var osc := Osc.new()
	osc.shape = Osc.SHAPE_TRIANGLE
	osc.sample_rate = 22050.0
	var inspector := EditorInterface.get_inspector()
	inspector.edit(osc)
	await get_tree().process_frame
	var shown := {}
	for property in _all(inspector, "EditorProperty"):
		shown[String(property.get_edited_property())] = property
	for row in [["shape", "Shape"], ["sample_rate", "Sample Rate"]]:
		if not shown.has(row[0]):
			fail("the inspector does not show %s" % row[0])
		elif shown[row[0]].label != row[1]:
			fail("the inspector names %s \"%s\", not \"%s\"" % [row[0], shown[row[0]].label, row[1]])
	if shown.has("shape"):
		var lists := _all(shown["shape"], "OptionButton")
		var items := []
		if not lists.is_empty():
			for i in range(lists[0].item_count):
				items.append(lists[0].get_item_text(i))
		if lists.is_empty() or items != ["Sine", "Square", "Triangle", "Sawtooth", "Noise"] \
				or lists[0].text != "Triangle":
			fail("the inspector's shape is not the list Sine..Noise at Triangle: %s" % [items])
	if shown.has("sample_rate"):
		var spins := _all(shown["sample_rate"], "EditorSpinSlider")
		if spins.is_empty() or spins[0].value != 22050.0 or spins[0].suffix.strip_edges() != "Hz":
			fail("the inspector's sample rate is not 22050 Hz: %s" % [
					[spins[0].value, spins[0].suffix] if not spins.is_empty() else "no spin slider"])
	inspector.edit(null)
	osc.free()


func _check_help() -> void:
	var script_editor := EditorInterface.get_script_editor()
	script_editor.goto_help("class_name:Osc")
	await get_tree().process_frame
	var text := ""
	for label in _all(script_editor, "RichTextLabel"):
		if label.get_parsed_text().contains("Osc"):
			text += label.get_parsed_text()
	for words in REFERENCE_WORDS:
		if not text.contains(words):
			fail("the editor's help for Osc does not say \"%s\"" % words)


# Every node under `top` (internal ones too) of class `type`.
func _all(top: Node, type: String) -> Array:
	var found := []
	var stack: Array[Node] = [top]
	while not stack.is_empty():
		var node: Node = stack.pop_back()
		if node.is_class(type):
			found.append(node)
		stack.append_array(node.get_children(true))
	return found
