@tool
extends EditorPlugin
# Run by the bench test (tests/addon/run_addon_test.py bench) in the Godot 4
# editor under Xvfb, beside the addon's plugin: edits an AudioStreamOsc of a
# .tres and a scene's sub-resource, finds the bench's buttons at the top of
# the inspector and presses them as a user does (pressed.emit()), and
# checks what each did to the resource, the player, the clipboard, the
# editor's undo and the file system; then imports the hand-written .sfxr
# and .jsfxr files of --osc-sfxr-dir. Prints "editor test: passed" and quits
# with 0, or one "editor test: FAILED ..." line per failed check and quits
# with 1. Each error line it makes on purpose (a bad code, a broken file)
# it prints as "editor test: expected error: TEXT" after checking it came,
# so the runner accepts exactly those. With --osc-shots=DIR it saves
# screenshots of the editor (bench-*.png) there as it goes.

const TRES := "res://sounds/coin.tres"
const SCENE := "res://main.tscn"
const PLAYER := "Laser"
const IMPORTED := "res://sfx"
# A jsfxr JSON (sfxr.me's pick-up), a share code and a text that is neither.
const JSON_TEXT := '{"oldParams":true,"wave_type":1,"p_env_attack":0,"p_env_sustain":0.05,"p_env_punch":0.45,"p_env_decay":0.3,"p_base_freq":0.55,"p_freq_limit":0,"p_freq_ramp":0,"p_freq_dramp":0,"p_vib_strength":0,"p_vib_speed":0,"p_arp_mod":0.35,"p_arp_speed":0.6,"p_duty":0,"p_duty_ramp":0,"p_repeat_speed":0,"p_pha_offset":0,"p_pha_ramp":0,"p_lpf_freq":1,"p_lpf_ramp":0,"p_lpf_resonance":0,"p_hpf_freq":0,"p_hpf_ramp":0,"sound_vol":0.25,"sample_rate":44100,"sample_size":8}'
const BAD_TEXT := "this is no sfxr sound"

var failures := 0
var bench: Node
var shots := ""
var sfxr_dir := ""
var played := false


func _enter_tree() -> void:
	for argument in OS.get_cmdline_user_args():
		if argument.begins_with("--osc-shots="):
			shots = argument.trim_prefix("--osc-shots=")
		elif argument.begins_with("--osc-sfxr-dir="):
			sfxr_dir = argument.trim_prefix("--osc-sfxr-dir=")
	if not shots.is_empty():
		# The editor draws only what changed: drawn every frame, a frame's
		# end comes for each screenshot.
		EditorInterface.get_editor_settings().set_setting("interface/editor/update_continuously", true)
		OS.low_processor_usage_mode = false
	_run.call_deferred()


func fail(what: String) -> void:
	failures += 1
	print("editor test: FAILED ", what)


func _run() -> void:
	await _settle()
	bench = _find_bench()
	if bench == null:
		fail("no bench: the addon's plugin is not running")
	else:
		_check_locks_cover_properties()
		await _check_tres()
		await _check_scene()
		await _check_import()
	if failures == 0:
		print("editor test: passed")
	get_tree().quit(0 if failures == 0 else 1)


# ------------------------------------------------------------------ checks

func _check_locks_cover_properties() -> void:
	var grouped := {}
	for group in bench.LOCKS:
		for name in bench.LOCKS[group]:
			if grouped.has(name):
				fail("%s is in the locks %s and %s" % [name, grouped[name], group])
			grouped[name] = group
	var names: PackedStringArray = bench.property_names()
	for name in names:
		if not grouped.has(name):
			fail("the property %s is in no lock" % name)
	for name in grouped:
		if not names.has(name):
			fail("the lock %s names %s, which AudioStreamOsc has not" % [grouped[name], name])


