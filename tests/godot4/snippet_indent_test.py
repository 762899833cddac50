#!/usr/bin/env python3
"""The docs' GDScript snippets for Godot 4 indent with tabs.

    snippet_indent_test.py REPO

The Godot 4 editor indents with tabs: a snippet indented with spaces,
pasted into it, gets a tab on the next line started with Enter, and the
script then fails to load ("Used tab character for indentation instead of
space as used before in the file."). Every ```gdscript block of
docs/godot4.md and addons-godot4/osc/README.md is Godot 4's, and so is
every one of README.md but those in a section whose heading names Godot 3
alone. A line of such a block that starts with a space fails the test,
named by file and line. Each of the three files must hold at least one
Godot 4 snippet, so a renamed fence cannot pass unseen.
"""
import os
import re
import sys

# Every block of these files is Godot 4's; in the others, only those not
# under a heading that names Godot 3 alone.
GODOT4_FILES = ("docs/godot4.md", "addons-godot4/osc/README.md")
FILES = GODOT4_FILES + ("README.md",)
HEADING = re.compile(r"^(#+) (.*)$")


def godot3_heading(title):
    return "Godot 3" in title and "Godot 4" not in title


def godot4_snippets(text, all_godot4):
    """How many Godot 4 ```gdscript blocks the Markdown TEXT holds, and
    (line number, line) of every line of them that starts with a space. A
    block in a list item is indented as a whole: its lines are judged from
    its fence's own indentation on."""
    count, faults, headings = 0, [], []
    in_block = judged = False
    indent = ""
    for number, line in enumerate(text.splitlines(), 1):
        if in_block:
            if line.strip() == "```":
                in_block = False
            elif judged and line[len(indent):].startswith(" "):
                faults.append((number, line))
            continue
        heading = HEADING.match(line)
        if heading:
            level = len(heading.group(1))
            headings = [h for h in headings if h[0] < level] + [(level, heading.group(2))]
        elif line.strip() == "```gdscript":
            in_block = True
            judged = all_godot4 or not any(godot3_heading(title) for _, title in headings)
            count += judged
            indent = line[:len(line) - len(line.lstrip())]
    return count, faults


# The classifier on small documents: (what, document, faulty line numbers).
SELF_CHECKS = [
    ("spaces in a Godot 4 section", "## Quick start: Godot 4\n```gdscript\nfunc f():\n    pass\n```\n", [4]),
    ("tabs in a Godot 4 section", "## Quick start: Godot 4\n```gdscript\nfunc f():\n\tpass\n```\n", []),
    ("spaces in a Godot 3 section", "## Quick start: Godot 3\n```gdscript\nfunc f():\n    pass\n```\n", []),
    ("spaces in a section of both", "## Godot 4 and Godot 3\n```gdscript\nfunc f():\n    pass\n```\n", [4]),
    ("spaces in a section of neither", "## Using the node\n```gdscript\nfunc f():\n    pass\n```\n", [4]),
    ("a Godot 3 section ends at the next heading of its level",
     "## Godot 3\n### Calls\n## Other\n```gdscript\nfunc f():\n    pass\n```\n", [6]),
    ("spaces outside a gdscript block", "## Godot 4\n    an indented paragraph\n```sh\n  ls\n```\n", []),
    ("a block in a list item", "## Godot 4\n1. Write:\n\n   ```gdscript\n   func f():\n   \tpass\n   ```\n", []),
    ("spaces in a block in a list item",
     "## Godot 4\n1. Write:\n\n   ```gdscript\n   func f():\n       pass\n   ```\n", [6]),
]


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    failed = []
    for what, document, expected in SELF_CHECKS:
        got = [number for number, _ in godot4_snippets(document, False)[1]]
        if got != expected:
            failed.append("self-check %r: faulty lines %s, expected %s" % (what, got, expected))
    for name in FILES:
        with open(os.path.join(argv[1], name), encoding="utf-8") as f:
            text = f.read()
        count, faults = godot4_snippets(text, name in GODOT4_FILES)
        if count == 0:
            failed.append("%s: no Godot 4 ```gdscript snippet found" % name)
        for number, line in faults:
            failed.append("%s:%d: indented with spaces, not tabs: %r" % (name, number, line))
    for line in failed:
        print("FAILED: " + line, file=sys.stderr)
    if failed:
        return 1
    print("every Godot 4 snippet of %s indents with tabs" % ", ".join(FILES))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
