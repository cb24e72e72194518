#!/usr/bin/env bash
# torvellan --lint: the demo is clean (exit 0, nothing on stdout); a broken
# game gives "FILE:LINE: message" lines and exit 1; a file found only in an
# archive of the game counts as present. Also the start-up message of a
# folder without a script, for lint and for a normal run.
# Usage: bash lint.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
SRC="$2"
TVAPACK="$(dirname "$BIN")/tvapack"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$BIN" --help | grep -q -- '--lint' || fail "--help does not mention --lint"
rc=0
"$BIN" --lint "$SRC/examples/demo" >"$TMP/out" 2>"$TMP/err" || rc=$?
[ "$rc" -eq 0 ] || fail "demo: exit $rc, want 0: $(cat "$TMP/out" "$TMP/err")"
[ ! -s "$TMP/out" ] || fail "demo: findings: $(cat "$TMP/out")"

mkdir -p "$TMP/game/art/bg"
printf '*define\ntva\ngame\n*start\nbg "bg/packed.bmp",1\nbogus 1\ngoto *gone\n' >"$TMP/game/0.txt"
printf '*extra\nlsp 1,":a;pic/none.png",0,0\nend\n' >"$TMP/game/1.txt"
printf 'BM' >"$TMP/game/art/bg/packed.bmp"
"$TVAPACK" create --kind 0 "$TMP/game/arc.tva" "$TMP/game/art" >/dev/null
rc=0
"$BIN" --lint "$TMP/game" >"$TMP/out" 2>"$TMP/err" || rc=$?
[ "$rc" -eq 1 ] || fail "broken game: exit $rc, want 1"
cat >"$TMP/want" <<'WANT'
0.txt:6: unknown command "bogus"
0.txt:7: jump to a missing label *gone
1.txt:2: picture file not found (neither loose nor in an archive): pic/none.png
WANT
diff -u "$TMP/want" "$TMP/out" || fail "broken game: report differs"
grep -qx 'lint: 3 problems found' "$TMP/err" || fail "no summary: $(cat "$TMP/err")"

# Without `tva` the engine does not look into the archive: the picture is missing.
sed -i '/^tva$/d' "$TMP/game/0.txt"
rc=0
"$BIN" --lint "$TMP/game" >"$TMP/out" 2>"$TMP/err" || rc=$?
grep -q '^0.txt:4: picture file not found (neither loose nor in an archive): bg/packed.bmp$' "$TMP/out" ||
  fail "archive without tva: $(cat "$TMP/out")"

mkdir "$TMP/empty"
want="torvellan: no script found in $TMP/empty (looked for 0.txt … 99.txt, 00.txt … 09.txt, tvlnsrc.zat, tvlnsrc.dat)"
for mode in --lint --headless; do
  rc=0
  "$BIN" $mode "$TMP/empty" >"$TMP/out" 2>"$TMP/err" || rc=$?
  [ "$rc" -eq 1 ] || fail "$mode without a script: exit $rc, want 1"
  [ "$(cat "$TMP/err")" = "$want" ] || fail "$mode without a script: '$(cat "$TMP/err")', want '$want'"
done
echo "lint: ok"
