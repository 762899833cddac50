#!/usr/bin/env python3
"""Every link between the repository's Markdown files leads somewhere.

    links_test.py REPO

Each relative link of every Markdown file of REPO (build folders aside)
must name a file or folder that exists, and a link with an #anchor must
name a heading of the Markdown file it leads to (the anchor as the
repository's web view makes it from the heading's text). Links to other
sites are not followed. The Godot 3 library's refusal of a call from the
wrong thread points its reader to a section of the docs by file and
heading (src/godot3/binding/script_class.h, storage_docs): that file must
hold a heading of that text.
"""
import os
import re
import sys

FENCE = re.compile(r"^\s*```")
HEADING = re.compile(r"^(#{1,6}) +(.*?) *#* *$")
CODE_SPAN = re.compile(r"`[^`]*`")
# [text](target) and ![text](target); the text may wrap over lines.
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
REFUSAL_SECTION = re.compile(r'storage_docs\s*=\s*"([^"]+?), section \\"(.+?)\\""')


def prose_lines(text):
    """The lines of the Markdown TEXT outside fenced blocks, numbered."""
    in_block = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            in_block = not in_block
        elif not in_block:
            yield number, line


def headings(text):
    return [m.group(2) for _, line in prose_lines(text) for m in [HEADING.match(line)] if m]


def anchor(heading):
    """The anchor the web view gives a heading: lowercase, code marks and
    punctuation dropped (hyphens and underscores kept), spaces as hyphens."""
    text = heading.replace("`", "").lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def anchors(text):
    """Every anchor of the Markdown TEXT; a repeated heading's gets -1, -2..."""
    seen, found = {}, set()
    for heading in headings(text):
        base = anchor(heading)
        count = seen.get(base, 0)
        seen[base] = count + 1
        found.add(base if count == 0 else "%s-%d" % (base, count))
    return found


def links(text):
    """(line number, target) of every link in the prose of TEXT."""
    lines = list(prose_lines(text))
    joined = "\n".join(line for _, line in lines)
    joined = CODE_SPAN.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), joined)
    for match in LINK.finditer(joined):
        row = joined.count("\n", 0, match.start())
        yield lines[row][0], match.group(1)


def markdown_files(root):
    for folder, dirs, names in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith(("build", ".")))
        for name in sorted(names):
            if name.endswith(".md"):
                yield os.path.join(folder, name)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def broken_links(root):
    faults = []
    texts = {}
    for path in markdown_files(root):
        texts[path] = read(path)
    for path, text in texts.items():
        name = os.path.relpath(path, root)
        for number, target in links(text):
            if re.match(r"[a-z][a-z0-9+.-]*:", target):
                continue  # another site, or mail
            file_part, _, fragment = target.partition("#")
            linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
            if not os.path.exists(linked):
                faults.append("%s:%d: %s: no such file" % (name, number, target))
                continue
            if fragment:
                if not linked.endswith(".md"):
                    faults.append("%s:%d: %s: an anchor in a file that is not Markdown" % (name, number, target))
                elif fragment not in anchors(texts.get(linked) or read(linked)):
                    faults.append("%s:%d: %s: no heading of that anchor in %s" % (
                        name, number, target, os.path.relpath(linked, root)))
    return faults


def refusal_section(root):
    source = os.path.join("src", "godot3", "binding", "script_class.h")
    match = REFUSAL_SECTION.search(read(os.path.join(root, source)))
    if not match:
        return ["%s: no storage_docs naming a file and a section" % source]
    file_name, section = match.groups()
    path = os.path.join(root, file_name)
    if not os.path.isfile(path):
        return ["%s: the refusal names %s, which does not exist" % (source, file_name)]
    if section not in headings(read(path)):
        return ["%s: the refusal names the section %r of %s, which has no such heading" % (
            source, section, file_name)]
    return []


# The anchors and links on small documents: (what, function, input, expected).
SELF_CHECKS = [
    ("punctuation and code marks", anchor, "AudioStreamOsc: a stream, with `no` script",
     "audiostreamosc-a-stream-with-no-script"),
    ("an apostrophe", anchor, "A node's life", "a-nodes-life"),
    ("a repeated heading", anchors, "# A\n## B\n## B\n", {"a", "b", "b-1"}),
    ("a heading in a fenced block is none", anchors, "# A\n```sh\n# not a heading\n```\n", {"a"}),
    ("a link whose text wraps", lambda t: list(links(t)), "see [the\nsound](sound.md#x).\n",
     [(1, "sound.md#x")]),
    ("no links in code", lambda t: list(links(t)), "`[a](b)`\n```\n[c](d)\n```\n[e](f)\n", [(5, "f")]),
]


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = os.path.abspath(argv[1])
    failed = []
    for what, function, given, expected in SELF_CHECKS:
        got = function(given)
        if got != expected:
            failed.append("self-check %r: %r, expected %r" % (what, got, expected))
    failed += broken_links(root) + refusal_section(root)
    for line in failed:
        print("FAILED: " + line, file=sys.stderr)
    if failed:
        return 1
    print("every relative link and anchor of the Markdown files leads somewhere, "
          "and the Godot 3 refusal's section exists")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
