extends "res://harness.gd"
# Many parameter sets against an independent float model: the runner writes
# res://reference.json (the Godot 3 tests' reference cases run through their
# float model, osc_reference.py) and every block the engine returns must
# have exactly the model's bits. Arguments travel as the bits of doubles,
# so nothing is lost in text.


func run():
	reserve_stdout([BANNER])
	var text = FileAccess.get_file_as_string("res://reference.json")
	if not check(text != "", "res://reference.json reads (run with --reference-cases)"):
		return
	var parsed = JSON.parse_string(text)
	if not check(parsed is Dictionary, "reference.json parses"):
		return
	var cases = parsed["cases"]
	check(cases.size() > 0, "reference.json holds cases")
	var blocks = 0
	var frames = 0
	begin("%d reference cases" % cases.size())
	for case in cases:
		var osc: Osc = Osc.new()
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
					osc.set_sample_rate(double_from_halves(op["rate"]))
				_:
					osc.call(op["op"])
		osc.free()
	end()
	print("reference: %d cases, %d blocks, %d frames" % [cases.size(), blocks, frames])
