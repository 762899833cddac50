#!/usr/bin/env bash
# Builds the library and runs the engine benchmark headless:
#   bench/godot/run_bench.sh [BUILD_DIR]     (default: build)
# Prints the table of native Osc.frames against GDScript. The same as
# `cmake --build BUILD_DIR --target bench-engine`.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target osc -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
exec cmake --build "$build" --target bench-engine
