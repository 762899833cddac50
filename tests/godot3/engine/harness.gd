extends SceneTree
# The script every engine test (run_engine_test.py, run_demo_test.py) and the
# engine benchmark extends: the runners copy this file into each test
# project as res://harness.gd, and a test is
#
#   extends "res://harness.gd"
#
#   func run():
#       check(...)        # may yield
#
# The exit code is 1 from the start. Once run() has returned (or completed,
# if it yields), "@@done" goes to stderr and the exit code becomes 0 only
# when every check passed. Failed checks go to stderr as "@@fail".
#
# begin(name, errors, stdout) ... end() put markers on stderr and stdout
# around a step; the runner requires the native error lines between them to
# equal `errors` exactly (see native() and native_like()) and the stdout
# lines to equal `stdout` exactly.

const METHODS = ["_ready", "sine", "square", "triangle", "sawtooth", "set_sample_rate", "frames"]
const BANNER = "DAS IST TARVELON."
const TAG = "osc_gdnative: "
const TYPE_NAMES = ["Nil", "bool", "int", "float", "String", "Vector2", "Rect2", "Vector3",
		"Transform2D", "Plane", "Quat", "AABB", "Basis", "Transform", "Color", "NodePath",
		"RID", "Object", "Dictionary", "Array", "PoolByteArray", "PoolIntArray",
		"PoolRealArray", "PoolStringArray", "PoolVector2Array", "PoolVector3Array",
		"PoolColorArray"]

var checks = 0
var failures = 0
var _block = ""
var _buffer = StreamPeerBuffer.new()


func _init():
	OS.exit_code = 1


func _initialize():
	var state = run()
	if state is GDScriptFunctionState:
		yield(state, "completed")
	if _block != "":
		fail("block '%s' never ended" % _block)
		end()
	printerr("@@done ", JSON.print({"checks": checks, "failures": failures}))
	OS.exit_code = 0 if failures == 0 else 1
	quit()


# The test's checks.
func run():
	fail("the test script has no run()")


# ------------------------------------------------------------ expectations

# One expected native error line: its exact text, and where it is reported:
# the marker at the end of the reporting source line, without its "// ":
# "method: frames" for the row of frames in the methods table,
# "report: create_instance.null_owner" for a line of its own.
func native(text, at):
	return {"text": text, "at": at}


# The same with a regular expression for the whole text; named groups keep
# their value for the whole run, and the groups in `distinct` must differ.
func native_like(pattern, at, distinct = []):
	return {"re": pattern, "at": at, "distinct": distinct}


func begin(name, errors = [], stdout = []):
	if _block != "":
		fail("block '%s' begun inside block '%s'" % [name, _block])
		end()
	_block = name
	printerr("@@begin ", JSON.print({"name": name, "errors": errors}))
	print("@@begin ", JSON.print({"name": name, "stdout": stdout}))


func end():
	_block = ""
	printerr("@@end")
	print("@@end")


# Lines that may appear on stdout only inside blocks that expect them.
func reserve_stdout(lines):
	print("@@reserve ", JSON.print(lines))


# ------------------------------------------------------------------ checks

# The value of --NAME=VALUE among the engine's user arguments, or "".
func argument(name):
	var prefix = "--%s=" % name
	for a in OS.get_cmdline_args():
		if a.begins_with(prefix):
			return a.substr(prefix.length())
	return ""


# The files mapped into this process for which `wanted` (a method of this
# script, given the file name) holds, from the process's own
# /proc/self/maps (under qemu too: the emulator shows the program's
# mappings). Read line by line: the file's length shows as 0, and 3.6's
# get_as_text() reads that many bytes. No RegEx: Debian 12's 3.2.3 prints
# a free_static error for every RegEx.search (with that release's PCRE2).
func mapped_files(wanted):
	var f = File.new()
	if f.open("/proc/self/maps", File.READ) != OK:
		return null
	var found = []
	while true:
		var line = f.get_line()
		if f.eof_reached() and line == "":
			break
		var fields = line.split(" ", false)
		if fields.size() >= 6:
			var path = line.substr(line.find(fields[5]))
			if call(wanted, path.get_file()) and not path in found:
				found.append(path)
	f.close()
	return found


func is_libosc(name):
	return name == "libosc.so"


