@tool
extends Node
# What the bench's buttons do to an AudioStreamOsc, one bench for the
# editor (the plugin's child): it owns the player that plays the edited
# resource itself, so a change made while it plays is heard at once, and
# it keeps the locks and the last press's status while the inspector
# rebuilds its panels. Every change to a stream is one action of the
# editor's undo, setting each changed property and back.

signal status_changed

# The generators' buttons and the kinds AudioStreamOsc.generate takes.
const KINDS := [
	["Pick-up", "pickup"], ["Laser", "laser"], ["Explosion", "explosion"], ["Power-up", "powerup"],
	["Hit", "hit"], ["Jump", "jump"], ["Blip", "blip"], ["Random", "random"],
]
# The locks, each a group of the stream's properties. A locked group is
# kept as it is by the generators, Random and Mutate (and passed to the
# library's regenerated and mutated as their `locked`); Paste code takes
# the whole sound as the code says.
const LOCKS := {
	"Shape": ["shape", "mode", "band_limited", "noise_color", "seed", "vary_seed"],
	"Envelope": ["length", "attack", "decay", "sustain", "release"],
	"Pitch": ["frequency", "sweep", "sweep_change", "sweep_floor", "lowest_frequency"],
	"Vibrato": ["vibrato_rate", "vibrato_depth"],
	"Jumps & repeat": ["jump", "jump_time", "second_jump", "second_jump_time", "repeat"],
	"Bend": ["bend_factor", "bend_sweep"],
	"Filters": ["low_pass", "low_pass_resonance", "low_pass_sweep", "low_pass_resonance_tracking",
			"low_pass_sweep_end", "high_pass", "high_pass_sweep", "high_pass_sweep_end"],
	"Flanger": ["flanger_delay", "flanger_sweep"],
	"Level": ["gain"],
}
const SFXR_LINK := "https://sfxr.me/#"
const ErrorCapture := preload("res://addons/osc/editor/error_capture.gd")

var undo_redo: EditorUndoRedoManager
var player := AudioStreamPlayer.new()
# Group name -> true while locked.
var locked := {}
# What the last press did, and lines that go with it (what a code leaves out).
var status := "Press a generator for a new sound, or Paste code from sfxr.me."
var notes := PackedStringArray()
# Where the last bake went (res:// path), for whoever asks.
var last_bake := ""
var _random := RandomNumberGenerator.new()


func _init() -> void:
	player.name = "Player"
	add_child(player)
	_random.randomize()


# ------------------------------------------------------------- the buttons

func play(stream: Resource) -> void:
	player.stream = stream
	player.play()
	_say("Playing %s." % _length_text(stream))


func stop() -> void:
	player.stop()
	_say("Stopped.")


func is_playing() -> bool:
	return player.playing


func generate(stream: Resource, label: String, kind: String) -> void:
	var seed := _new_seed()
	var keep := locked_names()
	var made: Variant
	if stream.has_method(&"regenerated"):
		made = stream.call(&"regenerated", kind, seed, keep)
	else:
		made = ClassDB.class_call_static(&"AudioStreamOsc", &"generate", kind, seed)
	if made == null:
		_say("%s: the library made no sound (see the Output panel)." % label)
		return
	var changed := _apply(stream, made, "%s (seed %d)" % [label, seed], keep)
	_play_after("%s: a new sound, seed %d, %s" % [label, seed, _changed_text(changed)], stream)


func mutate(stream: Resource) -> void:
	if not stream.has_method(&"mutated"):
		_say("Mutate: this build of the library has no AudioStreamOsc.mutated.")
		return
	var seed := _new_seed()
	var keep := locked_names()
	var made: Variant = stream.call(&"mutated", seed, keep)
	if made == null:
		_say("Mutate: the library made no sound (see the Output panel).")
		return
	var changed := _apply(stream, made, "Mutate (seed %d)" % seed, keep)
	_play_after("Mutate: seed %d, %s" % [seed, _changed_text(changed)], stream)


func paste(stream: Resource) -> void:
	var text := read_clipboard().strip_edges()
	if text.is_empty():
		_say("Paste code: the clipboard holds no text; copy a sound's share code, link or JSON on sfxr.me first.")
		return
	var capture := ErrorCapture.new()
	OS.add_logger(capture)
	var made: Variant = ClassDB.class_call_static(&"AudioStreamOsc", &"from_sfxr", text)
	OS.remove_logger(capture)
	if made == null:
		var why := capture.first()
		_say("Paste code: nothing changed, the clipboard's text is no sfxr sound: %s" % (
				why if not why.is_empty() else "see the Output panel"))
		return
	var changed := _apply(stream, made, "Paste code", PackedStringArray())
	_play_after("Paste code: the sound of %s, %s" % [_shortened(text), _changed_text(changed)], stream)


func copy(stream: Resource) -> void:
	if not stream.has_method(&"to_sfxr"):
		_say("Copy code: this build of the library has no AudioStreamOsc.to_sfxr.")
		return
	var code: String = stream.call(&"to_sfxr")
	if code.is_empty():
		_say("Copy code: the library made no code (see the Output panel).")
		return
	write_clipboard(SFXR_LINK + code)
	var left_out: PackedStringArray = stream.call(&"sfxr_not_carried") if stream.has_method(&"sfxr_not_carried") else PackedStringArray()
	_say("Copy code: the sfxr.me link is on the clipboard%s" % (
			"; the code cannot carry:" if not left_out.is_empty() else ", the whole sound in it."), left_out)


