#!/usr/bin/env python3
"""The Godot 4 addon's osc.gdextension says what the library is.

    addon_file_test.py REPO GENERATED_HEADER

- entry_symbol is the one name the library exports, osc_library_init;
- compatibility_minimum is the lowest engine the library's required
  interface functions allow (compatibility_minimum in the generated
  declarations, from each function's `since`);
- a library for Linux x86-64, Linux arm64 and Windows x64, each in the bin
  folder the build puts it in (bin/OSC_TARGET/);
- [icons] gives Osc, AudioStreamOsc and AudioStreamPlaybackOsc each an icon
  of the addon's, which is there.
"""
import os
import re
import sys
import unittest

REPO, HEADER = sys.argv[1], sys.argv[2]
ADDON = os.path.join(REPO, "addons-godot4", "osc")
LIBRARIES = {
    "linux.x86_64": "res://addons/osc/bin/linux-x86_64/libosc.so",
    "linux.arm64": "res://addons/osc/bin/linux-arm64/libosc.so",
    "windows.x86_64": "res://addons/osc/bin/windows-x86_64/libosc.dll",
}


def sections(path):
    """{section: {key: value}} of an engine config file, values unquoted."""
    found, section = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                section = found.setdefault(line[1:-1], {})
            elif "=" in line and section is not None:
                key, value = (part.strip() for part in line.split("=", 1))
                section[key] = value.strip('"')
    return found


class GdextensionFile(unittest.TestCase):
    def setUp(self):
        self.file = sections(os.path.join(ADDON, "osc.gdextension"))

    def test_entry_and_minimum(self):
        with open(HEADER, encoding="utf-8") as f:
            minimum = re.search(r"compatibility_minimum = \{(\d+), (\d+)\};", f.read())
        self.assertIsNotNone(minimum, "no compatibility_minimum in " + HEADER)
        configuration = self.file["configuration"]
        self.assertEqual(configuration["entry_symbol"], "osc_library_init")
        self.assertEqual(configuration["compatibility_minimum"], "%s.%s" % minimum.groups())

    def test_a_library_for_each_platform(self):
        self.assertEqual(self.file["libraries"], LIBRARIES)

    def test_the_icon(self):
        icons = {
            "Osc": "res://addons/osc/icon.svg",
            "AudioStreamOsc": "res://addons/osc/audio_stream_osc.svg",
            "AudioStreamPlaybackOsc": "res://addons/osc/audio_stream_playback_osc.svg",
        }
        self.assertEqual(self.file["icons"], icons)
        for path in icons.values():
            self.assertTrue(os.path.isfile(os.path.join(ADDON, path[len("res://addons/osc/"):])), path)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