# libc.so.6, or libc-2.31.so where that is the file it links to.
func is_libc(name):
	return name == "libc.so.6" or (name.begins_with("libc-") and name.ends_with(".so"))


# Which library of osc.gdnlib the engine took, told by the engine itself:
# the path its GDNativeLibrary chose and the file it mapped must be the ones
# the runner names for the engine's architecture (--osc-library), and the C
# library in the process must be the one of the engine's own release
# (--osc-libc): a library that loads at all then runs on that glibc.
func check_loaded_library(script):
	var expected = argument("osc-library")
	if not check(expected != "", "the runner names the library to expect (--osc-library)"):
		return
	var chosen = script.library.get_current_library_path()
	check_eq(chosen, expected, "the library the engine chose from osc.gdnlib")
	check_eq(mapped_files("is_libosc"), [ProjectSettings.globalize_path(expected)],
			"the libosc file mapped into the engine")
	check_eq(mapped_files("is_libc"), [argument("osc-libc")], "the C library in the engine")

func fail(what):
	checks += 1
	failures += 1
	printerr("@@fail ", what)
	return false


func check(ok, what):
	if not ok:
		return fail(what)
	checks += 1
	return true


func check_eq(actual, expected, what):
	if typeof(actual) == typeof(expected) and actual == expected:
		checks += 1
		return true
	return fail("%s: got %s (%s), expected %s (%s)" % [what, str(actual),
			type_name(actual), str(expected), type_name(expected)])


func check_nil(value, what):
	return check(typeof(value) == TYPE_NIL, "%s: returned %s (%s), expected null" % [
			what, str(value), type_name(value)])


func type_name(value):
	var t = typeof(value)
	return TYPE_NAMES[t] if t >= 0 and t < TYPE_NAMES.size() else str(t)


# ------------------------------------------------------------------ floats

# The bit pattern of x rounded to a 32-bit float, as an unsigned number.
func bits(x):
	_buffer.clear()
	_buffer.put_float(x)
	_buffer.seek(0)
	return _buffer.get_u32()


func from_bits(u):
	_buffer.clear()
	_buffer.put_u32(u)
	_buffer.seek(0)
	return _buffer.get_float()


# x rounded to the nearest 32-bit float (held, exactly, in a GDScript float).
func f32(x):
	return from_bits(bits(x))


# A double from its low and high 32-bit halves.
func double_from_halves(halves):
	_buffer.clear()
	_buffer.put_u32(int(halves[0]))
	_buffer.put_u32(int(halves[1]))
	_buffer.seek(0)
	return _buffer.get_double()


static func is_nan_bits(u):
	return (u & 0x7f800000) == 0x7f800000 and (u & 0x007fffff) != 0


# Equal bit patterns; an expected NaN accepts any NaN (its sign and payload
# are not part of the oscillator's results).
static func same_bits(actual, expected):
	if is_nan_bits(expected):
		return is_nan_bits(actual)
	return actual == expected


func show(u):
	return "%s (0x%08x)" % [str(from_bits(u)), u]


# The expected bits of a list of samples given as numbers.
func bits_of(samples):
	var out = []
	for s in samples:
		out.append(bits(s))
	return out


# The left channel's bits of every frame of a block.
func left_bits(block):
	var out = []
	for i in range(block.size()):
		out.append(bits(block[i].x))
	return out


# A block is a PoolVector2Array of the expected samples' bits, left = right.
func check_frames(block, expected, what):
	if typeof(block) != TYPE_VECTOR2_ARRAY:
		return fail("%s: returned %s (%s), expected a PoolVector2Array" % [
				what, str(block), type_name(block)])
	if block.size() != expected.size():
		return fail("%s: %d frames, expected %d" % [what, block.size(), expected.size()])
	for i in range(expected.size()):
		var frame = block[i]
		var x = bits(frame.x)
		var y = bits(frame.y)
		var e = int(expected[i])
		if not same_bits(x, e) or not same_bits(y, e):
			return fail("%s: frame %d is (%s, %s), expected %s" % [what, i, show(x), show(y),
					show(e)])
	checks += 1
	return true


# Two blocks are the same frames, bit for bit.
func check_same_blocks(block, expected_block, what):
	if typeof(expected_block) != TYPE_VECTOR2_ARRAY:
		return fail("%s: the block to compare with is %s" % [what, type_name(expected_block)])
	return check_frames(block, left_bits(expected_block), what)
