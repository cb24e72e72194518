#!/usr/bin/env bash
# Peak memory of a whole playthrough of the demo game (the event script
# tests/demo/playthrough.events) measured by /usr/bin/time: at most 45 MB
# (37 MB measured: pictures loaded twice are shared and alpha masks take a
# byte per pixel).
# Prints the figure.
# Usage: bash demo_memory.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
SRC="$2"
LIMIT_KB=$((45 * 1024))
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x /usr/bin/time ] || fail "/usr/bin/time is missing (package time, scripts/install-deps.sh)"

cp -r "$SRC/examples/demo" "$TMP/game"
cd "$TMP"
status=0
/usr/bin/time -v -o time.txt "$BIN" --headless --events "$SRC/tests/demo/playthrough.events" --max-ms 180000 game \
  2>stderr.txt || status=$?
[ "$status" -eq 0 ] || fail "the playthrough exited $status: $(cat stderr.txt)"
kb="$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): \([0-9]*\)$/\1/p' time.txt)"
[ -n "$kb" ] || fail "no peak memory in: $(cat time.txt)"
echo "demo playthrough: peak RSS $((kb / 1024)) MB ($kb kB; limit $((LIMIT_KB / 1024)) MB)"
if [ -n "${TVL_SANITIZED:-}" ]; then
  echo "sanitizer build: the limit is not checked"
  exit 77
fi
[ "$kb" -le "$LIMIT_KB" ] || fail "peak RSS $kb kB is above $LIMIT_KB kB"
