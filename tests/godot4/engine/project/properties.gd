extends "res://harness.gd"
# The settings of an Osc node are properties, as a Godot 4 node's are:
# `shape` (the enum Osc.Shape), `sample_rate` (Hz) and `mode` (the enum
# Osc.Mode, the step rule by default), `band_limited` (off) and
# `noise_color` (the enum Osc.NoiseColor, white), as the inspector sees them; the enum's constants; a scene saved to a .tscn and loaded
# again, and duplicate(), keeping both; the phase at 0 in every copy; a
# number that is no shape refused with one line, the shape as it was.

const SCENE = "user://osc_properties.tscn"
const SHAPES = {"SHAPE_SINE": 0, "SHAPE_SQUARE": 1, "SHAPE_TRIANGLE": 2, "SHAPE_SAWTOOTH": 3, "SHAPE_NOISE": 4}
const SELECTORS = ["sine", "square", "triangle", "sawtooth", "noise"]
# The inspector's view of the two, as get_property_list() gives it.
const INSPECTED = {
	"shape": {"type": TYPE_INT, "hint": PROPERTY_HINT_ENUM,
			"hint_string": "Sine,Square,Triangle,Sawtooth,Noise",
			"usage": PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM,
			"class_name": &"Osc.Shape"},
	"sample_rate": {"type": TYPE_FLOAT, "hint": PROPERTY_HINT_RANGE,
			"hint_string": "1,192000,1,or_greater,suffix:Hz", "usage": PROPERTY_USAGE_DEFAULT,
			"class_name": &""},
	"mode": {"type": TYPE_INT, "hint": PROPERTY_HINT_ENUM,
			"hint_string": "Step (the 1.x sound),Cycle (plain shapes)",
			"usage": PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM,
			"class_name": &"Osc.Mode"},
	"noise_color": {"type": TYPE_INT, "hint": PROPERTY_HINT_ENUM,
			"hint_string": "White,Pink (-3 dB/octave),Brown (-6 dB/octave)",
			"usage": PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM,
			"class_name": &"Osc.NoiseColor"},
}
const COLOR_REFUSAL = "cannot set the noise colour to %d: an Osc.NoiseColor is NOISE_COLOR_WHITE (0), NOISE_COLOR_PINK (1) or NOISE_COLOR_BROWN (2); the noise colour stays as it was"
const MODE_REFUSAL = "cannot set the mode to %d: an Osc.Mode is MODE_STEP (0) or MODE_CYCLE (1); the mode stays as it was"
const REFUSAL = "cannot set the shape to %d: an Osc.Shape is SHAPE_SINE (0), SHAPE_SQUARE (1), SHAPE_TRIANGLE (2), SHAPE_SAWTOOTH (3) or SHAPE_NOISE (4); the shape stays as it was"


func run():
	reserve_stdout([BANNER])
	inspected()
	constants()
	accessors()
	await saved_in_a_scene()
	duplicated()
	refused_shapes()
	await the_mode()
	band_limited()
	noise_color()


# A node set to `shape` (a number) and `rate` through the old methods.
func fresh(shape, rate):
	var osc = Osc.new()
	osc.call(SELECTORS[shape])
	osc.set_sample_rate(rate)
	return osc


func inspected():
	var osc = Osc.new()
	var seen = {}
	for p in osc.get_property_list():
		if INSPECTED.has(p.name):
			seen[p.name] = {"type": p.type, "hint": p.hint, "hint_string": p.hint_string,
					"usage": p.usage, "class_name": p.class_name}
	for name in INSPECTED:
		check_eq(seen.get(name), INSPECTED[name], "the inspector's entry of %s" % name)
	osc.free()
	# The class's own properties, in their order.
	var names = []
	for p in ClassDB.class_get_property_list("Osc", true):
		names.append(p.name)
	check_eq(names, ["shape", "sample_rate", "mode", "band_limited", "noise_color"], "the class's own property list")
	check_eq(ClassDB.class_get_property_setter("Osc", "shape"), &"set_shape", "shape's setter")
	check_eq(ClassDB.class_get_property_getter("Osc", "shape"), &"get_shape", "shape's getter")
	check_eq(ClassDB.class_get_property_setter("Osc", "sample_rate"), &"set_sample_rate",
			"sample_rate's setter")
	check_eq(ClassDB.class_get_property_getter("Osc", "sample_rate"), &"get_sample_rate",
			"sample_rate's getter")
	check_eq(ClassDB.class_get_property_default_value("Osc", "shape"), 0, "shape's default")
	check_eq(ClassDB.class_get_property_default_value("Osc", "sample_rate"), 48000.0,
			"sample_rate's default")