func _check_tres() -> void:
	var stream: Resource = load(TRES)
	var panel := await _edit_stream(stream)
	if panel == null:
		return

	# Each generator: a new sound into the resource, played, one undo step
	# that brings every property back.
	for kind in bench.KINDS:
		var before := _settings(stream)
		await _press(stream, kind[0])
		var after := _settings(stream)
		if after == before:
			fail("%s changed no setting of %s" % [kind[0], TRES])
		_check_playing(stream, kind[0])
		if kind[1] == "laser":
			_undo(stream)
			_check_same(stream, before, "undo after Laser")
			_redo(stream)
			_check_same(stream, after, "redo after Laser")
	var status := _status(stream)
	if not status.begins_with("Random: a new sound"):
		fail("the status after Random says \"%s\"" % status)
	await _shoot("bench-generated")

	# Play and Stop; an endless sound plays until Stop.
	await _press(stream, "Stop")
	if bench.is_playing():
		fail("Stop left the player playing")
	stream.length = 0.0
	await _press(stream, "Play")
	await get_tree().create_timer(0.3).timeout
	if not bench.is_playing() or bench.player.get_playback_position() < 0.1:
		fail("Play of an endless sound is not playing after 0.3 s")
	await _press(stream, "Stop")

	# Locks keep their groups out of Random, the generators and Mutate.
	var locks := ["Envelope", "Pitch", "Shape"]
	for group in locks:
		_lock(stream, group, true)
	var kept: PackedStringArray = bench.locked_names()
	for press in ["Random", "Explosion", "Mutate", "Mutate"]:
		var before := _settings(stream)
		await _press(stream, press)
		var after := _settings(stream)
		var changed := _changed(before, after)
		for name in changed:
			if kept.has(name):
				fail("%s changed %s, which Envelope, Pitch and Shape lock" % [press, name])
		if changed.is_empty():
			fail("%s changed nothing with three groups locked" % press)
		if press == "Mutate":
			# A nudge: some of what is not locked, never everything.
			if changed.size() >= names_unlocked(kept).size():
				fail("Mutate changed every unlocked setting: %s" % [changed])
			_undo(stream)
			_check_same(stream, before, "undo after Mutate")
			_redo(stream)
	await _shoot("bench-locked")
	for group in locks:
		_lock(stream, group, false)

	# Paste code: a JSON, then a bad text that changes nothing and says why.
	DisplayServer.clipboard_set(JSON_TEXT)
	var before := _settings(stream)
	await _press(stream, "Paste code")
	_check_same(stream, _settings(AudioStreamOsc.from_sfxr(JSON_TEXT)), "Paste code of a JSON")
	_check_playing(stream, "Paste code")
	_undo(stream)
	_check_same(stream, before, "undo after Paste code")
	_redo(stream)

	# Copy code of a sound sfxr.me's JSON gave at another volume: the code
	# carries no sound_vol, and the bench shows each line of what it cannot
	# carry.
	await _press(stream, "Copy code")
	var not_carried: PackedStringArray = stream.sfxr_not_carried()
	var notes := _label(stream, "Notes")
	if not_carried.is_empty():
		fail("sfxr_not_carried() says a sound of sound_vol 0.25 is carried whole")
	elif notes == null or not notes.visible or notes.text != "\n".join(not_carried):
		fail("the bench does not show what the code cannot carry: \"%s\"" % (notes.text if notes else "no label"))
	await _shoot("bench-copied")

	# Copy code of a generator's sound: the sfxr.me link of its code.
	await _press(stream, "Laser")
	DisplayServer.clipboard_set("")
	await _press(stream, "Copy code")
	var link := DisplayServer.clipboard_get()
	if link != "https://sfxr.me/#" + stream.to_sfxr():
		fail("Copy code put \"%s\" on the clipboard, not the sfxr.me link of the sound's code" % link)

	# Paste code of that link, after another sound: the link's sound, whose
	# Copy code gives a link of the same sound (a code read back may differ
	# from the settings in the last bits of a double, within 1e-6 of each:
	# the library's own measure of a sound carried whole).
	await _press(stream, "Explosion")
	DisplayServer.clipboard_set(link)
	await _press(stream, "Paste code")
	_check_same(stream, _settings(AudioStreamOsc.from_sfxr(link)), "Paste code of the link Copy code gave")
	DisplayServer.clipboard_set("")
	await _press(stream, "Copy code")
	var again := DisplayServer.clipboard_get()
	if not again.begins_with("https://sfxr.me/#"):
		fail("Copy code after Paste code put \"%s\" on the clipboard" % again)
	else:
		_check_close(stream, _settings(AudioStreamOsc.from_sfxr(again)), "the link Copy code gave after Paste code")

	before = _settings(stream)
	DisplayServer.clipboard_set(BAD_TEXT)
	var lines := await _errors_of(func(): await _press(stream, "Paste code"))
	_check_same(stream, before, "Paste code of a bad text")
	status = _status(stream)
	if lines.size() != 1:
		fail("Paste code of a bad text printed %d error lines, not 1: %s" % [lines.size(), lines])
	elif not status.begins_with("Paste code: nothing changed") or not status.contains(lines[0].get_slice(" | ", 1)):
		fail("the status after a bad paste says \"%s\", not why (\"%s\")" % [status, lines[0]])
	else:
		print("editor test: expected error: ", lines[0].get_slice(" | ", 1))
	await _shoot("bench-bad-paste")

	# Bake to WAV beside the .tres, then a numbered name: a note of 0.25 s
	# that no lowest frequency ends sooner (the draws above may have one).
	stream.length = 0.25
	stream.lowest_frequency = 0.0
	await _bake(stream, "res://sounds/coin.wav")
	await _bake(stream, "res://sounds/coin-2.wav")
	EditorInterface.edit_resource(null)


