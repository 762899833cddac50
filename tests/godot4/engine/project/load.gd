extends "res://harness.gd"
# The engine loads the library the addon names for its platform and knows
# the class it registers: on Node, with typed and named methods.

const ARGUMENTS = {
	"sine": [],
	"square": [],
	"triangle": [],
	"sawtooth": [],
	"noise": [],
	"set_sample_rate": [["sample_rate", TYPE_FLOAT]],
	"frames": [["frequency", TYPE_FLOAT], ["duration", TYPE_INT], ["bend_factor", TYPE_FLOAT]],
	"set_shape": [["shape", TYPE_INT]],
	"get_shape": [],
	"get_sample_rate": [],
	"set_mode": [["mode", TYPE_INT]],
	"get_mode": [],
	"set_band_limited": [["band_limited", TYPE_BOOL]],
	"get_band_limited": [],
	"set_noise_color": [["noise_color", TYPE_INT]],
	"get_noise_color": [],
}
const RETURNS = {"frames": TYPE_PACKED_VECTOR2_ARRAY, "get_shape": TYPE_INT, "get_sample_rate": TYPE_FLOAT,
		"get_mode": TYPE_INT, "get_band_limited": TYPE_BOOL, "get_noise_color": TYPE_INT}


func run():
	check_eq(GDExtensionManager.get_loaded_extensions(),
			PackedStringArray(["res://addons/osc/osc.gdextension"]), "the loaded extensions")
	# The library mapped into the process is the one of this engine's
	# architecture, as the engine itself chose it from osc.gdextension.
	var arch = Engine.get_architecture_name()
	var wanted = "addons/osc/bin/linux-%s/libosc.so" % arch
	var mapped = mapped_libraries("libosc.so")
	check(mapped.size() == 1 and mapped[0].ends_with(wanted),
			"the engine (%s) mapped %s, expected one library ending %s" % [arch, mapped, wanted])

	if not check(ClassDB.class_exists("Osc"), "the class Osc exists"):
		return
	check_eq(ClassDB.get_parent_class("Osc"), &"Node", "the base class")
	check(ClassDB.can_instantiate("Osc"), "Osc can be instantiated")
	check_eq(ClassDB.class_get_api_type("Osc"), ClassDB.API_EXTENSION, "the class's API")

	var names = []
	for m in ClassDB.class_get_method_list("Osc", true):
		names.append(m.name)
		var arguments = []
		for a in m.args:
			arguments.append([a.name, a.type])
		check_eq(arguments, ARGUMENTS.get(m.name), "the arguments of %s" % m.name)
		check_eq(m["return"].type, RETURNS.get(m.name, TYPE_NIL), "the return type of %s" % m.name)
		check_eq(m.default_args.size(), 0, "default arguments of %s" % m.name)
	check_eq(names, METHODS, "the methods, in registration order")
	check_eq(ClassDB.class_get_signal_list("Osc", true).size(), 0, "signals")
	var properties = []
	for p in ClassDB.class_get_property_list("Osc", true):
		if not p.usage & PROPERTY_USAGE_CATEGORY:
			properties.append(p.name)
	check_eq(properties, ["shape", "sample_rate", "mode", "band_limited", "noise_color"],
			"the properties (properties.gd looks closer)")

	var node = ClassDB.instantiate("Osc")
	check_eq(node.get_class(), "Osc", "an instance's class")
	check(node is Node, "an instance is a Node")
	for m in METHODS:
		check(node.has_method(m), "an instance has the method %s" % m)
	check_frames(node.frames(440.0, 4, 0.5),
			bits_of([0.0, 0.11493715, 0.2283509, 0.33873793]), "frames(440.0, 4, 0.5)")
	node.free()


# The paths of the mapped files whose name is `file_name`, from the
# process's own memory map.
func mapped_libraries(file_name):
	var found = []
	var maps = FileAccess.open("/proc/self/maps", FileAccess.READ)
	if maps == null:
		fail("/proc/self/maps cannot be read")
		return found
	while true:
		var line = maps.get_line()
		if line == "" and maps.eof_reached():
			break
		var at = line.find("/")
		if at >= 0 and line.ends_with("/" + file_name):
			var path = line.substr(at)
			if not found.has(path):
				found.append(path)
	return found
