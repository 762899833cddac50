#!/usr/bin/env python3
"""The export test's tolerance of Godot 4.6.3's release template
(run_addon_test.TemplateNoise) on made-up stderr: the template's lines as
the game quits pass, once each for every child of a Container of the scene
and signal; a line like them in any other respect still counts against the
run. And the scene reader, on the Godot 4 demo's own scene."""
import os
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_addon_test  # noqa: E402
from run_addon_test import godot_engine  # noqa: E402

SCENE = textwrap.dedent("""\
    [gd_scene load_steps=2 format=3]

    [node name="Main" type="Control"]

    [node name="Osc" type="Osc" parent="."]

    [node name="Panel" type="PanelContainer" parent="."]

    [node name="Rows" type="VBoxContainer" parent="Panel"]

    [node name="Title" type="Label" parent="Panel/Rows"]
    text = "Osc"
    """)
# A scene of its own, and the lines that put it into SCENE's rows.
ROW = textwrap.dedent("""\
    [gd_scene format=3]

    [node name="Row" type="HBoxContainer"]

    [node name="Go" type="Button" parent="."]

    [node name="Sounds" type="Node" parent="."]

    [node name="Voice" type="AudioStreamPlayer" parent="Sounds"]
    """)
INSTANCE = textwrap.dedent("""\

    [ext_resource type="PackedScene" path="res://row.tscn" id="1_row"]

    [node name="Row" parent="Panel/Rows" instance=ExtResource("1_row")]
    """)
WHERE = "   at: _disconnect (core/object/object.cpp:1764)"


def line(node, signal="size_flags_changed", where=WHERE, kind="ERROR", callable_=""):
    return ("%s: Attempt to disconnect a nonexistent connection from '%s'. Signal: '%s', "
            "callable: '%s'.\n%s" % (kind, node, signal, callable_, where))


# What the template prints for the scene above as it quits.
QUIT = [line(node, signal) for node in ("Title:<Label#25115493732>", "Rows:<VBoxContainer#2511549>")
        for signal in ("size_flags_changed", "visibility_changed")]


class TemplateNoiseTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.mkdtemp(prefix="template-noise-test-")
        self.addCleanup(lambda: [os.remove(os.path.join(folder, "main.tscn")), os.rmdir(folder)])
        self.scene = os.path.join(folder, "main.tscn")
        with open(self.scene, "w") as f:
            f.write(SCENE)

    def bad(self, lines):
        noise = run_addon_test.TemplateNoise(self.scene)
        return godot_engine.error_lines("\n".join(lines) + "\n", 4, accept=noise), noise.accepted

    def test_the_quit_passes(self):
        self.assertEqual(self.bad(QUIT), ([], 4))

    def test_anything_else_counts(self):
        rows = [
            ("the same line twice", line("Title:<Label#25115493732>")),
            ("a node whose parent is no Container", line("Osc:<Osc#25115493732>")),
            ("a node of another class", line("Title:<Button#25115493732>")),
            ("a node not in the scene", line("Hint:<Label#25115493732>")),
            ("another signal", line("Title:<Label#2>", signal="resized")),
            ("a connection with a callable", line("Title:<Label#2>", callable_="Main::_on")),
            ("a warning", line("Title:<Label#2>", kind="WARNING")),
            ("another engine function", line("Title:<Label#2>",
                                             where="   at: disconnect (core/object/object.cpp:1764)")),
            ("a line of the library's", line("Title:<Label#2>",
                                             where="   at: Osc::frames (src/godot4/methods.cpp:9)")),
        ]
        for what, extra in rows:
            with self.subTest(what):
                bad, accepted = self.bad(QUIT + [extra])
                self.assertEqual(accepted, 4)
                self.assertEqual(len(bad), 1, bad)

    def test_the_demo_scene(self):
        children = run_addon_test.container_children(
            os.path.join(godot_engine.DEMOS[4], "main.tscn"))
        self.assertIn(("Rows", "VBoxContainer"), children)
        self.assertIn(("Play", "Button"), children)
        # Both rows of a label, a slider and a value: each child once.
        self.assertEqual(children.count(("Slider", "HSlider")), 2)
        for name in ("Main", "Osc", "Player", "Panel", "Players"):
            self.assertNotIn(name, [n for n, _ in children])
        # The sound board, a scene of its own that main.tscn instances in a
        # row: it, its two rows and their buttons are children of containers.
        self.assertIn(("Board", "VBoxContainer"), children)
        self.assertIn(("Sounds", "HFlowContainer"), children)
        self.assertIn(("Generators", "HFlowContainer"), children)
        # Explosion is a button in each row.
        self.assertEqual(children.count(("Explosion", "Button")), 2)
        self.assertIn(("Pickup", "Button"), children)

    def test_an_instanced_scene(self):
        folder = os.path.dirname(self.scene)
        row = os.path.join(folder, "row.tscn")
        with open(row, "w") as f:
            f.write(ROW)
        self.addCleanup(os.remove, row)
        with open(self.scene, "a") as f:
            f.write(INSTANCE)
        children = run_addon_test.container_children(self.scene)
        self.assertEqual(children, [("Rows", "VBoxContainer"), ("Title", "Label"), ("Row", "HBoxContainer"),
                                    ("Go", "Button")])
        bad, accepted = self.bad(QUIT + [line("Go:<Button#7>"), line("Row:<HBoxContainer#8>", "visibility_changed"),
                                         line("Voice:<AudioStreamPlayer#9>")])
        self.assertEqual(accepted, 6)
        self.assertEqual(len(bad), 1, bad)


if __name__ == "__main__":
    unittest.main()
