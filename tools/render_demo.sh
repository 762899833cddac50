#!/usr/bin/env bash
# tools/render_demo.sh BUILD_DIR [LIBRARY]
#
# Renders the demo with the headless engine (godot3-server) and writes
#   BUILD_DIR/demo/osc-demo.wav   what the engine mixed while the demo played
#                                 its phrase (16-bit PCM stereo, 44100 Hz)
#   BUILD_DIR/demo/osc-demo.png   a short stretch of each shape at two bend
#                                 factors, drawn by gnuplot
# then prints one "wrote PATH" line per file and a one-line summary of the
# recording. LIBRARY is the libosc.so to use (default: the one the build puts
# in addons/osc/bin/x11/). Needs godot3-server, gnuplot and python3; `./run
# demo` installs them and builds the library first.
#
# The demo runs from a copy in BUILD_DIR/demo/work/project (demo/ without its
# addons link, plus addons/osc and LIBRARY), with a fresh HOME; the engine's
# output and the render's data files stay in BUILD_DIR/demo/work/.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: tools/render_demo.sh BUILD_DIR [LIBRARY]" >&2
  exit 2
fi
# Absolute paths: the engine runs inside the project folder.
mkdir -p "$1"
build=$(cd "$1" && pwd)
library=${2:-$root/addons/osc/bin/x11/libosc.so}
case "$library" in /*) ;; *) library=$(pwd)/$library ;; esac
out=$build/demo
work=$out/work

fail() {
  echo "render_demo: $*" >&2
  exit 1
}

for tool in godot3-server gnuplot python3; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (./run demo installs it)"
done
[ -f "$library" ] || fail "no library at $library: build first (cmake --build $build)"

# The project: the demo's own files, then the addon with the library.
rm -rf "$work"
rm -f "$out/osc-demo.wav" "$out/osc-demo.png"
mkdir -p "$work/project" "$work/data"
for item in "$root"/demo/*; do
  [ "$(basename "$item")" = addons ] || cp -R "$item" "$work/project/"
done
mkdir -p "$work/project/addons/osc/bin/x11"
cp "$root/addons/osc/osc.gdnlib" "$root/addons/osc/osc.gdns" "$work/project/addons/osc/"
cp "$library" "$work/project/addons/osc/bin/x11/libosc.so"

# A HOME of its own, with the project's user folder made, so the engine does
# not complain that it cannot start its log file.
mkdir -p "$work/home/.local/share/godot/app_userdata/Osc demo"

status=0
HOME="$work/home" LANG=C.UTF-8 \
  godot3-server --path "$work/project" -s res://render.gd --osc-demo-out="$work/data" \
  >"$work/engine.out" 2>"$work/engine.err" </dev/null || status=$?

show_engine() {
  echo "--- engine stdout ($work/engine.out)" >&2
  tail -n 40 "$work/engine.out" >&2
  echo "--- engine stderr ($work/engine.err)" >&2
  tail -n 40 "$work/engine.err" >&2
}
if grep -q '^ERROR: <native>' "$work/engine.err"; then
  show_engine
  fail "the library reported errors"
fi
# A script that does not load leaves the exit status at 0: the last line
# tells that the render ran to its end.
if [ "$status" -ne 0 ] || [ "$(tail -n 1 "$work/engine.out")" != "render: done" ]; then
  show_engine
  fail "the headless demo failed (exit status $status)"
fi

cp "$work/data/osc-demo.wav" "$out/osc-demo.wav"
rate=$(python3 -c 'import json, sys; print(int(json.load(open(sys.argv[1]))["mix_rate"]))' "$work/data/info.json")
gnuplot -e "data='$work/data/shapes.dat'; out='$out/osc-demo.png'; rate='$rate'" \
  "$here/demo/plot.gp" 2>"$work/gnuplot.err" || {
  cat "$work/gnuplot.err" >&2
  fail "gnuplot failed"
}
[ -s "$out/osc-demo.png" ] || fail "gnuplot wrote no picture"

echo "wrote $out/osc-demo.wav"
echo "wrote $out/osc-demo.png"
python3 "$here/demo/wav_summary.py" "$out/osc-demo.wav"