func _check_scene() -> void:
	EditorInterface.open_scene_from_path(SCENE)
	await _settle()
	var root := EditorInterface.get_edited_scene_root()
	var player: AudioStreamPlayer = root.get_node_or_null(PLAYER) if root != null else null
	if player == null or not player.stream is AudioStreamOsc:
		fail("%s has no %s with an AudioStreamOsc" % [SCENE, PLAYER])
		return
	var stream: Resource = player.stream
	# In the player's own inspector, its stream unfolded as a user clicks
	# it: the bench heads the stream's part.
	EditorInterface.edit_node(player)
	await _settle()
	var unfolded := false
	for property in _all(EditorInterface.get_inspector(), "EditorProperty"):
		if property.get_edited_property() == &"stream":
			for picker in _all(property, "EditorResourcePicker"):
				picker.resource_selected.emit(stream, false)
				unfolded = true
	await _settle()
	if not unfolded:
		fail("the player's inspector shows no stream to unfold")
	elif _panel(stream) == null:
		fail("the player's inspector, its stream unfolded, shows no bench")
	else:
		await _shoot("bench-player")
	var panel := await _edit_stream(stream)
	if panel == null:
		return
	var before := _settings(stream)
	await _press(stream, "Explosion")
	if _settings(stream) == before:
		fail("Explosion changed no setting of the scene's stream")
	_check_playing(stream, "Explosion in the scene")
	if player.stream != stream:
		fail("the player no longer holds the stream the bench changed")
	var history: int = get_undo_redo().get_object_history_id(stream)
	if history == EditorUndoRedoManager.GLOBAL_HISTORY:
		fail("the scene's stream is undone in the global history, not the scene's")
	_undo(stream)
	_check_same(stream, before, "undo of the scene's stream")
	_redo(stream)
	await _bake(stream, "res://main-laser.wav")


# The bench's .sfxr and .jsfxr files, copied into the project and imported
# as the editor imports a new file: AudioStreamOsc resources with the
# library's settings for the file, and the broken ones refused, each with
# one line of the library's.
const GOOD := ["v100.sfxr", "v101.sfxr", "v102.sfxr", "coin.jsfxr"]
const BROKEN := ["cut.sfxr", "version.sfxr", "range.sfxr", "wave.sfxr", "broken.jsfxr"]


func _check_import() -> void:
	if sfxr_dir.is_empty():
		fail("no --osc-sfxr-dir: the runner names the files to import")
		return
	DirAccess.make_dir_recursive_absolute(IMPORTED)
	for name in GOOD + BROKEN:
		var error := DirAccess.copy_absolute(sfxr_dir.path_join(name), IMPORTED.path_join(name))
		if error != OK:
			fail("cannot copy %s: %s" % [name, error_string(error)])
			return
	# The goods imported means the whole batch was: the editor imports the
	# new files of a scan at once.
	var files := EditorInterface.get_resource_filesystem()
	await _until(func(): return not files.is_scanning(), 30.0)
	var lines := await _errors_of(func():
		# A scan asked while the last one winds down is passed over: asked
		# again until every file has been imported or refused (each has its
		# .import then). Every scan tries a refused file again, so no more.
		await _until(func():
			if (GOOD + BROKEN).all(func(name): return FileAccess.file_exists(IMPORTED.path_join(name) + ".import")):
				return true
			if not files.is_scanning():
				files.scan()
			return false, 30.0)
		await _settle())
	for name in GOOD:
		var path: String = IMPORTED.path_join(name)
		var made: Variant
		if name.ends_with(".sfxr"):
			made = AudioStreamOsc.from_sfxr_data(FileAccess.get_file_as_bytes(path))
		else:
			made = AudioStreamOsc.from_sfxr(FileAccess.get_file_as_string(path))
		var imported: Resource = load(path) if ResourceLoader.exists(path) else null
		if not imported is AudioStreamOsc:
			fail("%s did not import as an AudioStreamOsc: %s" % [path, imported])
		elif made == null or _settings(imported) != _settings(made):
			fail("%s imported as other settings than the library reads from it" % path)
	# A refusal is two lines: the library's reason, then the editor's
	# "Error importing"; the editor tries a refused file again at each
	# scan, with the same reason. Nothing else.
	var refused := {}
	var k := 0
	while k < lines.size():
		var reason := lines[k]
		var next := lines[k + 1].get_slice(" | ", 1) if k + 1 < lines.size() else ""
		if not reason.begins_with("src/") or not next.begins_with("Error importing '"):
			fail("an error line of the import that is no refusal: %s" % reason)
			k += 1
			continue
		var path := next.trim_prefix("Error importing '").trim_suffix("'.")
		if refused.get(path, reason) != reason:
			fail("%s refused for two reasons: %s and %s" % [path, refused[path], reason])
		refused[path] = reason
		print("editor test: expected error: ", reason.get_slice(" | ", 1))
		print("editor test: expected error: ", next)
		k += 2
	for name in BROKEN:
		var path: String = IMPORTED.path_join(name)
		var import := ConfigFile.new()
		if import.load(path + ".import") != OK or import.get_value("remap", "valid", true) != false:
			fail("%s, a broken file, is not marked invalid in its .import" % path)
		if not refused.has(path):
			fail("the editor did not refuse %s with a line of the library's" % path)
	for path in refused:
		if not BROKEN.has(path.get_file()):
			fail("%s, a good file, was refused: %s" % [path, refused[path]])