func bake(stream: Resource) -> void:
	var path := bake_path(stream)
	if path.is_empty():
		_say("Bake to WAV: save the scene first; the WAV goes beside it.")
		return
	var wav: Variant = stream.call(&"bake")
	if wav == null:
		_say("Bake to WAV: the library baked nothing (see the Output panel).")
		return
	var error: Error = wav.save_to_wav(path)
	if error != OK:
		_say("Bake to WAV: cannot write %s: %s." % [path, error_string(error)])
		return
	last_bake = path
	_rescan_until_known(path)
	_say("Bake to WAV: %s, %.3f s." % [path, wav.get_length()])


# --------------------------------------------------------------- the parts

# The clipboard, the one way the bench reads and writes it.
func read_clipboard() -> String:
	return DisplayServer.clipboard_get()


func write_clipboard(text: String) -> void:
	DisplayServer.clipboard_set(text)


# Every stored property of AudioStreamOsc (its own, not Resource's).
static func property_names() -> PackedStringArray:
	var names := PackedStringArray()
	for property in ClassDB.class_get_property_list(&"AudioStreamOsc", true):
		if property.usage & PROPERTY_USAGE_STORAGE:
			names.append(property.name)
	return names


func locked_names() -> PackedStringArray:
	var names := PackedStringArray()
	for group in LOCKS:
		if locked.get(group, false):
			names.append_array(PackedStringArray(LOCKS[group]))
	return names


func set_locked(group: String, on: bool) -> void:
	locked[group] = on
	var held := PackedStringArray()
	for name in LOCKS:
		if locked.get(name, false):
			held.append(name)
	_say("Locked: %s." % (", ".join(held) if not held.is_empty() else "nothing"))


# Where a bake of STREAM goes: beside its .tres (the same name, .wav), or
# for a scene's sub-resource beside the scene, named after the scene and the
# player that holds it; a number added rather than overwrite a file. Empty
# for a stream of no saved file or scene.
func bake_path(stream: Resource) -> String:
	var path := stream.resource_path
	var base := ""
	if not path.is_empty() and not path.contains("::"):
		base = path.get_basename()
	else:
		var scene := path.get_slice("::", 0) if path.contains("::") else ""
		var holder := _holder_of(stream, scene)
		if scene.is_empty() and holder != null:
			scene = holder.owner.scene_file_path if holder.owner != null else holder.scene_file_path
		if scene.is_empty():
			return ""
		base = "%s-%s" % [scene.get_basename(), (holder.name if holder != null else "sound").to_snake_case()]
	var candidate := base + ".wav"
	var number := 2
	while FileAccess.file_exists(candidate):
		candidate = "%s-%d.wav" % [base, number]
		number += 1
	return candidate


# The node of an open scene (SCENE's, when given) whose stream is STREAM.
func _holder_of(stream: Resource, scene: String) -> Node:
	for root in EditorInterface.get_open_scene_roots():
		if not scene.is_empty() and root.scene_file_path != scene:
			continue
		var stack: Array[Node] = [root]
		while not stack.is_empty():
			var node: Node = stack.pop_back()
			if "stream" in node and node.get("stream") == stream:
				return node
			stack.append_array(node.get_children())
	return null


# Sets STREAM's properties to MADE's, but those of KEEP, as one undo
# action named WHAT; the number changed.
func _apply(stream: Resource, made: Resource, what: String, keep: PackedStringArray) -> int:
	var changes := []
	for name in property_names():
		if keep.has(name):
			continue
		var old: Variant = stream.get(name)
		var new: Variant = made.get(name)
		if typeof(old) != typeof(new) or old != new:
			changes.append([name, old, new])
	if changes.is_empty():
		return 0
	undo_redo.create_action("Osc bench: " + what, UndoRedo.MERGE_DISABLE, stream)
	for change in changes:
		undo_redo.add_do_property(stream, change[0], change[2])
		undo_redo.add_undo_property(stream, change[0], change[1])
	undo_redo.commit_action()
	return changes.size()


# Scans the file system until it knows PATH (the new WAV), so it shows and
# imports: a scan asked while the last one winds down is passed over.
func _rescan_until_known(path: String) -> void:
	var files := EditorInterface.get_resource_filesystem()
	for attempt in 40:
		if not files.get_file_type(path).is_empty():
			return
		if not files.is_scanning():
			files.scan()
		await get_tree().create_timer(0.25).timeout


func _play_after(what: String, stream: Resource) -> void:
	player.stream = stream
	player.play()
	_say("%s; playing %s." % [what, _length_text(stream)])


func _say(text: String, lines := PackedStringArray()) -> void:
	status = text
	notes = lines
	status_changed.emit()


func _new_seed() -> int:
	return (_random.randi() << 32) | _random.randi()


static func _length_text(stream: Resource) -> String:
	var length: float = stream.get_length()
	return "a note of %.3f s" % length if length > 0.0 else "on until Stop"


static func _changed_text(count: int) -> String:
	return "no setting changed" if count == 0 else ("1 setting changed" if count == 1 else "%d settings changed" % count)


static func _shortened(text: String) -> String:
	return text if text.length() <= 32 else text.left(29) + "..."
