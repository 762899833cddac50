#!/usr/bin/env python3
"""The Godot 3 demo's render and the Godot 4 demo's are the same file.

    same_recording.py GODOT3_WAV GODOT4_WAV

Both demos push the same phrase, frame for frame, and both renders record
it at 0 dB; the two osc-demo.wav files must then be equal byte for byte.
Fails with the first byte that differs (and the sample it belongs to), or
when either file is missing (its render failed).
"""
import sys

HEADER = 44  # a canonical WAV header; a 16-bit stereo frame is 4 bytes after it


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    contents = []
    for path in argv[1:]:
        try:
            with open(path, "rb") as f:
                contents.append(f.read())
        except OSError as error:
            print("same_recording: cannot read %s (%s)" % (path, error.strerror), file=sys.stderr)
            return 1
    first, second = contents
    if first == second:
        print("same_recording: the two recordings are the same %d bytes" % len(first))
        return 0
    at = next((i for i, (a, b) in enumerate(zip(first, second)) if a != b), min(len(first), len(second)))
    where = "in the header" if at < HEADER else "in frame %d" % ((at - HEADER) // 4)
    print("same_recording: %s (%d bytes) and %s (%d bytes) first differ at byte %d, %s" % (
        argv[1], len(first), argv[2], len(second), at, where), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
