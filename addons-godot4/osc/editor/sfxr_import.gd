@tool
extends EditorImportPlugin
# Imports the original sfxr's .sfxr files (its binary format, versions 100
# to 102) and sfxr.me's JSON saved as .jsfxr as AudioStreamOsc resources:
# the sound plays live, as it was made, with no WAV. JSON files in general
# are left to the engine (a game's own .json is data, not sound); a
# sfxr.me download renamed to .jsfxr imports, and the bench's Paste code
# takes the text. A file the library refuses prints the library's one line
# saying why, and the import fails with nothing saved.


func _get_importer_name() -> String:
	return "osc.sfxr"


func _get_visible_name() -> String:
	return "AudioStreamOsc (sfxr)"


func _get_recognized_extensions() -> PackedStringArray:
	return PackedStringArray(["sfxr", "jsfxr"])


func _get_save_extension() -> String:
	return "res"


func _get_resource_type() -> String:
	return "AudioStreamOsc"


func _get_preset_count() -> int:
	return 1


func _get_preset_name(_preset_index: int) -> String:
	return "Default"


func _get_import_options(_path: String, _preset_index: int) -> Array[Dictionary]:
	return []


func _get_option_visibility(_path: String, _option_name: StringName, _options: Dictionary) -> bool:
	return true


func _get_priority() -> float:
	return 1.0


func _get_import_order() -> int:
	return 0


func _get_format_version() -> int:
	return 1


func _can_import_threaded() -> bool:
	return false


func _import(source_file: String, save_path: String, _options: Dictionary,
		_platform_variants: Array[String], _gen_files: Array[String]) -> Error:
	var stream: Variant = null
	var binary := source_file.get_extension().to_lower() == "sfxr"
	var reader := &"from_sfxr_data" if binary else &"from_sfxr"
	if not ClassDB.class_has_method(&"AudioStreamOsc", reader):
		push_error("Osc: cannot import %s: this build of the library has no AudioStreamOsc.%s" % [source_file, reader])
		return ERR_UNAVAILABLE
	if binary:
		var bytes := FileAccess.get_file_as_bytes(source_file)
		if bytes.is_empty() and FileAccess.get_open_error() != OK:
			push_error("Osc: cannot read %s: %s" % [source_file, error_string(FileAccess.get_open_error())])
			return FileAccess.get_open_error()
		stream = ClassDB.class_call_static(&"AudioStreamOsc", reader, bytes)
	else:
		var text := FileAccess.get_file_as_string(source_file)
		if text.is_empty() and FileAccess.get_open_error() != OK:
			push_error("Osc: cannot read %s: %s" % [source_file, error_string(FileAccess.get_open_error())])
			return FileAccess.get_open_error()
		stream = ClassDB.class_call_static(&"AudioStreamOsc", reader, text)
	if not stream is Resource:
		return ERR_PARSE_ERROR
	return ResourceSaver.save(stream, "%s.%s" % [save_path, _get_save_extension()])
