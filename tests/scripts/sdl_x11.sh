#!/usr/bin/env bash
# The SDL host's interface tests on a real X11 window: Xvfb with the openbox
# window manager (full screen needs one). Skipped where either is missing.
# Usage: bash sdl_x11.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BUILD="$(cd "$(dirname "$1")" && pwd)"
UNIT="$BUILD/tests/tvl_unit_tests"
for tool in xvfb-run openbox; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
[ -x "$UNIT" ] || { echo "no unit test program: skipped"; exit 77; }
export TVL_TEST_VIDEO=x11 SDL_AUDIODRIVER=dummy
# The X, D-Bus and TLS libraries leave their own allocations at exit, which a
# sanitizer build would report as leaks (the same tests under the dummy
# driver keep leak checking).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
timeout 240 xvfb-run -a -s "-screen 0 1024x768x24" bash -c \
  "openbox >/dev/null 2>&1 & sleep 1; '$UNIT' --gtest_filter='SdlUiTest.*' --gtest_brief=1"
