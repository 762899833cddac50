#!/usr/bin/env bash
# Builds the library and runs the engine benchmark headless:
#   bench/godot/run_bench.sh [BUILD_DIR]     (default: build)
# Prints the table of native Osc.frames against GDScript.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target osc -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
exec python3 "$root/tests/godot/run_engine_test.py" --repo "$root" \
  --project "$here/project" --script res://bench.gd --echo-stdout --timeout 900
