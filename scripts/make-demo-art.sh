#!/usr/bin/env bash
# Draws the pictures of the demo game (examples/demo: bg/, chara/, pic/ and
# the two wait cursors) with the tvldemoart tool, building it first.
# Usage: scripts/make-demo-art.sh [BUILD_DIR]   (default: build/)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja
fi
cmake --build "$BUILD" --target tvldemoart
"$BUILD/tvldemoart" "$ROOT/examples/demo"
echo "make-demo-art: pictures written to examples/demo"
