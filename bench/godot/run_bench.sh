#!/usr/bin/env bash
# Builds the library and runs the engine benchmark headless:
#   bench/godot/run_bench.sh [--engine NAME] [BUILD_DIR]     (default: 3.2.3, build)
# Prints the table of native Osc.frames against GDScript. NAME is an engine
# of tools/engines.py (python3 tools/engines.py fetch NAME brings it first).
# With the default engine, the same as `cmake --build BUILD_DIR --target
# bench-engine`.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
engine=3.2.3
if [ "${1:-}" = --engine ]; then
  engine=$2
  shift 2
fi
build=${1:-$root/build}
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target osc -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
exec python3 "$root/tests/godot/run_engine_test.py" --engine "$engine" \
  --repo "$root" --project "$root/bench/godot/project" --script res://bench.gd \
  --library "$(cat "$build/osc-library.path")" --echo-stdout --timeout 900
