extends "res://harness.gd"
# Many parameter sets against an independent float model: the runner writes
# res://reference.json (reference_cases.py run through osc_reference.py) and
# every block the engine returns must have exactly the model's bits.
# Arguments travel as the bits of doubles, so nothing is lost in text.

var Osc = load("res://addons/osc/osc.gdns")


func run():
	reserve_stdout([BANNER])
	var file = File.new()
	if not check(file.open("res://reference.json", File.READ) == OK,
			"res://reference.json opens (run with --reference-cases)"):
		return
	var parsed = JSON.parse(file.get_as_text())
	file.close()
	if not check(parsed.error == OK, "reference.json parses: %s" % parsed.error_string):
		return
	var cases = parsed.result["cases"]
	check(cases.size() > 0, "reference.json holds cases")
	var blocks = 0
	var frames = 0
	begin("%d reference cases" % cases.size())
	for case in cases:
		var osc = Osc.new()
		var k = 0
		for op in case["ops"]:
			match op["op"]:
				"frames":
					var block = osc.frames(double_from_halves(op["frequency"]),
							int(op["duration"]), double_from_halves(op["bend_factor"]))
					check_frames(block, op["expect"], "%s: block %d (frames %d)" % [
							case["name"], k, int(op["duration"])])
					k += 1
					blocks += 1
					frames += op["expect"].size()
				"set_sample_rate":
					check_nil(osc.set_sample_rate(double_from_halves(op["rate"])),
							"set_sample_rate")
				_:
					check_nil(osc.call(op["op"]), op["op"])
		osc.free()
	end()
	print("reference: %d cases, %d blocks, %d frames" % [cases.size(), blocks, frames])
