extends Logger
# The error lines the engine reports while it is added (OS.add_logger), as
# their text: the bench shows why the library refused a code. The engine
# may report from any thread, hence the lock.

var lines := PackedStringArray()
var _lock := Mutex.new()


func _log_error(_function: String, _file: String, _line: int, code: String, rationale: String,
		_editor_notify: bool, _error_type: int, _script_backtraces: Array[ScriptBacktrace]) -> void:
	_lock.lock()
	lines.append(rationale if not rationale.is_empty() else code)
	_lock.unlock()


func first() -> String:
	_lock.lock()
	var line := lines[0] if not lines.is_empty() else ""
	_lock.unlock()
	return line
