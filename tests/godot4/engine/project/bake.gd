extends "res://harness.gd"
# AudioStreamOsc.bake in the engine: every one of the demo's board sounds
# (the runner copies them in as res://NAME.tres), a sound of each of
# generate's kinds, and an endless stream, each
# baked into a new AudioStreamWAV, through a typed call and an untyped one,
# whose only reference is the script's: 16-bit stereo at the engine's mix
# rate, exactly the note's length, every sample within 1/32767 of the frame
# a fresh playback of the stream mixes (get_data() decoded against
# mix_audio); dropping it frees it; it plays in an AudioStreamPlayer until
# `finished`.

const SOUNDS = ["alarm", "beep", "blaster", "coin", "explosion", "footstep", "hit", "jump", "laser",
		"powerup", "siren"]
# Half a 16-bit step, and a float's rounding of the frame on top.
const TOLERANCE = 0.5 / 32767.0 + 1e-7


func run():
	var rate := int(AudioServer.get_mix_rate())
	var played_wav: AudioStreamWAV = null
	for sound in SOUNDS:
		var stream = load("res://%s.tres" % sound)
		if not check(stream is AudioStreamOsc, "%s loads as an AudioStreamOsc" % sound):
			continue
		var wav := baked(stream, sound, roundi(stream.length * rate), rate)
		if sound == "laser":
			played_wav = wav
	for kind in SOUND_KINDS:
		var made := AudioStreamOsc.generate(kind, 2027)
		baked(made, "a generated %s" % kind, -1 if made.lowest_frequency > 0.0 else roundi(made.length * rate), rate)
	var endless := AudioStreamOsc.new()
	endless.shape = Osc.SHAPE_TRIANGLE
	endless.frequency = 330.0
	baked(endless, "an endless stream", rate, rate)
	untyped_and_freed(endless)
	if played_wav != null:
		await played(played_wav)


# The stream's bake, checked against a fresh playback of it: the WAV.
func baked(stream: AudioStreamOsc, what: String, frames: int, rate: int) -> AudioStreamWAV:
	var wav := stream.bake()
	if not check(wav is AudioStreamWAV, "%s bakes into an AudioStreamWAV" % what):
		return null
	check_eq(wav.get_reference_count(), 1, "%s: the WAV's references, the script's alone" % what)
	check_eq(wav.format, AudioStreamWAV.FORMAT_16_BITS, "%s: 16-bit" % what)
	check(wav.stereo, "%s: stereo" % what)
	check_eq(wav.mix_rate, rate, "%s: at the engine's mix rate" % what)
	check_eq(wav.loop_mode, AudioStreamWAV.LOOP_DISABLED, "%s: not looped" % what)
	var playback := stream.instantiate_playback()
	playback.start()
	var mixed := PackedVector2Array()
	# Up to the note's end, where the playback mixes a block short; a note
	# a lowest frequency ends before its length ends there.
	while mixed.size() < 10 * rate:
		var block := playback.mix_audio(1.0, 512)
		mixed.append_array(block)
		if block.size() < 512 or not playback.is_playing():
			break
	var data := wav.get_data()
	if frames < 0:
		# A note its lowest frequency ends: the WAV ends where the playback
		# stops, within its length, every frame after it silent.
		frames = data.size() / 4
		check(frames <= roundi(stream.length * rate), "%s: %d frames, within its length" % [what, frames])
		check(not playback.is_playing(), "%s: the playback stops" % what)
		var after := 0.0
		for i in range(frames, mixed.size()):
			after = maxf(after, maxf(absf(mixed[i].x), absf(mixed[i].y)))
		check_eq(after, 0.0, "%s: the playback after the WAV's end" % what)
	check_eq(data.size(), frames * 4, "%s: %d frames of 4 bytes" % [what, frames])
	check(absf(wav.get_length() - float(frames) / rate) < 1e-9, "%s: its length, %f s" % [what, wav.get_length()])
	if frames > mixed.size():
		fail("%s: the playback ended after %d frames, the note lasts %d" % [what, mixed.size(), frames])
		return wav
	var worst := 0.0
	var worst_at := -1
	var loudest := 0
	for i in mini(frames, data.size() / 4):
		var left := data.decode_s16(4 * i) / 32767.0
		var right := data.decode_s16(4 * i + 2) / 32767.0
		var off := maxf(absf(left - mixed[i].x), absf(right - mixed[i].y))
		if off > worst:
			worst = off
			worst_at = i
		loudest = maxi(loudest, absi(data.decode_s16(4 * i)))
	check(worst <= TOLERANCE, "%s: every sample within 1/32767 of the playback's frame (worst %s at frame %d)" % [
			what, str(worst), worst_at])
	check(loudest > 3000, "%s: a sound, its loudest sample %d" % [what, loudest])
	return wav


# Through ClassDB's untyped call too; a WAV dropped is freed.
func untyped_and_freed(stream: AudioStreamOsc):
	var untyped = stream.call(&"bake")
	if check(untyped is AudioStreamWAV, "an untyped call's bake"):
		check_eq(untyped.get_reference_count(), 1, "the untyped call's WAV's references, the script's alone")
	var typed := stream.bake()
	var refs := [weakref(typed), weakref(untyped)]
	typed = null
	untyped = null
	check_eq([refs[0].get_ref(), refs[1].get_ref()], [null, null], "both WAVs freed with their last reference")


func played(wav: AudioStreamWAV):
	# The engine resamples a WAV's playback a mix block or so ahead of the
	# driver.
	await play_to_finished(wav, "a WAV", 0.1, 0.3)
