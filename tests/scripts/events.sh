#!/usr/bin/env bash
# Event scripts (--events): a malformed line is exit 1 naming the line;
# events reach the game at their virtual time; snapshots write 24-bit BMPs of
# the window at the screen size.
# Usage: bash events.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir "$TMP/game"
printf '*define\ngame\n*start\nend\n' >"$TMP/game/0.txt"

# Malformed event scripts: exit 1 and "events:LINE:" on stderr, before the
# game starts.
bad() {
  local line="$1" text="$2"
  printf '%b' "$text" >"$TMP/bad.ev"
  local rc=0
  "$BIN" --headless --events "$TMP/bad.ev" "$TMP/game" 2>"$TMP/err" || rc=$?
  [ "$rc" -eq 1 ] || fail "malformed event script exited $rc, want 1: $text"
  grep -q "events:$line:" "$TMP/err" || fail "error does not name line $line: $(cat "$TMP/err")"
}
bad 3 '# comment\n100 click 1 2\n200 bogus\n'
bad 1 'soon click 1 2\n'
bad 2 '100 move 1 2\n200 click 1\n'
bad 1 '100 key nosuchkey\n'
bad 1 '100 answer maybe\n'
bad 2 '\n100 wheel 1 2\n'
bad 1 'end click 1 2\n'

# A well-formed script with every kind of event is accepted.
cat >"$TMP/all.ev" <<'EV'
# every event kind, times in virtual milliseconds
0 move 10 20
10 click 1 2      # trailing comment
20 rclick 3 4
30 wheel -1
40 key enter
50 keydown ctrl
60 keyup ctrl
70 char a
80 menu 40006
90 answer yes
91 answer text hello world
100 snapshot EARLY
end snapshot LATE
EV
sed -i "s|EARLY|$TMP/early.bmp|; s|LATE|$TMP/late.bmp|" "$TMP/all.ev"
"$BIN" --headless --events "$TMP/all.ev" "$TMP/game" 2>"$TMP/err" || fail "good event script: exit $? $(cat "$TMP/err")"
[ -f "$TMP/late.bmp" ] || fail "end snapshot not written"

# A click at 1000 ms fires the click trap armed by the game.
printf '*define\ngame\n*start\ntrap *clicked\n*wait\ninc %%1\ngoto *wait\n*clicked\nmov %%2,1\nend\n' >"$TMP/game/0.txt"
printf '1000 click 320 240\n' >"$TMP/click.ev"
"$BIN" --headless --max-ms 60000 --events "$TMP/click.ev" --dump-vars "$TMP/vars.json" "$TMP/game" ||
  fail "click trap game exited $? (the click did not reach the trap?)"
python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); sys.exit(d["num"].get("2") != 1)' "$TMP/vars.json" ||
  fail "click trap did not run: $(cat "$TMP/vars.json")"

# BMP header: 'BM', 40-byte info header, width, height, 1 plane, 24 bpp.
check_bmp() {
  python3 -c 'import struct, sys
b = open(sys.argv[1], "rb").read()
w, h = int(sys.argv[2]), int(sys.argv[3])
assert b[:2] == b"BM", "signature"
size, _, offset, info, bw, bh, planes, bpp = struct.unpack("<IIIIiiHH", b[2:30])
assert info == 40 and (bw, bh) == (w, h) and planes == 1 and bpp == 24, (info, bw, bh, planes, bpp)
row = (w * 3 + 3) // 4 * 4
assert size == len(b) and offset + row * h == len(b), (size, offset, len(b))' "$@" || fail "bad BMP $1 (want $2x$3)"
}
printf '*define\ngame\n*start\nend\n' >"$TMP/game/0.txt"
printf 'end snapshot %s\n' "$TMP/out.bmp" >"$TMP/snap.ev"
"$BIN" --headless --events "$TMP/snap.ev" "$TMP/game" || fail "snapshot run exited $?"
check_bmp "$TMP/out.bmp" 640 480
check_bmp "$TMP/early.bmp" 640 480
# The first line ;mode800 makes an 800x600 screen.
printf ';mode800\n*define\ngame\n*start\nend\n' >"$TMP/game/0.txt"
"$BIN" --headless --events "$TMP/snap.ev" "$TMP/game" || fail "800x600 snapshot run exited $?"
check_bmp "$TMP/out.bmp" 800 600
echo "events: ok"
