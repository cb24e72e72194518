#!/usr/bin/env bash
# Installs the dependencies, builds Torvellan and its tests into build/ and
# runs the whole test suite (unit tests and command-line tests).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja
cmake --build "$ROOT/build"
ctest --test-dir "$ROOT/build" --output-on-failure -j"$(nproc)"
