@tool
extends EditorInspectorPlugin
# Puts the bench at the top of the inspector of every AudioStreamOsc: a
# .tres of the project, or a scene's sub-resource (in the inspector of its
# AudioStreamPlayer, unfolded, or edited on its own).

const BenchPanel := preload("res://addons/osc/editor/bench_panel.gd")

var bench: Node


func _can_handle(object: Object) -> bool:
	return object != null and object.is_class("AudioStreamOsc")


func _parse_begin(object: Object) -> void:
	var panel := BenchPanel.new()
	panel.bench = bench
	panel.stream = object
	add_custom_control(panel)
