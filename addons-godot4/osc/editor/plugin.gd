@tool
extends EditorPlugin
# The sound designer's bench: a section at the top of an AudioStreamOsc's
# inspector (bench_panel.gd, its actions in bench.gd) and the importer of
# .sfxr and .jsfxr files (sfxr_import.gd). Only the editor loads this
# script, and only while the plugin is enabled: a game never does.
#
# The scripts it uses are loaded only once the editor is known to have
# what they call (the library's AudioStreamOsc, Logger and
# ClassDB.class_call_static of Godot 4.5), so an older editor, or one
# without the library, gets one line saying why rather than parse errors.

var bench: Node
var _inspector: EditorInspectorPlugin
var _importer: EditorImportPlugin


func _enter_tree() -> void:
	if not ClassDB.class_exists("AudioStreamOsc"):
		push_error("Osc bench: the Osc library is not loaded (addons/osc/bin has none for this platform, or the project was not opened once since it was added), so the bench is off")
		return
	var version := Engine.get_version_info()
	if version.hex < 0x040500:
		push_error("Osc bench: needs Godot 4.5 or later (this is %s), so the bench is off; AudioStreamOsc itself works" % version.string)
		return
	bench = load("res://addons/osc/editor/bench.gd").new()
	bench.name = "OscBench"
	bench.undo_redo = get_undo_redo()
	add_child(bench)
	_inspector = load("res://addons/osc/editor/bench_inspector.gd").new()
	_inspector.bench = bench
	add_inspector_plugin(_inspector)
	_importer = load("res://addons/osc/editor/sfxr_import.gd").new()
	add_import_plugin(_importer)


func _exit_tree() -> void:
	if _importer != null:
		remove_import_plugin(_importer)
		_importer = null
	if _inspector != null:
		remove_inspector_plugin(_inspector)
		_inspector = null
	if bench != null:
		bench.stop()
		bench.queue_free()
		bench = null
