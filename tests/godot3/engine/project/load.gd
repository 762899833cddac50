extends "res://harness.gd"
# The engine loads and binds the library and knows the class it registers.


func run():
	begin("load the script resource and the library")
	var script = load("res://addons/osc/osc.gdns")
	end()
	if not check(script != null, "res://addons/osc/osc.gdns loads"):
		return
	check_eq(script.get_class(), "NativeScript", "the resource's class")
	check_eq(script.get("class_name"), "Osc", "the script's class name")
	check(script.library is GDNativeLibrary, "the script names a GDNativeLibrary")
	check_loaded_library(script)
	check(script.can_instance(), "the class can be instanced")
	check(not script.is_tool(), "the class is not a tool class")
	check_eq(script.get_instance_base_type(), "Node", "the base class")

	var names = []
	for m in script.get_script_method_list():
		names.append(m.name)
	names.sort()
	var expected = METHODS.duplicate()
	expected.sort()
	check_eq(names, expected, "the registered methods")
	# The editor's hints: each argument's type. (3.2 shows every argument's
	# name as the class's name; the stand-in tests see the names we send.)
	var argument_types = {"_ready": [], "sine": [], "square": [], "triangle": [],
			"sawtooth": [], "set_sample_rate": [TYPE_REAL],
			"frames": [TYPE_REAL, TYPE_INT, TYPE_REAL]}
	for m in script.get_script_method_list():
		var types = []
		for argument in m.args:
			types.append(argument.type)
		check_eq(types, argument_types.get(m.name), "the argument types of %s" % m.name)
	check_eq(script.get_script_property_list().size(), 0, "registered properties")
	check_eq(script.get_script_signal_list().size(), 0, "registered signals")

	begin("make an instance and call frames")
	var node = script.new()
	var block = node.frames(440.0, 4, 0.5)
	end()
	check_eq(node.get_class(), "Node", "an instance's class")
	check(node.get_script() == script, "an instance carries the script")
	for m in METHODS:
		check(node.has_method(m), "an instance has the method %s" % m)
	check(not node.has_method("noise"), "an instance has no method noise")
	check_frames(block, bits_of([0.0, 0.11493715, 0.2283509, 0.33873793]),
			"frames(440.0, 4, 0.5)")
	node.free()
