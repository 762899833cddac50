#!/usr/bin/env bash
# tools/render_demo.sh [--engine NAME] BUILD_DIR [LIBRARY]
# Renders the demo headless into BUILD_DIR/demo-godot3/osc-demo.wav and
# osc-demo.png (BUILD_DIR/demo-godot4/ with a Godot 4 engine); see
# tools/render_demo.py.
exec python3 "$(dirname "$0")/render_demo.py" "$@"
