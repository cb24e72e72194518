#!/usr/bin/env bash
# Runs every benchmark against a built torvellan and prints the ratios to
# their baselines measured in the same run. Builds nothing.
#
#   bench/run-benchmarks.sh TORVELLAN_BINARY
set -euo pipefail
[ $# -ge 1 ] && [ -x "$1" ] || { echo "usage: bench/run-benchmarks.sh TORVELLAN_BINARY" >&2; exit 1; }
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bash "$HERE/label_start.sh" "$1"
bash "$HERE/empty_start.sh" "$1"
bash "$HERE/loop.sh" "$1"
# Compiled benchmarks live next to the engine binary's build tree.
BUILD="$(cd "$(dirname "$1")" && pwd)"
[ -x "$BUILD/bench/crossfade" ] && "$BUILD/bench/crossfade"
[ -x "$BUILD/bench/lzss" ] && "$BUILD/bench/lzss" 15
[ -x "$BUILD/bench/alpha_layer" ] && "$BUILD/bench/alpha_layer"
bash "$HERE/crossfade_run.sh" "$1"
[ -x "$BUILD/bench/text_page" ] && "$BUILD/bench/text_page" 30
[ -x "$BUILD/bench/sound_mix" ] && "$BUILD/bench/sound_mix" 3
[ -x "$BUILD/bench/savegame" ] && "$BUILD/bench/savegame"
[ -x "$BUILD/bench/transformed_sprite" ] && "$BUILD/bench/transformed_sprite"
bash "$HERE/movie_run.sh" "$1"
