#!/usr/bin/env python3
"""The pictures of docs/sound.md are what tools/wave_pictures.py draws now.

    wave_pictures_test.py OSC_RENDER REPO

Runs the tool on the built OSC_RENDER into a scratch folder, then checks:
- it writes exactly the pictures of docs/pictures, each a valid PNG (every
  chunk's CRC, IHDR first, IEND last, the image data inflating to the
  rows IHDR declares, each with a known filter) of the size named below;
- each is byte for byte the committed one in REPO/docs/pictures: gnuplot
  draws the same bytes from the same frames, so a change of the frames
  that leaves a committed picture stale fails here;
- each table of figures the tool prints is in REPO/docs/sound.md as it
  prints it.
Without gnuplot the test is skipped (exit status 77), except under CI=true,
where it fails.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import wave_pictures  # noqa: E402

SKIP = 77
# The pictures and their size in pixels.
PICTURES = {
    "step-rule.png": (900, 600),
    "cycle-mode.png": (900, 600),
    "cycle-bends.png": (900, 600),
}
SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Samples a pixel, by colour type: grey, RGB, palette, grey + alpha, RGBA.
SAMPLES = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


class Invalid(Exception):
    pass


def chunks(data):
    """(type, body) of each chunk of the PNG bytes DATA, CRCs checked."""
    if not data.startswith(SIGNATURE):
        raise Invalid("no PNG signature")
    at = len(SIGNATURE)
    while at < len(data):
        if at + 8 > len(data):
            raise Invalid("a chunk header cut short at byte %d" % at)
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        end = at + 8 + length + 4
        if end > len(data):
            raise Invalid("the %r chunk at byte %d is cut short" % (kind, at))
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[end - 4:end])
        if zlib.crc32(kind + body) != crc:
            raise Invalid("the %r chunk at byte %d has a wrong CRC" % (kind, at))
        yield kind, body
        at = end


def png_size(data):
    """(width, height) of the PNG bytes DATA, once they are found valid."""
    found = list(chunks(data))
    kinds = [kind for kind, _ in found]
    if not kinds or kinds[0] != b"IHDR" or kinds[-1] != b"IEND" or kinds.count(b"IEND") != 1:
        raise Invalid("the chunks are %s: IHDR must come first and IEND last" % kinds)
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", found[0][1])
    if colour not in SAMPLES or depth not in (1, 2, 4, 8, 16) or interlace != 0:
        raise Invalid("colour type %d, depth %d, interlace %d" % (colour, depth, interlace))
    if colour == 3 and b"PLTE" not in kinds:
        raise Invalid("a palette picture without PLTE")
    try:
        pixels = zlib.decompress(b"".join(body for kind, body in found if kind == b"IDAT"))
    except zlib.error as error:
        raise Invalid("the image data does not inflate: %s" % error)
    row = 1 + (width * SAMPLES[colour] * depth + 7) // 8
    if width == 0 or height == 0 or len(pixels) != height * row:
        raise Invalid("%d bytes of image data for %d rows of %d" % (len(pixels), height, row))
    if any(pixels[y * row] > 4 for y in range(height)):
        raise Invalid("a row with an unknown filter")
    return width, height


def self_check(good):
    """The PNG check refuses damaged copies of the good picture GOOD."""
    damaged = {
        "cut short": good[:len(good) // 2],
        "a byte changed in the image data": good[:200] + bytes([good[200] ^ 1]) + good[201:],
        "no signature": good[1:],
    }
    faults = []
    for what, data in damaged.items():
        try:
            png_size(data)
            faults.append("the PNG check takes a picture with %s" % what)
        except Invalid:
            pass
    return faults


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    tool, repo = argv[1], argv[2]
    if shutil.which("gnuplot") is None:
        if os.environ.get("CI") == "true":
            print("FAIL: gnuplot is not installed (CI=true)")
            return 1
        print("SKIP: gnuplot is not installed")
        return SKIP
    committed = os.path.join(repo, "docs", "pictures")
    with open(os.path.join(repo, "docs", "sound.md"), encoding="utf-8") as f:
        sound = f.read()
    faults = []
    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run([sys.executable, os.path.join(repo, "tools", "wave_pictures.py"), tool, out],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if run.returncode != 0:
            print("FAIL: wave_pictures.py exited with %d\n%s%s" % (run.returncode, run.stdout, run.stderr))
            return 1
        written = sorted(os.listdir(out))
        if written != sorted(PICTURES):
            faults.append("the tool wrote %s, not %s" % (written, sorted(PICTURES)))
        for name, size in sorted(PICTURES.items()):
            path = os.path.join(out, name)
            if not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                drawn = f.read()
            try:
                got = png_size(drawn)
                if got != size:
                    faults.append("%s is %dx%d, not %dx%d" % ((name,) + got + size))
            except Invalid as error:
                faults.append("%s is no valid PNG: %s" % (name, error))
                continue
            faults += ["%s: %s" % (name, fault) for fault in self_check(drawn)]
            mine = os.path.join(committed, name)
            if not os.path.isfile(mine):
                faults.append("docs/pictures/%s is missing" % name)
            else:
                with open(mine, "rb") as f:
                    if f.read() != drawn:
                        faults.append("docs/pictures/%s is not what the tool draws now" % name)
        printed = wave_pictures.markdown_tables(run.stdout)
        if len(printed) != len(PICTURES):
            faults.append("the tool printed %d tables, not %d" % (len(printed), len(PICTURES)))
        for table in printed:
            if table not in sound:
                faults.append("docs/sound.md lacks the table the tool prints:\n" + table)
    if faults:
        print("FAIL:\n" + "\n".join(faults))
        print("\nIf the frames changed on purpose, draw the pictures again and put the tables into "
              "docs/sound.md:\n    python3 tools/wave_pictures.py build/tools/osc-render\n"
              "If the tables match and only the bytes differ, this gnuplot (or its libgd) draws "
              "otherwise than the one that drew them.")
        print("\nThe tool printed:\n" + run.stdout)
        return 1
    print("OK: %d pictures and their tables as committed" % len(PICTURES))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