func constants():
	check_eq([Osc.SHAPE_SINE, Osc.SHAPE_SQUARE, Osc.SHAPE_TRIANGLE, Osc.SHAPE_SAWTOOTH, Osc.SHAPE_NOISE],
			[0, 1, 2, 3, 4], "Osc.SHAPE_*")
	check_eq(ClassDB.class_get_enum_list("Osc", true), PackedStringArray(["Shape", "Mode", "NoiseColor"]),
			"the class's enums")
	check_eq(ClassDB.class_get_enum_constants("Osc", "NoiseColor", true),
			PackedStringArray(["NOISE_COLOR_WHITE", "NOISE_COLOR_PINK", "NOISE_COLOR_BROWN"]),
			"the constants of NoiseColor, in order")
	check_eq([Osc.NOISE_COLOR_WHITE, Osc.NOISE_COLOR_PINK, Osc.NOISE_COLOR_BROWN], [0, 1, 2], "Osc.NOISE_COLOR_*")
	check_eq(ClassDB.class_get_enum_constants("Osc", "Shape", true), PackedStringArray(SHAPES.keys()),
			"the constants of Shape, in order")
	check(not ClassDB.is_class_enum_bitfield("Osc", "Shape", true), "Shape is no bitfield")
	for name in SHAPES:
		check_eq(ClassDB.class_get_integer_constant("Osc", name), SHAPES[name], name)
		check_eq(ClassDB.class_get_integer_constant_enum("Osc", name, true), &"Shape",
				"the enum of " + name)
	# A typed script takes the enum as a type.
	var shape: Osc.Shape = Osc.SHAPE_TRIANGLE
	var typed := Osc.new()
	typed.shape = shape
	check_eq(typed.get_shape(), Osc.SHAPE_TRIANGLE, "a typed Osc.Shape set")
	typed.free()


# The getters follow the old methods, and the setters do what they do.
func accessors():
	var untyped = Osc.new()
	var typed := Osc.new()
	check_eq(untyped.shape, Osc.SHAPE_SINE, "a new node's shape")
	check_eq(typed.sample_rate, 48000.0, "a new node's sample rate")
	for shape in range(SELECTORS.size()):
		for osc in [untyped, typed]:
			osc.call(SELECTORS[shape])
			check_eq(osc.get_shape(), shape, "get_shape() after %s()" % SELECTORS[shape])
			check_eq(osc.get("shape"), shape, "shape after %s()" % SELECTORS[shape])
	typed.shape = Osc.SHAPE_SQUARE
	untyped.set("shape", Osc.SHAPE_SQUARE)
	check_eq([typed.get_shape(), untyped.get_shape()], [1, 1], "shape set as a property")
	typed.set_shape(Osc.SHAPE_SAWTOOTH)
	untyped.callv("set_shape", [Osc.SHAPE_SAWTOOTH])
	check_eq([typed.shape, untyped.shape], [3, 3], "set_shape()")
	# As set_sample_rate: any float, kept in single precision.
	for rate in [44100.0, 22050.5, 0.1, -8000.0, INF, 1e300]:
		typed.sample_rate = rate
		untyped.set_sample_rate(rate)
		var kept = from_bits(bits(rate))
		check_eq([typed.get_sample_rate(), untyped.sample_rate], [kept, kept], "the rate %s" % rate)
	typed.sample_rate = NAN
	check(is_nan(typed.get_sample_rate()), "a NaN rate reads back as NaN")
	# A node set through the properties plays as one set through the methods.
	typed.shape = Osc.SHAPE_TRIANGLE
	typed.sample_rate = 8000.0
	var control = fresh(2, 8000.0)
	check_same_blocks(typed.frames(440.0, 64, 0.5), control.frames(440.0, 64, 0.5),
			"a node set through its properties")
	for osc in [untyped, typed, control]:
		osc.free()


# Each node's lines in a saved scene, after its [node ...] heading.
func node_lines(text):
	var found = {}
	var current = ""
	for line in text.split("\n"):
		if line.begins_with("["):
			current = ""
			var m = RegEx.create_from_string("^\\[node name=\"(\\w+)\"").search(line)
			if m != null:
				current = m.get_string(1)
				found[current] = []
		elif current != "" and line != "":
			found[current].append(line)
	return found


