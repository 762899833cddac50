tool
extends EditorPlugin
# Puts Osc in the editor's Create New Node dialog: a Node with the script
# osc.gdns, under its own icon. Only the editor runs this; a game needs no
# plugin, and the addon works the same with the plugin disabled (give a Node
# the script osc.gdns by hand, or load("res://addons/osc/osc.gdns").new()).

const TYPE_NAME = "Osc"
const BASE_TYPE = "Node"
const SCRIPT_PATH = "res://addons/osc/osc.gdns"
const ICON_PATH = "res://addons/osc/icon.svg"


func _enter_tree() -> void:
	add_custom_type(TYPE_NAME, BASE_TYPE, load(SCRIPT_PATH), load(ICON_PATH))


func _exit_tree() -> void:
	remove_custom_type(TYPE_NAME)