# ------------------------------------------------------------------- parts

func names_unlocked(kept: PackedStringArray) -> PackedStringArray:
	var names := PackedStringArray()
	for name in bench.property_names():
		if not kept.has(name):
			names.append(name)
	return names


func _bake(stream: Resource, wanted: String) -> void:
	var global := ProjectSettings.globalize_path(wanted)
	await _press(stream, "Bake to WAV")
	await _settle()
	var status := _status(stream)
	if not FileAccess.file_exists(wanted):
		fail("Bake to WAV wrote no %s (the status says \"%s\")" % [wanted, status])
		return
	if not status.contains(wanted):
		fail("the status after Bake to WAV does not say where it went: \"%s\"" % status)
	var wav := AudioStreamWAV.load_from_file(global)
	var length: float = stream.get_length()
	var slack := 2.0 / AudioServer.get_mix_rate()
	# A lowest frequency may end the note, and its WAV, before its length.
	var cut: bool = stream.lowest_frequency > 0.0
	if wav == null or wav.get_length() > length + slack or (not cut and wav.get_length() < length - slack):
		fail("%s is %s s long, not the note's %s s" % [wanted, wav.get_length() if wav else "no WAV", length])
	if not await _until(func(): return ResourceLoader.exists(wanted), 20.0):
		fail("the file system was not rescanned: %s is not imported" % wanted)


# Edits STREAM in the inspector; the bench's panel there, which must come
# before every property.
func _edit_stream(stream: Resource) -> Control:
	EditorInterface.edit_resource(stream)
	await _settle()
	var panel := _panel(stream)
	if panel == null:
		fail("the inspector of %s shows no bench" % stream.resource_path)
		return null
	for property in _all(EditorInterface.get_inspector(), "EditorProperty"):
		if property.is_visible_in_tree() and property.global_position.y < panel.global_position.y:
			fail("the inspector shows %s above the bench" % property.get_edited_property())
			break
	return panel


func _panel(stream: Resource) -> Control:
	for panel in _all(EditorInterface.get_inspector(), "VBoxContainer"):
		if panel.name == "OscBenchPanel" and panel.stream == stream and panel.is_inside_tree():
			return panel
	return null


# Presses the button TEXT of STREAM's bench, found afresh (the inspector
# may rebuild it after each change).
func _press(stream: Resource, text: String) -> void:
	var panel := _panel(stream)
	var button: Button = null
	if panel != null:
		for candidate in _all(panel, "Button"):
			if candidate.text == text:
				button = candidate
	if button == null:
		fail("the bench has no button %s" % text)
		return
	button.pressed.emit()
	played = bench.is_playing()
	await get_tree().process_frame


func _lock(stream: Resource, group: String, on: bool) -> void:
	var panel := _panel(stream)
	for box in _all(panel, "CheckBox") if panel != null else []:
		if box.text == group:
			box.button_pressed = on
			return
	fail("the bench has no lock %s" % group)


