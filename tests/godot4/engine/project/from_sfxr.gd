extends "res://harness.gd"
# AudioStreamOsc.from_sfxr in the engine: a text that is no sound gives
# null and one line; a jsfxr JSON and an sfxr.me share code (with its '#',
# without, or the whole link) give a new AudioStreamOsc, through a typed
# call and through ClassDB's untyped one, whose only reference is the
# script's, so that dropping it frees the stream (and nothing leaks at
# exit); the text arrives whole as UTF-8; the stream plays in an
# AudioStreamPlayer until `finished`.

# A sine of about 440 Hz, as sfxr.me's "json" download writes it, and the
# same sound as a share code (jsfxr 1.4.1 wrote both).
const SINE_JSON = '{"wave_type":2,"p_env_attack":0,"p_env_sustain":0.3,"p_env_punch":0,"p_env_decay":0.4,' \
		+ '"p_base_freq":0.35173364,"p_freq_limit":0,"p_freq_ramp":0,"p_freq_dramp":0,"p_vib_strength":0,' \
		+ '"p_vib_speed":0,"p_arp_mod":0,"p_arp_speed":0,"p_duty":0,"p_duty_ramp":0,"p_repeat_speed":0,' \
		+ '"p_pha_offset":0,"p_pha_ramp":0,"p_lpf_freq":1,"p_lpf_ramp":0,"p_lpf_resonance":0,"p_hpf_freq":0,' \
		+ '"p_hpf_ramp":0}'
const SINE_CODE = "57uBnWdB7rJg35u6vCbBmvsuXXjPUEjPkeVqWQ27wzRaWmJp3fmHk45CJ673HmapY4vZtcxYeGX1NQapPBSrLv6CRBYez5QreN1orWFWTQ5R3SHmRw1SMZjAo"


func run():
	refused()
	var from_json := AudioStreamOsc.from_sfxr(SINE_JSON)
	if check(from_json is AudioStreamOsc, "a JSON's stream"):
		check_eq(from_json.get_reference_count(), 1, "the JSON's stream's references: the script's alone")
		a_sine_of_about_440(from_json, "the JSON's")
		read_alike(from_json)
		freed_with_its_last_reference()
		await played(from_json)


func refused():
	var words := TAG + "from_sfxr: .+"
	begin("a text that is no sound", [native_like(words, "report: stream.sfxr_refused"),
			native_like(words, "report: stream.sfxr_refused"), native_like(words, "report: stream.sfxr_refused")])
	# A null Object, as the engine's own methods give for a null Ref.
	check(AudioStreamOsc.from_sfxr("not a sound") == null, "a text that is no sound gives null")
	check(AudioStreamOsc.from_sfxr("") == null, "an empty text gives null")
	check(ClassDB.class_call_static(&"AudioStreamOsc", &"from_sfxr", "{}") == null,
			"a JSON object that is no sound, through an untyped call, gives null")
	end()


func a_sine_of_about_440(stream: AudioStreamOsc, what: String):
	check_eq(stream.shape, Osc.SHAPE_SINE, "%s shape" % what)
	check(absf(stream.frequency - 440.0) < 4.0, "%s frequency, %f Hz, is about 440" % [what, stream.frequency])


# The share code in each of its forms, the JSON through an untyped call and
# with a key the reader ignores (a name of several UTF-8 bytes a character)
# and whitespace around: the same sound (the code holds its values in
# single precision).
func read_alike(from_json: AudioStreamOsc):
	var texts := {
		"the share code": SINE_CODE,
		"the share code with its '#'": "#" + SINE_CODE,
		"the share code's link": "https://sfxr.me/#" + SINE_CODE,
		"the JSON with a name and whitespace": " \n" + SINE_JSON.replace('{"wave_type"', '{"name":"Lâser ☄","wave_type"') + "\n",
	}
	for what in texts:
		var stream := AudioStreamOsc.from_sfxr(texts[what])
		if check(stream is AudioStreamOsc, what):
			check_eq(stream.get_reference_count(), 1, "%s: the stream's references, the script's alone" % what)
			a_sine_of_about_440(stream, what)
			check(absf(stream.frequency - from_json.frequency) < 1e-3, "%s frequency, %f Hz, is the JSON's %f Hz" % [
					what, stream.frequency, from_json.frequency])
			# jsfxr truncates the code's values to 32 bits: each of the
			# envelope's three stages may lose a frame.
			check(absf(stream.length - from_json.length) <= 3.0 / 44100.0, "%s length, %f s, is the JSON's %f s" % [
					what, stream.length, from_json.length])
	var untyped = ClassDB.class_call_static(&"AudioStreamOsc", &"from_sfxr", SINE_JSON)
	if check(untyped is AudioStreamOsc, "the JSON through an untyped call"):
		check_eq(untyped.get_reference_count(), 1, "the untyped call's stream's references, the script's alone")
		a_sine_of_about_440(untyped, "the untyped call's")
		check_eq(untyped.frequency, from_json.frequency, "the untyped call's frequency")


func freed_with_its_last_reference():
	var typed := AudioStreamOsc.from_sfxr(SINE_JSON)
	var untyped = ClassDB.class_call_static(&"AudioStreamOsc", &"from_sfxr", SINE_JSON)
	var refs := [weakref(typed), weakref(untyped)]
	typed = null
	untyped = null
	check_eq([refs[0].get_ref(), refs[1].get_ref()], [null, null], "both streams freed with their last reference")


func played(stream: AudioStreamOsc):
	check(stream.length > 0.3 and stream.length < 1.0, "a note of %f s" % stream.length)
	await play_to_finished(stream, "a note")
