extends "res://harness.gd"
# AudioStreamOsc's sounds out to sfxr and back in, as an editor plugin calls
# them: to_sfxr's share code read back by from_sfxr plays the same settings
# (and carries them whole); a step-mode stream's sfxr_not_carried says so;
# mutated and regenerated keep the properties locked, take their locks as a
# PackedStringArray, an untyped Array or none at all, and refuse a name
# that is no property or kind with one line; from_sfxr_data reads a .sfxr
# file's bytes written here, and refuses broken ones with one line each.


func run():
	codes_back()
	not_carried()
	locks()
	refusals()
	files()


# The settings that differ, a number by more than a part in 10^5 (a share
# code holds its values in 32 bits).
func differences(a: Dictionary, b: Dictionary) -> Array:
	var out := []
	for name in a:
		var x = a[name]
		var y = b[name]
		if typeof(x) == TYPE_FLOAT and typeof(y) == TYPE_FLOAT:
			if absf(x - y) > 1e-5 * maxf(absf(x), absf(y)) + 1e-9:
				out.append("%s: %s against %s" % [name, x, y])
		elif x != y:
			out.append("%s: %s against %s" % [name, x, y])
	return out


func codes_back():
	begin("to_sfxr read back by from_sfxr")
	for kind in SOUND_KINDS:
		for seed in [3, -40]:
			var what := "%s of %d" % [kind, seed]
			var stream := AudioStreamOsc.generate(kind, seed)
			var code := stream.to_sfxr()
			check(code.length() > 100 and not code.begins_with("#"), "%s: a share code, %s" % [what, code])
			var back := AudioStreamOsc.from_sfxr(code)
			if not check(back is AudioStreamOsc, "%s: its code read back" % what):
				continue
			check_eq(differences(settings_of(back), settings_of(stream)), [], "%s: the same settings back" % what)
			check_eq(stream.sfxr_not_carried(), PackedStringArray(), "%s: carried whole" % what)
			check_eq(ClassDB.class_call_static(&"AudioStreamOsc", &"from_sfxr", code).to_sfxr(), back.to_sfxr(),
					"%s: the code read back through an untyped call" % what)
			check_eq(stream.call("to_sfxr"), code, "%s: to_sfxr through an untyped call" % what)
	end()


func not_carried():
	begin("a step-mode stream's sfxr_not_carried")
	var stream := AudioStreamOsc.generate("blip", 11)
	stream.mode = Osc.MODE_STEP
	check_eq(stream.sfxr_not_carried(),
			PackedStringArray(["mode: step is not in sfxr (the code plays the cycle mode)"]), "its one line")
	check_eq(stream.call("sfxr_not_carried"), stream.sfxr_not_carried(), "the same through an untyped call")
	var endless := AudioStreamOsc.new()
	var lines := endless.sfxr_not_carried()
	check(lines.size() == 2 and lines[0].begins_with("length: 0 s (endless)") and lines[1].begins_with("gain: 1,"),
			"a new stream's lines: %s" % lines)
	end()


func locks():
	begin("mutated and regenerated keep what is locked")
	var stream := AudioStreamOsc.generate("laser", 7)
	stream.mode = Osc.MODE_STEP
	var before := settings_of(stream)
	var moved := 0
	for seed in range(8):
		var m := stream.mutated(seed, PackedStringArray(["frequency", "attack"]))
		if not check(m is AudioStreamOsc, "mutated of %d" % seed):
			continue
		check_eq(m.get_reference_count(), 1, "mutated of %d: the script's reference alone" % seed)
		check_eq(m.frequency, stream.frequency, "mutated of %d: the frequency locked" % seed)
		check_eq(m.attack, stream.attack, "mutated of %d: the attack locked" % seed)
		check_eq(m.mode, Osc.MODE_STEP, "mutated of %d: the mode, which sfxr has not" % seed)
		moved += 1 if settings_of(m) != before else 0
		var r := stream.regenerated(SOUND_KINDS[seed], seed, PackedStringArray(["shape", "length"]))
		if check(r is AudioStreamOsc, "regenerated %s of %d" % [SOUND_KINDS[seed], seed]):
			check_eq(r.shape, stream.shape, "regenerated %s: the shape locked" % SOUND_KINDS[seed])
			check_eq(r.length, stream.length, "regenerated %s: the length locked" % SOUND_KINDS[seed])
	check_eq(moved, 8, "every seed's mutation moves the sound")
	check_eq(settings_of(stream), before, "the stream itself unchanged")
	# The locks left out, an Array of them, and an untyped call.
	check_eq(settings_of(stream.mutated(5)), settings_of(stream.mutated(5, PackedStringArray())),
			"mutated with its locks left out locks nothing")
	var untyped = stream.call("mutated", 5, ["frequency"])
	if check(untyped is AudioStreamOsc, "mutated through an untyped call with an Array"):
		check_eq(settings_of(untyped), settings_of(stream.mutated(5, PackedStringArray(["frequency"]))),
				"the Array's locks as a PackedStringArray's")
	check_eq(settings_of(stream.call("mutated", 5)), settings_of(stream.mutated(5)),
			"an untyped call with the locks left out")
	# With nothing locked, generate's sound.
	var fresh := AudioStreamOsc.generate("pickup", 1)
	for kind in SOUND_KINDS:
		var new_one := fresh.regenerated(kind, 99)
		check_eq(settings_of(new_one), settings_of(AudioStreamOsc.generate(kind, 99)),
				"regenerated %s with nothing locked is generate's" % kind)
	end()


