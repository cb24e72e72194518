#!/usr/bin/env bash
# --dump-vars writes the variables as JSON at every kind of end: normal end
# (exit 0), script error (exit 2) and the headless time limit (exit 3), and
# --max-ms stops an endless loop with exit 3.
# Usage: bash dump_vars.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir "$TMP/game"

# run WANT_EXIT SCRIPT [OPTIONS...]: runs the script headless with --dump-vars.
run() {
  local want="$1" script="$2"; shift 2
  printf '%b' "$script" >"$TMP/game/0.txt"
  rm -f "$TMP/vars.json"
  local rc=0
  "$BIN" --headless --encoding gbk --dump-vars "$TMP/vars.json" "$@" "$TMP/game" >"$TMP/out" 2>"$TMP/err" || rc=$?
  [ "$rc" -eq "$want" ] || fail "exit $rc, want $want for: $script (stderr: $(cat "$TMP/err"))"
  [ -s "$TMP/vars.json" ] || fail "no variable dump after exit $rc"
}
# check PYTHON_EXPRESSION: evaluated with d = the parsed dump.
check() {
  python3 -c 'import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
assert set(d) == {"num", "str"}, d
assert all(isinstance(v, int) for v in d["num"].values()), d
assert all(isinstance(v, str) for v in d["str"].values()), d
if not eval(sys.argv[2]):
    sys.exit("dump check failed: %s\n%s" % (sys.argv[2], json.dumps(d, ensure_ascii=False)))' \
    "$TMP/vars.json" "$1" || fail "dump: $1"
}

# Normal end: numbers (negative too), strings with a backslash, a tab and
# GBK text, zero values left out.
run 0 '*define\ngame\n*start\nmov %5,12\nmov %6,-7\nmov %7,0\nmov %4095,1\nmov $1,"a\\b"\nmov $2,"\xc4\xe3\xba\xc3"\nmov $3,"tab\there"\nend\n'
check 'd["num"] == {"5": 12, "6": -7, "4095": 1}'
check 'd["str"]["1"] == "a\\b" and d["str"]["2"] == "你好"'
check 'd["str"]["3"] == "tab\there" and len(d["str"]) == 3'

# Script error: the values stored before the error are there.
run 2 '*define\ngame\n*start\nmov %1,41\ninc %1\ndiv %1,0\nmov %2,1\nend\n'
check 'd["num"] == {"1": 42}'

# Time limit: an endless loop stops with exit 3, quickly, and its counter is
# dumped. One virtual millisecond passes per 1000 statements.
SECONDS=0
run 3 '*define\ngame\n*start\n*l\ninc %1\ngoto *l\n' --max-ms 3000
[ "$SECONDS" -lt 60 ] || fail "--max-ms 3000 took $SECONDS s"
check '500000 < d["num"]["1"] < 2000000'

# The dump is valid JSON even when nothing is set.
run 0 '*define\ngame\n*start\nend\n'
check 'd == {"num": {}, "str": {}}'
echo "dump_vars: ok"
