#!/usr/bin/env bash
# A game folder that cannot be written (a read-only install): saves and the
# persistent files go to $XDG_DATA_HOME/torvellan/<game folder name>, which
# is made at start and said once on standard error; the next run reads the
# global variables from there. Run as root, the engine is started as user
# nobody, for whom the game folder is read-only.
# Usage: bash save_fallback.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
TMP="$(mktemp -d)"
trap 'chmod -R u+w "$TMP" 2>/dev/null; rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
chmod 755 "$TMP"
GAME="$TMP/My Game"
DATA="$TMP/data"
mkdir -p "$GAME" "$DATA"
printf '*define\nglobalon\ngame\n*start\nmov %%1,%%300\nadd %%300,1\nsavegame 1\nend\n' >"$GAME/0.txt"

if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || { echo "setpriv is missing"; exit 77; }
  chown 65534:65534 "$DATA"
  AS=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  chmod a-w "$GAME"
  AS=()
fi

run() {
  "${AS[@]}" env XDG_DATA_HOME="$DATA" HOME="$TMP" "$BIN" --headless --encoding gbk \
    --dump-vars "$DATA/vars.json" "$GAME" >"$TMP/out" 2>"$TMP/err" || fail "exit $?: $(cat "$TMP/err")"
}

run
SAVES="$DATA/torvellan/My Game"
[ "$(grep -c 'saves go to' "$TMP/err")" -eq 1 ] || fail "the fallback folder is not said once: $(cat "$TMP/err")"
grep -q "$SAVES" "$TMP/err" || fail "the message does not name the folder: $(cat "$TMP/err")"
for f in save1.dat gloval.sav envdata; do
  [ -s "$SAVES/$f" ] || fail "$f was not written to $SAVES"
  [ ! -e "$GAME/$f" ] || fail "$f appeared in the read-only game folder"
done
grep -q '"300": 1' "$DATA/vars.json" || fail "first run: $(cat "$DATA/vars.json")"

# The second run reads the global variable it left there.
run
grep -q '"1": 1' "$DATA/vars.json" || fail "second run did not read the globals back: $(cat "$DATA/vars.json")"
grep -q '"300": 2' "$DATA/vars.json" || fail "second run: $(cat "$DATA/vars.json")"
echo "save_fallback: ok"
