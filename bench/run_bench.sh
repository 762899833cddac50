#!/usr/bin/env bash
# Builds the library and runs the engine benchmark headless:
#   bench/run_bench.sh [--engine NAME] [BUILD_DIR]     (default: 3.2.3, build)
# Prints the table of native Osc.frames against GDScript. NAME is an engine
# of tools/engines.py (python3 tools/engines.py fetch NAME brings it first);
# a Godot 3 engine runs bench/godot3 with the Godot 3 library, a Godot 4
# engine bench/godot4 with the Godot 4 library. The same as
# `cmake --build BUILD_DIR --target bench-engine` (bench-engine-godot4) with
# that target's engine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
engine=3.2.3
if [ "${1:-}" = --engine ]; then
  engine=$2
  shift 2
fi
build=${1:-$root/build}
case "$(python3 "$root/tools/engines.py" generation "$engine")" in
  4) target=osc_godot4 project=godot4 record=osc-godot4-library.path ;;
  *) target=osc project=godot3 record=osc-library.path ;;
esac
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target "$target" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
exec python3 "$root/tests/engine/run_engine_test.py" --engine "$engine" \
  --repo "$root" --project "$root/bench/$project/project" --script res://bench.gd \
  --library "$(cat "$build/$record")" --echo-stdout --timeout 900
