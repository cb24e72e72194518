#!/usr/bin/env bash
# The dialogs on the command line: an event script answers the input
# dialogs, the text field and the close question; the variable dump shows
# what the game received, and the run ends with exit code 0.
# Usage: bash dialogs.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir "$TMP/game"
cat >"$TMP/game/0.txt" <<'GAME'
*define
game
*start
inputstr $1,"name",20,0
inputnum %1,"number"
textfield $2,10,10,200,40,12,24,0
getret %2
yesnobox %3,"again?","question"
mov %6,1
wait 5000
mov %7,1
end
GAME
cat >"$TMP/ev" <<'EV'
0 answer text
0 answer text Alice
0 answer text 1-2
0 answer text -17
0 answer tab typed here
0 answer yes
EV
# Times after the game started: the events at 3000 ms come during the wait.
cat >>"$TMP/ev" <<'EV'
3000 close
3000 answer no
4000 close
4000 answer yes
EV
rc=0
"$BIN" --headless --encoding gbk --max-ms 60000 --events "$TMP/ev" --dump-vars "$TMP/vars.json" "$TMP/game" \
  2>"$TMP/err" || rc=$?
[ "$rc" -eq 0 ] || fail "exit $rc, want 0 (stderr: $(cat "$TMP/err"))"
python3 - "$TMP/vars.json" <<'PY' || fail "variables: $(cat "$TMP/vars.json")"
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
n, s = d["num"], d["str"]
assert s.get("1") == "Alice", s
assert n.get("1") == -17, n
assert s.get("2") == "typed here", s
assert n.get("2") == 1, n   # left with Tab
assert n.get("3") == 1, n
assert n.get("6") == 1, n   # the first close was answered No: the game went on
assert "7" not in n, n      # the second was answered Yes: it ended during the wait
PY
[ -f "$TMP/game/envdata" ] || fail "the shutdown wrote no envdata"
