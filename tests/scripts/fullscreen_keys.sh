#!/usr/bin/env bash
# Alt+Enter switches the full screen and never reaches the game as Enter: on
# the demo's title, with the pointer on the quit button, Enter ends the game
# while Alt+Enter leaves it running. Runs the real window under Xvfb with
# keys typed by xdotool; skipped where either is missing.
# Usage: bash fullscreen_keys.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
SRC="$2"
BUILD="$(cd "$(dirname "$BIN")" && pwd)"
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
[ -f "$BUILD/torvellan-sdl.so" ] || { echo "no window module in this build: skipped"; exit 77; }
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
cp -r "$SRC/examples/demo" "$TMP/game"
# The X, D-Bus and TLS libraries leave their own allocations at exit, which
# a sanitizer build would report as leaks of the game; a sanitizer build
# also starts and draws several times slower, so the waits are longer.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
if [ -n "${TVL_SANITIZED:-}" ]; then START_WAIT=12; KEY_WAIT=15; else START_WAIT=3; KEY_WAIT=6; fi
export START_WAIT KEY_WAIT

# One run: the title shows, the pointer rests on the quit button (screen
# pixel 320,372 of the 640x480 window centred on a 1024x768 display), the
# keys are typed; prints "running" or "ended RC".
cat >"$TMP/run.sh" <<'INNER'
set -u
game="$1"; keys="$2"
SDL_AUDIODRIVER=dummy "$BIN" "$game" >"$game/../out.txt" 2>&1 &
pid=$!
for _ in $(seq 50); do
  xdotool search --name . >/dev/null 2>&1 && break
  sleep 0.1
done
sleep "$START_WAIT"
xdotool mousemove 512 516
sleep 0.5
xdotool key --clearmodifiers "$keys"
sleep "$KEY_WAIT"
if kill -0 "$pid" 2>/dev/null; then
  echo running
  kill -TERM "$pid"
  wait "$pid" || true
else
  wait "$pid"
  echo "ended $?"
fi
INNER
export BIN
run() { timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" bash "$TMP/run.sh" "$TMP/game" "$1"; }

got="$(run Return)"
[ "$got" = "ended 0" ] || { echo "FAIL: Enter on the quit button: '$got' (the check itself does not hold)"; cat "$TMP/out.txt"; exit 1; }
got="$(run alt+Return)"
[ "$got" = "running" ] || { echo "FAIL: Alt+Enter reached the game: '$got'"; cat "$TMP/out.txt"; exit 1; }
got="$(run F11)"
[ "$got" = "running" ] || { echo "FAIL: F11 reached the game: '$got'"; cat "$TMP/out.txt"; exit 1; }
echo "full-screen keys: ok"
