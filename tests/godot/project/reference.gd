extends SceneTree
# Many parameter sets against an independent float model: the runner writes
# res://reference.json (reference_cases.py run through osc_reference.py) and
# every block the engine returns must have exactly the model's bits.
# Arguments travel as the bits of doubles, so nothing is lost in text.

var h
var Osc = load("res://addons/osc/osc.gdns")


func _init():
	OS.exit_code = 1


func _initialize():
	h = preload("res://harness.gd").new()
	h.reserve_stdout([h.BANNER])
	var file = File.new()
	if not h.check(file.open("res://reference.json", File.READ) == OK,
			"res://reference.json opens (run with --reference-cases)"):
		h.finish(self)
		return
	var parsed = JSON.parse(file.get_as_text())
	file.close()
	if not h.check(parsed.error == OK, "reference.json parses: %s" % parsed.error_string):
		h.finish(self)
		return
	var cases = parsed.result["cases"]
	h.check(cases.size() > 0, "reference.json holds cases")
	var blocks = 0
	var frames = 0
	h.begin("%d reference cases" % cases.size())
	for case in cases:
		var osc = Osc.new()
		var k = 0
		for op in case["ops"]:
			match op["op"]:
				"frames":
					var block = osc.frames(h.double_from_halves(op["frequency"]),
							int(op["duration"]), h.double_from_halves(op["bend_factor"]))
					h.check_frames(block, op["expect"], "%s: block %d (frames %d)" % [
							case["name"], k, int(op["duration"])])
					k += 1
					blocks += 1
					frames += op["expect"].size()
				"set_sample_rate":
					h.check_nil(osc.set_sample_rate(h.double_from_halves(op["rate"])),
							"set_sample_rate")
				_:
					h.check_nil(osc.call(op["op"]), op["op"])
		osc.free()
	h.end()
	print("reference: %d cases, %d blocks, %d frames" % [cases.size(), blocks, frames])
	h.finish(self)
