tool
extends EditorPlugin
# Checks, inside a headless editor (godot3-server -e --quit), what the Osc
# plugin gives a user, the way a user meets it: the scene dock's Create New
# Node dialog lists "Osc" under Node with the addon's icon, creating one
# makes a Node carrying osc.gdns, and once the plugin is disabled the dialog
# no longer lists it.
#
# Enabled beside the Osc plugin in the test project's project.godot; the
# checks run deferred, once every enabled plugin has entered the tree.
# Prints "editor test: passed" and leaves the exit status 0 only if every
# check passed.

const PLUGIN = "osc"
const TYPE_NAME = "Osc"
const SCRIPT_PATH = "res://addons/osc/osc.gdns"
const ICON_PATH = "res://addons/osc/icon.svg"
# SceneTreeDock's first tool, "Add Child Node" (TOOL_NEW).
const TOOL_NEW = 0

var failures := []


func _enter_tree() -> void:
	OS.exit_code = 1
	call_deferred("_run")


func _run() -> void:
	var interface := get_editor_interface()
	_check(interface.is_plugin_enabled(PLUGIN), "the plugin %s is enabled" % PLUGIN)

	var dock := _find_class(interface.get_base_control(), "SceneTreeDock")
	var dialog: Node = null
	if dock != null:
		for child in dock.get_children():
			if child.get_class() == "CreateDialog":
				dialog = child
				break
	_check(dialog != null, "the scene dock has its Create New Node dialog")
	if dialog == null:
		_finish()
		return

	var item = _listed(dock, dialog)
	_check(item != null, "Create New Node lists %s" % TYPE_NAME)
	if item != null:
		var parent = item.get_parent()
		_check(parent != null and parent.get_text(0) == "Node",
			"%s is listed under Node, not %s" % [TYPE_NAME, parent.get_text(0) if parent else "nothing"])
		_check(item.get_metadata(0) == "Node", "%s is based on Node, not %s" % [TYPE_NAME, item.get_metadata(0)])
		var icon = item.get_icon(0)
		_check(icon != null and icon.resource_path == ICON_PATH,
			"%s shows the icon %s, not %s" % [TYPE_NAME, ICON_PATH, icon.resource_path if icon else "none"])
		if icon != null:
			_check(icon.get_size() == Vector2(16, 16), "the icon is 16x16, not %s" % icon.get_size())

		# Create one, as a user would: select it and confirm. With no scene
		# open, the new node becomes the edited scene's root.
		item.select(0)
		dialog._confirmed()
		var created = interface.get_edited_scene_root()
		_check(created != null, "confirming %s made a node" % TYPE_NAME)
		if created != null:
			_check(created.get_class() == "Node", "the new node is a Node, not a %s" % created.get_class())
			var script = created.get_script()
			_check(script != null and script.resource_path == SCRIPT_PATH,
				"the new node carries %s, not %s" % [SCRIPT_PATH, script.resource_path if script else "no script"])

	# Disabling the plugin takes the type away again.
	interface.set_plugin_enabled(PLUGIN, false)
	_check(not interface.is_plugin_enabled(PLUGIN), "the plugin %s is disabled" % PLUGIN)
	_check(_listed(dock, dialog) == null, "Create New Node no longer lists %s once the plugin is disabled" % TYPE_NAME)
	_finish()


# Opens Create New Node and returns its entry for TYPE_NAME, or null.
func _listed(dock: Node, dialog: Node):
	dock._tool_selected(TOOL_NEW)
	var found = null
	for tree in _find_all(dialog, "Tree", []):
		found = _find_item(tree.get_root(), TYPE_NAME)
		if found != null:
			break
	dialog.hide()
	return found


func _find_item(item, text: String):
	while item != null:
		if item.get_text(0) == text:
			return item
		var below = _find_item(item.get_children(), text)
		if below != null:
			return below
		item = item.get_next()
	return null


func _find_class(node: Node, name: String) -> Node:
	if node.get_class() == name:
		return node
	for child in node.get_children():
		var found := _find_class(child, name)
		if found != null:
			return found
	return null


func _find_all(node: Node, name: String, found: Array) -> Array:
	if node.get_class() == name:
		found.append(node)
	for child in node.get_children():
		_find_all(child, name, found)
	return found


func _check(condition: bool, what: String) -> void:
	if not condition:
		failures.append(what)


func _finish() -> void:
	if failures.empty():
		print("editor test: passed")
		OS.exit_code = 0
	else:
		for failure in failures:
			printerr("editor test: FAILED: ", failure)
