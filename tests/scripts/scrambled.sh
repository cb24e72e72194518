#!/usr/bin/env bash
# Scrambled single-file scripts made with tools/tvlnscramble: tvlnsrc.dat and
# tvlnsrc.zat run like the plain script, a numbered 0.txt wins over them, and
# errors name the scrambled file.
# Usage: bash scrambled.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
SCRAMBLE="$(dirname "$BIN")/tvlnscramble"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$SCRAMBLE" ] || fail "no tvlnscramble beside $BIN"

printf '*define\ngame\n*start\nmov %%1,5\nmov $1,"\xc4\xe3\xba\xc3"\nend\n' >"$TMP/plain.txt"
for form in dat zat; do
  mkdir "$TMP/$form"
  "$SCRAMBLE" encode --form "$form" "$TMP/plain.txt" "$TMP/$form/tvlnsrc.$form" || fail "encode $form exited $?"
  cmp -s "$TMP/plain.txt" "$TMP/$form/tvlnsrc.$form" && fail "encode $form left the bytes as they were"
  "$SCRAMBLE" decode --form "$form" "$TMP/$form/tvlnsrc.$form" "$TMP/back.txt" || fail "decode $form exited $?"
  cmp -s "$TMP/plain.txt" "$TMP/back.txt" || fail "decode $form does not restore the script"
  "$BIN" --headless --encoding gbk --dump-vars "$TMP/$form.json" "$TMP/$form" || fail "tvlnsrc.$form game exited $?"
  python3 -c 'import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
sys.exit(d != {"num": {"1": 5}, "str": {"1": "你好"}})' "$TMP/$form.json" || fail "tvlnsrc.$form: $(cat "$TMP/$form.json")"
done
# The two forms use different keys.
cmp -s "$TMP/dat/tvlnsrc.dat" "$TMP/zat/tvlnsrc.zat" && fail "dat and zat scramble the same way"

# A numbered 0.txt is read in preference to the scrambled file.
printf '*define\ngame\n*start\nmov %%1,9\nend\n' >"$TMP/dat/0.txt"
"$BIN" --headless --dump-vars "$TMP/both.json" "$TMP/dat" || fail "0.txt + tvlnsrc.dat exited $?"
python3 -c 'import json, sys; sys.exit(json.load(open(sys.argv[1]))["num"] != {"1": 9})' "$TMP/both.json" ||
  fail "0.txt did not win over tvlnsrc.dat"

# An error in a scrambled script names the scrambled file and the line.
mkdir "$TMP/err"
printf '*define\ngame\n*start\n\nbogus\n' >"$TMP/bad.txt"
"$SCRAMBLE" encode --form dat "$TMP/bad.txt" "$TMP/err/tvlnsrc.dat"
rc=0
"$BIN" --headless "$TMP/err" 2>"$TMP/stderr" || rc=$?
[ "$rc" -eq 2 ] || fail "scrambled script error exited $rc, want 2"
grep -qx "tvlnsrc.dat line:5" "$TMP/stderr" || fail "no 'tvlnsrc.dat line:5' in: $(cat "$TMP/stderr")"

# Bad usage of the tool: exit 1.
for args in "" "encode" "mix --form dat a b" "encode --form xyz a b" "encode --form dat $TMP/none $TMP/o"; do
  rc=0
  # shellcheck disable=SC2086
  "$SCRAMBLE" $args >/dev/null 2>&1 || rc=$?
  [ "$rc" -eq 1 ] || fail "tvlnscramble $args exited $rc, want 1"
done
"$SCRAMBLE" --help >/dev/null || fail "tvlnscramble --help exited $?"
echo "scrambled: ok"
