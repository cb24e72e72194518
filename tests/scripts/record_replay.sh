#!/usr/bin/env bash
# Input recording: a window run (the real window module, dummy video
# driver) played by a scripted player and recorded with --record; the
# recording replayed headless ends the same: the same exit code, the same
# variables (timer readings that depend on the exact moment of each click
# included) and the same transcript.
# Usage: bash record_replay.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
BUILD="$(cd "$(dirname "$BIN")" && pwd)"
TMP="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$BUILD/torvellan-sdl.so" ] || { echo "no window module in this build: skipped"; exit 77; }
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null

mkdir "$TMP/game"
# Clicks end the waits; the timer readings and the key and wheel input
# land in variables; the close request is answered.
cat >"$TMP/game/0.txt" <<'EOF'
*define
game
*start
mov %10,0
`Line one@
resettimer
`Line two@
gettimer %1
`Line three@
gettimer %2
*keys
wait 10
if %10<50 inc %10:goto *keys
btnwait %3
`Line four@
*idle
wait 1000
inc %4
goto *idle
EOF
cat >"$TMP/feed.txt" <<'EOF'
1500 click 320 240
2345 move 100 100
2901 click 100 120
3777 click 50 60
4100 wheel 120
4200 char x
4300 key space
4400 keydown ctrl
4500 keyup ctrl
5000 click 10 10
6600 click 20 20
9000 close
9000 answer no
9500 close
9500 answer yes
EOF

run_window() {
  cp -r "$TMP/game" "$TMP/wgame"
  rc=0
  "$BIN" --events "$TMP/feed.txt" --record "$TMP/rec.txt" --dump-vars "$TMP/w.json" --trace-text "$TMP/w.txt" \
    "$TMP/wgame" >/dev/null 2>"$TMP/werr" || rc=$?
  echo "$rc"
}
wrc="$(run_window)"
[ "$wrc" -eq 0 ] || fail "window run exited $wrc: $(cat "$TMP/werr")"
[ -s "$TMP/rec.txt" ] || fail "no recording written"
for ev in "release 320 240" "move 100 100" "wheel 120" "char x" "keydown space" "charcode 32" "keyup ctrl" "close" "answer no" "answer yes"; do
  grep -q " $ev\$" "$TMP/rec.txt" || fail "the recording lacks '$ev': $(cat "$TMP/rec.txt")"
done
grep -q '"1": [1-9]' "$TMP/w.json" || fail "the window run read no timer: $(cat "$TMP/w.json")"
[ "$(grep -c 'Line' "$TMP/w.txt")" -eq 4 ] || fail "the window run showed: $(cat "$TMP/w.txt")"

cp -r "$TMP/game" "$TMP/hgame"
hrc=0
"$BIN" --headless --events "$TMP/rec.txt" --dump-vars "$TMP/h.json" --trace-text "$TMP/h.txt" "$TMP/hgame" \
  >/dev/null 2>"$TMP/herr" || hrc=$?
[ "$hrc" -eq "$wrc" ] || fail "replay exited $hrc, the recorded run $wrc: $(cat "$TMP/herr")"
cmp -s "$TMP/w.json" "$TMP/h.json" || fail "variables differ: window $(cat "$TMP/w.json") replay $(cat "$TMP/h.json")"
cmp -s "$TMP/w.txt" "$TMP/h.txt" || fail "transcripts differ: window $(cat "$TMP/w.txt") replay $(cat "$TMP/h.txt")"

# The player's own input: real clicks and a key through an X server (Xvfb,
# xdotool) into the SDL window; whatever their timing, the replay ends the
# same.
if command -v xvfb-run >/dev/null && command -v xdotool >/dev/null; then
  mkdir "$TMP/xgame"
  printf '*define\ncaption "Recorded"\ngame\n*start\nbg #204060,1\nresettimer\nclick\ngettimer %%1\nclick\ngettimer %%2\nclick\ngettimer %%3\nmov %%4,1\nend\n' >"$TMP/xgame/0.txt"
  cp -r "$TMP/xgame" "$TMP/xgame2"
  cat >"$TMP/player.sh" <<PLAYER
"$BIN" --record "$TMP/xrec.txt" --dump-vars "$TMP/xw.json" "$TMP/xgame" 2>"$TMP/xerr" &
pid=\$!
wid=
for i in \$(seq 100); do wid=\$(xdotool search --name Recorded 2>/dev/null | head -1); [ -n "\$wid" ] && break; sleep 0.2; done
for i in \$(seq 60); do
  kill -0 \$pid 2>/dev/null || break
  xdotool mousemove --window "\$wid" \$((40 + i * 7)) \$((30 + i * 5)) click 1 2>/dev/null || true
  [ \$i -eq 2 ] && xdotool key --window "\$wid" a 2>/dev/null || true
  sleep 0.4
done
kill -0 \$pid 2>/dev/null && { kill \$pid; echo "the window run did not end" >>"$TMP/xerr"; }
wait \$pid; echo \$? >"$TMP/xrc"
PLAYER
  # (The X and D-Bus libraries keep allocations to their end, which a
  # sanitizer build would report as leaks of this run.)
  env -u SDL_VIDEODRIVER ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" bash "$TMP/player.sh" ||
    fail "the X run failed: $(cat "$TMP/xerr" 2>/dev/null)"
  [ "$(cat "$TMP/xrc")" -eq 0 ] || fail "the X window run exited $(cat "$TMP/xrc"): $(cat "$TMP/xerr")"
  grep -q ' release ' "$TMP/xrec.txt" || fail "no click recorded: $(cat "$TMP/xrec.txt")"
  grep -q '"4": 1' "$TMP/xw.json" || fail "the X window run did not end its game: $(cat "$TMP/xw.json")"
  rc=0
  "$BIN" --headless --events "$TMP/xrec.txt" --dump-vars "$TMP/xh.json" "$TMP/xgame2" >/dev/null 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || fail "the replay of the X run exited $rc"
  cmp -s "$TMP/xw.json" "$TMP/xh.json" || fail "X run $(cat "$TMP/xw.json") replay $(cat "$TMP/xh.json")"
else
  echo "no xvfb-run or xdotool: the run with real input is left out"
fi

# A recording that cannot be written is refused at the start.
rc=0
"$BIN" --record "$TMP/no/such/dir/rec.txt" "$TMP/game" >/dev/null 2>"$TMP/err" || rc=$?
[ "$rc" -eq 1 ] || fail "unwritable recording: exit $rc"
grep -q -- "--record" "$TMP/err" || fail "unwritable recording: $(cat "$TMP/err")"
# Recording is for window runs.
rc=0
"$BIN" --headless --record "$TMP/rec2.txt" "$TMP/game" >/dev/null 2>"$TMP/err" || rc=$?
[ "$rc" -eq 1 ] || fail "--headless --record: exit $rc"
echo "record and replay: ok"
