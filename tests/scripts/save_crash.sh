#!/usr/bin/env bash
# A save slot survives the engine being killed while it saves: after every
# kill the slot file is a whole image (the old one or the new one), never a
# torn one. The game saves slot 1 over and over with a large image whose
# size never changes; the engine is killed at random moments.
# Usage: bash save_crash.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir "$TMP/game"
# 150 long strings make an image of about 350 kB.
{
  printf '*define\ngame\n*start\n'
  printf 'mov $0,"%s"\nadd $0,$0\n' "$(head -c 2000 /dev/zero | tr '\0' 'a')"
  printf 'for %%2 = 1 to 150\nmov $%%2,$0\nnext\n'
  printf '*again\nadd %%1,1\nsavegame 1\ngoto *again\n'
} >"$TMP/game/0.txt"

# A first run (killed after its first saves) gives the size and the tail.
"$BIN" --headless --encoding gbk --max-ms 100000000 "$TMP/game" >/dev/null 2>&1 &
PID=$!
for _ in $(seq 50); do [ -s "$TMP/game/save1.dat" ] && break; sleep 0.1; done
sleep 0.5
kill -9 "$PID" 2>/dev/null || true
wait "$PID" 2>/dev/null || true
[ -s "$TMP/game/save1.dat" ] || fail "no slot was written"
SIZE=$(stat -c %s "$TMP/game/save1.dat")
TAIL=$(tail -c 8 "$TMP/game/save1.dat" | od -An -tx1)
[ "$SIZE" -gt 300000 ] || fail "the image is only $SIZE bytes"

kills=0
for i in $(seq 25); do
  "$BIN" --headless --encoding gbk --max-ms 100000000 "$TMP/game" >/dev/null 2>&1 &
  PID=$!
  sleep "0.$(( (RANDOM % 9) + 1 ))$(( RANDOM % 10 ))"
  kill -9 "$PID" 2>/dev/null && kills=$((kills + 1)) || true
  wait "$PID" 2>/dev/null || true
  now=$(stat -c %s "$TMP/game/save1.dat")
  [ "$now" -eq "$SIZE" ] || fail "after kill $i the slot has $now bytes, a whole image has $SIZE"
  [ "$(tail -c 8 "$TMP/game/save1.dat" | od -An -tx1)" = "$TAIL" ] || fail "after kill $i the slot ends wrongly"
done
[ "$kills" -ge 20 ] || fail "only $kills of 25 runs were killed while running"
echo "save_crash: $kills kills, the slot was whole after each"