# An enum property of `node` refused the first number past its values
# (`past`) set as a property and -1 through its setter, each with the
# `refusal` line, and kept as it was; a duplicate of the node has it too.
func refused_and_copied(node: Node, property: String, refusal: String, past: int):
	var was = node.get(property)
	begin("%s numbers that are none" % property, [native(TAG + refusal % past, "call: set_" + property),
			native(TAG + refusal % -1, "call: set_" + property)])
	node.set(property, past)
	node.call("set_" + property, -1)
	end()
	check_eq(node.get(property), was, "the %s stays" % property)
	var copy = node.duplicate()
	check_eq(copy.get(property), was, "a duplicate's " + property)
	copy.free()


# The nodes, by name, children of a scene saved to SCENE and freed with it:
# each node's lines in the file (node_lines) and the scene loaded again,
# instantiated (the caller's to free).
func in_a_scene_and_back(nodes: Dictionary) -> Array:
	var top = Node.new()
	for name in nodes:
		nodes[name].name = name
		top.add_child(nodes[name])
		nodes[name].owner = top
	var scene = PackedScene.new()
	scene.pack(top)
	ResourceSaver.save(scene, SCENE)
	var lines = node_lines(FileAccess.get_file_as_string(SCENE))
	top.free()
	return [lines, ResourceLoader.load(SCENE, "", ResourceLoader.CACHE_MODE_IGNORE).instantiate()]


func saved_in_a_scene():
	# name: shape, rate, and the lines the scene must hold for it (the
	# defaults, sine and 48000, are not written).
	var rows = [
		["Set", 2, 22050.0, ["shape = 2", "sample_rate = 22050.0"]],
		["Plain", 0, 48000.0, []],
		["RateOnly", 0, 44100.0, ["sample_rate = 44100.0"]],
		["ShapeOnly", 3, 48000.0, ["shape = 3"]],
	]
	var top = Node.new()
	top.name = "Player"
	for row in rows:
		var osc = fresh(row[1], row[2])
		osc.name = row[0]
		# A played node: the phase is the voice's, not saved.
		osc.frames(440.0, 1000, 0.5)
		top.add_child(osc)
		osc.owner = top
	var scene = PackedScene.new()
	check_eq(scene.pack(top), OK, "the scene packs")
	check_eq(ResourceSaver.save(scene, SCENE), OK, "the scene saves to " + SCENE)
	top.free()

	var text = FileAccess.get_file_as_string(SCENE)
	var lines = node_lines(text)
	for row in rows:
		check_eq(lines.get(row[0]), row[3], "the scene's lines of %s in:\n%s" % [row[0], text])
	var loaded = ResourceLoader.load(SCENE, "", ResourceLoader.CACHE_MODE_IGNORE)
	if not check(loaded is PackedScene, "the scene loads"):
		return
	var instance = loaded.instantiate()
	begin("the loaded scene enters the tree", [], [BANNER, BANNER, BANNER, BANNER])
	root.add_child(instance)
	end()
	for row in rows:
		var osc = instance.get_node(row[0])
		check_eq([osc.get_class(), osc.shape, osc.sample_rate], ["Osc", row[1], row[2]],
				"the loaded %s's class and settings" % row[0])
		var control = fresh(row[1], row[2])
		check_same_blocks(osc.frames(440.0, 64, 0.5), control.frames(440.0, 64, 0.5),
				"the loaded %s plays from phase 0" % row[0])
		control.free()
	instance.free()
	DirAccess.remove_absolute(ProjectSettings.globalize_path(SCENE))


func duplicated():
	var original = fresh(1, 11025.0)
	original.frames(440.0, 777, 0.5)
	var follower = fresh(1, 11025.0)
	follower.frames(440.0, 777, 0.5)
	var copy = original.duplicate()
	check_eq([copy.get_class(), copy.shape, copy.sample_rate], ["Osc", 1, 11025.0],
			"a duplicate's class and settings")
	var control = fresh(1, 11025.0)
	check_same_blocks(copy.frames(440.0, 64, 0.5), control.frames(440.0, 64, 0.5),
			"a duplicate plays from phase 0")
	check_same_blocks(original.frames(440.0, 64, 0.5), follower.frames(440.0, 64, 0.5),
			"the original plays on where it was")
	# A node in a tree, duplicated with its parent.
	var parent = Node.new()
	var child = fresh(3, 96000.0)
	child.name = "Voice"
	child.frames(440.0, 5, 0.5)
	parent.add_child(child)
	var parent_copy = parent.duplicate()
	var child_copy = parent_copy.get_node("Voice")
	check_eq([child_copy.shape, child_copy.sample_rate], [3, 96000.0],
			"a child duplicated with its parent")
	var child_control = fresh(3, 96000.0)
	check_same_blocks(child_copy.frames(440.0, 16, 0.5), child_control.frames(440.0, 16, 0.5),
			"a child duplicated with its parent plays from phase 0")
	for node in [original, follower, copy, control, parent, parent_copy, child_control]:
		node.free()


