extends "res://harness.gd"
# AudioStreamOsc.generate in the engine: each kind gives a new
# AudioStreamOsc, a note that ends within 6 s, whose only reference is the
# script's; the same seed the same settings (a negative one and the
# extremes of an int too), through a typed call and ClassDB's untyped one;
# a name that is no kind gives null and one line naming the kinds; a
# generated explosion plays in an AudioStreamPlayer until `finished`.

const SEEDS = [0, 1, -1, 20270104, -9223372036854775807 - 1, 9223372036854775807]


func run():
	no_kind()
	for kind in SOUND_KINDS:
		each_seed(kind)
	await played(AudioStreamOsc.generate("explosion", 20270104))


func no_kind():
	var line := TAG + "generate: '%s' is no kind of sound; the kinds are pickup, laser, explosion, powerup, hit, " \
			+ "jump, blip and random"
	begin("a name that is no kind", [native(line % "boom", "report: stream.unknown_kind"),
			native(line % "Laser", "report: stream.unknown_kind"), native(line % "", "report: stream.unknown_kind")])
	check(AudioStreamOsc.generate("boom", 1) == null, "'boom' gives null")
	check(ClassDB.class_call_static(&"AudioStreamOsc", &"generate", "Laser", 1) == null,
			"'Laser', through an untyped call, gives null")
	check(AudioStreamOsc.generate("", 1) == null, "an empty name gives null")
	end()


func each_seed(kind: String):
	var last := {}
	for from in SEEDS:
		var what := "%s of %d" % [kind, from]
		var stream := AudioStreamOsc.generate(kind, from)
		if not check(stream is AudioStreamOsc, what):
			continue
		check_eq(stream.get_reference_count(), 1, "%s: the stream's references, the script's alone" % what)
		check(stream.length > 0.0 and stream.length <= 6.0, "%s: a note of %f s" % [what, stream.length])
		var settings := settings_of(stream)
		check(settings.size() > 20, "%s: its settings, %s" % [what, settings])
		var again := AudioStreamOsc.generate(kind, from)
		var untyped = ClassDB.class_call_static(&"AudioStreamOsc", &"generate", kind, from)
		check_eq(settings_of(again), settings, "%s: the same seed's settings" % what)
		if check(untyped is AudioStreamOsc, "%s through an untyped call" % what):
			check_eq(settings_of(untyped), settings, "%s: the untyped call's settings" % what)
		check(settings != last, "%s: settings unlike the last seed's" % what)
		last = settings
		var gone: WeakRef = weakref(stream)
		stream = null
		check(gone.get_ref() == null, "%s: freed with its last reference" % what)


func played(stream: AudioStreamOsc):
	if not check(stream is AudioStreamOsc, "an explosion"):
		return
	await play_to_finished(stream, "an explosion")