func _label(stream: Resource, name: String) -> Label:
	var panel := _panel(stream)
	return panel.find_child(name, true, false) as Label if panel != null else null


func _status(stream: Resource) -> String:
	var label := _label(stream, "Status")
	if label == null:
		fail("the bench has no status line")
		return ""
	if label.text != bench.status:
		fail("the status line shows \"%s\", the bench says \"%s\"" % [label.text, bench.status])
	return label.text


# Whether the last press left the bench's player playing STREAM (asked
# as the press returned: a blip may be over by the next frame).
func _check_playing(stream: Resource, what: String) -> void:
	if bench.player.stream != stream or not played:
		fail("%s did not play the edited stream" % what)


func _undo(stream: Resource) -> void:
	var undo_redo := get_undo_redo()
	undo_redo.get_history_undo_redo(undo_redo.get_object_history_id(stream)).undo()


func _redo(stream: Resource) -> void:
	var undo_redo := get_undo_redo()
	undo_redo.get_history_undo_redo(undo_redo.get_object_history_id(stream)).redo()


func _settings(stream: Resource) -> Dictionary:
	var values := {}
	if stream == null:
		fail("no stream to read the settings of")
		return values
	for name in bench.property_names():
		values[name] = stream.get(name)
	return values


func _changed(before: Dictionary, after: Dictionary) -> PackedStringArray:
	var names := PackedStringArray()
	for name in before:
		if before[name] != after[name]:
			names.append(name)
	return names


func _check_same(stream: Resource, wanted: Dictionary, what: String) -> void:
	var differ := _changed(wanted, _settings(stream))
	if not differ.is_empty():
		fail("%s: %s differ" % [what, differ])


func _check_close(stream: Resource, wanted: Dictionary, what: String) -> void:
	var got := _settings(stream)
	var differ := PackedStringArray()
	for name in wanted:
		var a: Variant = wanted[name]
		var b: Variant = got[name]
		if typeof(a) == TYPE_FLOAT and typeof(b) == TYPE_FLOAT:
			if absf(a - b) > 1e-6 * maxf(1.0, absf(a)):
				differ.append("%s %s, not %s" % [name, b, a])
		elif a != b:
			differ.append("%s %s, not %s" % [name, b, a])
	if not differ.is_empty():
		fail("%s: %s" % [what, ", ".join(differ)])


# The error lines the engine reports while DO runs, as "FILE | TEXT"
# ("engine | TEXT" for the engine's own).
func _errors_of(do: Callable) -> PackedStringArray:
	var logger := ProbeLogger.new()
	OS.add_logger(logger)
	await do.call()
	OS.remove_logger(logger)
	return logger.lines


class ProbeLogger extends Logger:
	var lines := PackedStringArray()
	var lock := Mutex.new()

	func _log_error(_function: String, file: String, _line: int, code: String, rationale: String,
			_editor_notify: bool, _error_type: int, _script_backtraces: Array[ScriptBacktrace]) -> void:
		lock.lock()
		lines.append("%s | %s" % [file if file.begins_with("src/") else "engine",
				rationale if not rationale.is_empty() else code])
		lock.unlock()


# Frames until CONDITION holds, for at most SECONDS; whether it held.
func _until(condition: Callable, seconds: float) -> bool:
	var end := Time.get_ticks_msec() + int(seconds * 1000.0)
	while not condition.call():
		if Time.get_ticks_msec() > end:
			return false
		await get_tree().process_frame
	return true


# A few frames, and until the file system is done scanning and importing.
func _settle() -> void:
	for i in 3:
		await get_tree().process_frame
	var file_system := EditorInterface.get_resource_filesystem()
	var waited := 0
	while file_system.is_scanning() and waited < 600:
		await get_tree().process_frame
		waited += 1
	for i in 3:
		await get_tree().process_frame


func _shoot(name: String) -> void:
	if shots.is_empty():
		return
	await RenderingServer.frame_post_draw
	var image := get_viewport().get_texture().get_image()
	var inspector := EditorInterface.get_inspector()
	var dock: Control = inspector.get_parent_control()
	var area := Rect2i(dock.get_global_rect()) if dock != null else Rect2i(Vector2i.ZERO, image.get_size())
	image = image.get_region(area.intersection(Rect2i(Vector2i.ZERO, image.get_size())))
	image.save_png(shots.path_join(name + ".png"))


func _find_bench() -> Node:
	for node in _all(get_tree().root, "Node"):
		if node.name == "OscBench" and node.has_method("generate"):
			return node
	return null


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
