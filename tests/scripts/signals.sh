#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP end a running game in order, without asking:
# exit code 128 + the signal, kidoku.dat and the --dump-vars file written,
# the private temporary folder removed; headless in a loop with waits and in
# one without, and in a window (SDL's dummy driver).
# Usage: bash signals.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
set -m  # background jobs keep SIGINT (without job control bash ignores it in them)
BIN="$1"
TMP="$(mktemp -d)"
PID=""
cleanup() {
  if [ -n "$PID" ]; then kill -KILL "$PID" 2>/dev/null || true; fi
  rm -rf "$TMP"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# run NAME SIGNAL WANT_EXIT LOOP [ENGINE OPTIONS...]
run() {
  local name="$1" sig="$2" want="$3" loop="$4"; shift 4
  local game="$TMP/$name"
  mkdir -p "$game" "$TMP/tmp-$name"
  # One text line tells that the game runs, then it loops for ever.
  printf '*define\nkidokuskip\ngame\n*start\nmov %%1,7\nmov $2,"x"\n\xc4\xe3\xba\xc3\n*l\n%sgoto *l\n' "$loop" \
    >"$game/0.txt"
  TMPDIR="$TMP/tmp-$name" "$BIN" --encoding gbk --dump-vars "$TMP/$name.json" --trace-text "$TMP/$name.started" \
    "$@" "$game" >"$TMP/$name.out" 2>"$TMP/$name.err" &
  PID=$!
  for _ in $(seq 200); do
    [ -s "$TMP/$name.started" ] && break
    kill -0 "$PID" 2>/dev/null || fail "$name: ended early: $(cat "$TMP/$name.err")"
    sleep 0.05
  done
  [ -s "$TMP/$name.started" ] || fail "$name: did not start within 10 s"
  [ -d "$(echo "$TMP/tmp-$name"/torvellan-*)" ] || fail "$name: no temporary folder while running"
  kill -"$sig" "$PID"
  local rc=0
  wait "$PID" || rc=$?
  PID=""
  [ "$rc" -eq "$want" ] || fail "$name: SIG$sig gave exit $rc, want $want (stderr: $(cat "$TMP/$name.err"))"
  python3 -c 'import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
assert d["num"].get("1") == 7 and d["str"].get("2") == "x", d' "$TMP/$name.json" ||
    fail "$name: no variable dump after SIG$sig"
  [ -s "$game/kidoku.dat" ] || fail "$name: kidoku.dat not written after SIG$sig"
  [ -z "$(ls -A "$TMP/tmp-$name")" ] || fail "$name: temporary folder left: $(ls -A "$TMP/tmp-$name")"
  ! grep -q "退出确认" "$TMP/$name.err" || fail "$name: asked the quit question"
}

FAR=100000000000
run term-waits TERM 143 'wait 10\n' --headless --max-ms "$FAR"
run term-busy TERM 143 'inc %%3\n' --headless --max-ms "$FAR"
run int-waits INT 130 'wait 10\n' --headless --max-ms "$FAR"
run int-busy INT 130 'inc %%3\n' --headless --max-ms "$FAR"
run hup-waits HUP 129 'wait 10\n' --headless --max-ms "$FAR"

# A window: a long wait and a busy loop, both stopped by SIGTERM at once.
if "$BIN" --help | grep -q -- '--headless' && ! SDL_VIDEODRIVER=dummy "$BIN" "$TMP/none" 2>&1 | grep -q "no window support"; then
  export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
  SECONDS=0
  run window-wait TERM 143 'wait 600000\n'
  run window-busy INT 130 'inc %%3\n'
  [ "$SECONDS" -lt 60 ] || fail "the window runs took $SECONDS s"
fi
echo "signals: ok"