func refusals():
	var kinds := "pickup, laser, explosion, powerup, hit, jump, blip and random"
	begin("a lock that is no property, a kind that is none", [
			native(TAG + "mutated: 'frequncy' in locked is no property of AudioStreamOsc", "report: stream.unknown_lock"),
			native(TAG + "mutated: 'Shape' in locked is no property of AudioStreamOsc", "report: stream.unknown_lock"),
			native(TAG + "regenerated: 'p_base_freq' in locked is no property of AudioStreamOsc",
					"report: stream.unknown_lock"),
			native(TAG + "regenerated: 'boom' is no kind of sound; the kinds are " + kinds,
					"report: stream.unknown_kind"),
	])
	var stream := AudioStreamOsc.generate("hit", 2)
	check(stream.mutated(1, PackedStringArray(["frequency", "frequncy"])) == null, "a misspelt lock gives null")
	check(stream.call("mutated", 1, ["Shape"]) == null, "a lock's name in another case, through an untyped call")
	check(stream.regenerated("hit", 1, PackedStringArray(["p_base_freq"])) == null, "an sfxr value's name is no lock")
	check(stream.regenerated("boom", 1) == null, "a kind that is none gives null")
	end()


# A .sfxr file of version 102: a square with every value set, as the
# original generator writes it (little-endian, its own order).
func square_file() -> PackedByteArray:
	var b := StreamPeerBuffer.new()
	b.put_32(102)
	b.put_32(0)  # wave_type: square
	for x in [0.5, 0.375, 0.0, -0.125, 0.0, 0.25, 0.125, 0.0, 0.0, 0.0]:
		# sound_vol, base, limit, ramp, dramp, duty, duty_ramp, vib_strength, vib_speed, vib_delay
		b.put_float(x)
	for x in [0.0, 0.25, 0.5, 0.25]:  # attack, sustain, decay, punch
		b.put_float(x)
	b.put_u8(1)  # filter_on
	for x in [0.5, 0.75, 0.0, 0.125, 0.0, 0.0, 0.0, 0.0, 0.5, 0.25]:
		# lpf_resonance, lpf_freq, lpf_ramp, hpf_freq, hpf_ramp, pha_offset, pha_ramp, repeat_speed, arp_speed, arp_mod
		b.put_float(x)
	return b.data_array


const SQUARE_JSON = '{"wave_type":0,"sound_vol":0.5,"p_base_freq":0.375,"p_freq_limit":0,"p_freq_ramp":-0.125,' \
		+ '"p_freq_dramp":0,"p_duty":0.25,"p_duty_ramp":0.125,"p_vib_strength":0,"p_vib_speed":0,' \
		+ '"p_env_attack":0,"p_env_sustain":0.25,"p_env_decay":0.5,"p_env_punch":0.25,"p_lpf_resonance":0.5,' \
		+ '"p_lpf_freq":0.75,"p_lpf_ramp":0,"p_hpf_freq":0.125,"p_hpf_ramp":0,"p_pha_offset":0,"p_pha_ramp":0,' \
		+ '"p_repeat_speed":0,"p_arp_speed":0.5,"p_arp_mod":0.25}'


func files():
	var data := square_file()
	var file_error := TAG + "from_sfxr_data: the .sfxr file"
	var old := data.duplicate()
	old.encode_s32(0, 99)
	var cut := data.slice(0, data.size() - 2)
	var longer := data.duplicate()
	longer.append(0)
	begin("a .sfxr file's bytes", [
			native(file_error + "'s version is 99, not 100, 101 or 102", "report: stream.sfxr_data_refused"),
			native(file_error + " is cut short: it ends inside p_arp_mod, after 103 of a version 102 file's 105 bytes",
					"report: stream.sfxr_data_refused"),
			native(file_error + " has 1 bytes after its last field (106 bytes, not the 105 of a version 102 file)",
					"report: stream.sfxr_data_refused"),
			native(file_error + " is cut short: it ends in its version, after 0 bytes", "report: stream.sfxr_data_refused"),
	])
	check_eq(data.size(), 105, "the file's bytes")
	var stream := AudioStreamOsc.from_sfxr_data(data)
	if check(stream is AudioStreamOsc, "the file's stream"):
		check_eq(stream.get_reference_count(), 1, "the file's stream: the script's reference alone")
		check_eq(stream.shape, Osc.SHAPE_SQUARE, "the file's square")
		check_eq(settings_of(stream), settings_of(AudioStreamOsc.from_sfxr(SQUARE_JSON)),
				"the file's settings, those of its JSON")
		var untyped = ClassDB.class_call_static(&"AudioStreamOsc", &"from_sfxr_data", data)
		if check(untyped is AudioStreamOsc, "the file through an untyped call"):
			check_eq(settings_of(untyped), settings_of(stream), "the untyped call's settings")
	check(AudioStreamOsc.from_sfxr_data(old) == null, "another version gives null")
	check(AudioStreamOsc.from_sfxr_data(cut) == null, "a file cut short gives null")
	check(ClassDB.class_call_static(&"AudioStreamOsc", &"from_sfxr_data", longer) == null,
			"a byte too many, through an untyped call, gives null")
	check(AudioStreamOsc.from_sfxr_data(PackedByteArray()) == null, "no bytes give null")
	end()
