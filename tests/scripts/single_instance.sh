#!/usr/bin/env bash
# Only one copy may run on a game folder: a second start while the first runs
# exits 1 with "请勿同时运行两个程序"; another folder is not affected, and the
# folder is free again once the first copy has ended.
# Usage: bash single_instance.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
TMP="$(mktemp -d)"
FIRST=""
cleanup() {
  if [ -n "$FIRST" ]; then kill "$FIRST" 2>/dev/null || true; wait "$FIRST" 2>/dev/null || true; fi
  rm -rf "$TMP"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir "$TMP/game" "$TMP/other" "$TMP/tmp"
# Shows one text line (so the trace file tells that it has started), then
# loops for ever; the virtual-time limit is far away.
printf '*define\ngame\n*start\n\xc4\xe3\xba\xc3\n*l\ngoto *l\n' >"$TMP/game/0.txt"
printf '*define\ngame\n*start\nend\n' >"$TMP/other/0.txt"

# It is killed at the end, so its private temporary folder goes below $TMP.
TMPDIR="$TMP/tmp" "$BIN" --headless --max-ms 100000000000 --trace-text "$TMP/started" "$TMP/game" >/dev/null 2>&1 &
FIRST=$!
for _ in $(seq 200); do
  [ -s "$TMP/started" ] && break
  kill -0 "$FIRST" 2>/dev/null || fail "the first copy ended early"
  sleep 0.05
done
[ -s "$TMP/started" ] || fail "the first copy did not start within 10 s"

rc=0
"$BIN" --headless "$TMP/game" >"$TMP/out" 2>"$TMP/err" || rc=$?
[ "$rc" -eq 1 ] || fail "second copy exited $rc, want 1"
grep -q "请勿同时运行两个程序" "$TMP/err" || fail "second copy said: $(cat "$TMP/err")"
# The same folder named another way is the same game.
rc=0
(cd "$TMP/game" && "$BIN" --headless . >/dev/null 2>"$TMP/err") || rc=$?
[ "$rc" -eq 1 ] || fail "second copy started as '.' exited $rc, want 1"

"$BIN" --headless "$TMP/other" || fail "a copy on another folder exited $?"

kill "$FIRST"
wait "$FIRST" 2>/dev/null || true
FIRST=""
rc=0
"$BIN" --headless --max-ms 2000 "$TMP/game" >/dev/null 2>&1 || rc=$?
[ "$rc" -eq 3 ] || fail "after the first copy ended, a new one exited $rc, want 3 (time limit)"
echo "single_instance: ok"