# One way of setting a shape number; each must be refused alike.
func set_by(osc, how, value):
	match how:
		"set_shape":
			osc.set_shape(value)
		"property":
			osc.shape = value
		"set":
			osc.set("shape", value)
		"callv":
			osc.callv("set_shape", [value])
		"typed":
			var typed: Osc = osc
			typed.shape = value as Osc.Shape
		"typed set_shape":
			var typed: Osc = osc
			typed.set_shape(value)


func refused_shapes():
	var values = [5, 7, -1, 9223372036854775807, -9223372036854775808]
	var ways = ["set_shape", "property", "set", "callv", "typed", "typed set_shape"]
	for way in ways:
		for value in values:
			var osc = fresh(3, 8.0)
			osc.frames(3.0, 3, 0.5)
			var control = fresh(3, 8.0)
			control.frames(3.0, 3, 0.5)
			var what = "%s %d" % [way, value]
			begin(what, [native(TAG + REFUSAL % value, "call: set_shape")])
			set_by(osc, way, value)
			end()
			check_eq(osc.shape, Osc.SHAPE_SAWTOOTH, what + ": the shape afterwards")
			check_same_blocks(osc.frames(3.0, 4, 0.5), control.frames(3.0, 4, 0.5),
					what + ": the oscillator afterwards")
			osc.free()
			control.free()
	# The same node takes a shape again afterwards.
	var osc = fresh(3, 8.0)
	begin("refused, then set", [native(TAG + REFUSAL % 5, "call: set_shape")])
	osc.shape = 5
	osc.shape = Osc.SHAPE_SQUARE
	end()
	check_eq(osc.shape, Osc.SHAPE_SQUARE, "a shape set after a refusal")
	osc.free()


# The mode: the step rule unless set, so a script's frames are those of
# every earlier release; the cycle mode when set, saved in a scene (the
# default not written), copied by duplicate(), read back; a number that is
# no mode refused with one line. A node in the cycle mode plays as a
# stream in the cycle mode does (stream.gd compares them block by block).
func the_mode():
	check_eq(ClassDB.class_get_property_default_value("Osc", "mode"), Osc.MODE_STEP, "mode's default")
	check_eq([Osc.MODE_STEP, Osc.MODE_CYCLE], [0, 1], "Osc.MODE_*")
	check_eq(ClassDB.class_get_enum_constants("Osc", "Mode", true), PackedStringArray(["MODE_STEP", "MODE_CYCLE"]),
			"the constants of Mode, in order")
	var osc := Osc.new()
	check_eq(osc.mode, Osc.MODE_STEP, "a new node's mode")
	check_frames(osc.frames(440.0, 4, 0.5), bits_of([0.0, 0.11493715, 0.2283509, 0.33873793]),
			"a new node plays the step rule")
	osc.mode = Osc.MODE_CYCLE
	check_eq(osc.get_mode(), Osc.MODE_CYCLE, "the mode set")
	var cycle: PackedVector2Array = osc.frames(440.0, 48000, 0.5)
	var low := 1.0
	var high := -1.0
	var sum := 0.0
	for f in cycle:
		low = min(low, f.x)
		high = max(high, f.x)
		sum += f.x
	check(low <= -0.999 and high >= 0.999 and abs(sum / cycle.size()) < 0.001,
			"the cycle mode's sine is centred, -1 to 1: min %f, max %f, mean %f" % [low, high, sum / cycle.size()])
	refused_and_copied(osc, "mode", MODE_REFUSAL, 2)
	var saved = in_a_scene_and_back({"Plain": Osc.new(), "Cycle": osc})
	var lines = saved[0]
	var loaded = saved[1]
	check_eq([lines.get("Plain"), lines.get("Cycle")], [[], ["mode = 1"]], "the scene's lines of the mode")
	check_eq([loaded.get_node("Plain").mode, loaded.get_node("Cycle").mode], [0, 1], "the loaded modes")
	loaded.free()
	DirAccess.remove_absolute(ProjectSettings.globalize_path(SCENE))


