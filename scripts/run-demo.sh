#!/usr/bin/env bash
# Installs the dependencies, builds Torvellan into build/ and runs the demo
# game examples/demo in a window. Extra arguments go to torvellan.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja
cmake --build "$ROOT/build" --target torvellan
exec "$ROOT/build/torvellan" "$@" "$ROOT/examples/demo"