# band_limited: off by default (a scene's node stores it only when on),
# a checkbox; on, the cycle mode's high square is another, band-limited,
# wave; kept by a saved scene and by duplicate().
func band_limited():
	check_eq(ClassDB.class_get_property_default_value("Osc", "band_limited"), false, "band_limited's default")
	for p in ClassDB.class_get_property_list("Osc", true):
		if p.name == "band_limited":
			check_eq([p.type, p.hint, p.hint_string], [TYPE_BOOL, PROPERTY_HINT_NONE, ""],
					"band_limited a checkbox in the inspector")
	var naive := Osc.new()
	naive.mode = Osc.MODE_CYCLE
	naive.square()
	var limited := Osc.new()
	limited.mode = Osc.MODE_CYCLE
	limited.square()
	check_eq(limited.band_limited, false, "a new node's band_limited")
	limited.band_limited = true
	check_eq(limited.get_band_limited(), true, "band_limited set")
	var plain: PackedVector2Array = naive.frames(3520.0, 480, 0.5)
	var smooth: PackedVector2Array = limited.frames(3520.0, 480, 0.5)
	var levels := {}
	for f in plain:
		levels[f.x] = true
	check_eq(levels.keys().size(), 2, "the naive square's frames are -1 and 1")
	var peak := 0.0
	var between := 0
	for f in smooth:
		peak = max(peak, abs(f.x))
		if abs(f.x) < 0.9:
			between += 1
	check(between > 50 and peak < 1.3, "the band-limited square's edges are smoothed: %d frames between, peak %f"
			% [between, peak])
	var copy = limited.duplicate()
	check_eq(copy.band_limited, true, "a duplicate's band_limited")
	copy.free()
	var saved = in_a_scene_and_back({"Naive": naive, "Limited": limited})
	var lines = saved[0]
	var loaded = saved[1]
	check(not lines.get("Naive").has("band_limited = false"), "a naive node stores no band_limited")
	check(lines.get("Limited").has("band_limited = true"), "a band-limited node stores it")
	check_eq([loaded.get_node("Naive").band_limited, loaded.get_node("Limited").band_limited], [false, true],
			"the loaded band_limited")
	loaded.free()
	DirAccess.remove_absolute(ProjectSettings.globalize_path(SCENE))


# noise_color: white by default (a scene's node stores it only when set),
# the noise a stream of the same colour plays; a number that is no colour
# refused with one line, the colour as it was; kept by a saved scene and
# by duplicate().
func noise_color():
	check_eq(ClassDB.class_get_property_default_value("Osc", "noise_color"), Osc.NOISE_COLOR_WHITE,
			"noise_color's default")
	var white := Osc.new()
	white.mode = Osc.MODE_CYCLE
	white.noise()
	var brown := Osc.new()
	brown.mode = Osc.MODE_CYCLE
	brown.noise()
	check_eq(brown.noise_color, Osc.NOISE_COLOR_WHITE, "a new node's noise_color")
	brown.noise_color = Osc.NOISE_COLOR_BROWN
	check_eq(brown.get_noise_color(), Osc.NOISE_COLOR_BROWN, "noise_color set")
	# Brown noise drawn every frame walks in small steps; white jumps.
	var walked := 0.0
	var jumped := 0.0
	var a: PackedVector2Array = brown.frames(24000.0, 4800, 0.5)
	var b: PackedVector2Array = white.frames(24000.0, 4800, 0.5)
	for i in range(1, 4800):
		walked = max(walked, abs(a[i].x - a[i - 1].x))
		jumped = max(jumped, abs(b[i].x - b[i - 1].x))
	check(walked < 0.05 and jumped > 1.0, "brown walks, white jumps: steps %f and %f" % [walked, jumped])
	refused_and_copied(brown, "noise_color", COLOR_REFUSAL, 3)
	var saved = in_a_scene_and_back({"White": white, "Brown": brown})
	var lines = saved[0]
	var loaded = saved[1]
	check(not lines.get("White").has("noise_color = 0"), "a white node stores no noise_color")
	check(lines.get("Brown").has("noise_color = 2"), "a brown node stores it")
	check_eq([loaded.get_node("White").noise_color, loaded.get_node("Brown").noise_color], [0, 2],
			"the loaded noise_color")
	loaded.free()
	DirAccess.remove_absolute(ProjectSettings.globalize_path(SCENE))
