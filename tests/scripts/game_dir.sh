#!/usr/bin/env bash
# Where the game is found: GAME_DIR given relative or absolute from another
# directory, the current directory when none is given, and file names of the
# game resolved case-insensitively ("0.TXT").
# Usage: bash game_dir.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$TMP/games/one" "$TMP/elsewhere/deeper"
printf '*define\ngame\n*start\nmov %%1,11\nend\n' >"$TMP/games/one/0.txt"

value_of_1() {
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["num"].get("1", 0))' "$1"
}

# Relative GAME_DIR and relative dump path, from an unrelated directory.
(cd "$TMP/elsewhere/deeper" && "$BIN" --headless --dump-vars vars.json ../../games/one) ||
  fail "relative GAME_DIR exited $?"
[ "$(value_of_1 "$TMP/elsewhere/deeper/vars.json")" = 11 ] || fail "relative GAME_DIR: wrong game ran"
[ ! -e "$TMP/games/one/vars.json" ] || fail "the relative dump path was taken inside the game folder"

# Absolute GAME_DIR.
(cd / && "$BIN" --headless --dump-vars "$TMP/abs.json" "$TMP/games/one") || fail "absolute GAME_DIR exited $?"
[ "$(value_of_1 "$TMP/abs.json")" = 11 ] || fail "absolute GAME_DIR: wrong game ran"

# No GAME_DIR: the current directory.
(cd "$TMP/games/one" && "$BIN" --headless --dump-vars "$TMP/cwd.json") || fail "no GAME_DIR exited $?"
[ "$(value_of_1 "$TMP/cwd.json")" = 11 ] || fail "no GAME_DIR: the current directory was not used"

# Script file names match case-insensitively.
mkdir "$TMP/games/upper"
printf '*define\ngame\n*start\nmov %%1,22\nend\n' >"$TMP/games/upper/0.TXT"
"$BIN" --headless --dump-vars "$TMP/upper.json" "$TMP/games/upper" || fail "0.TXT game exited $?"
[ "$(value_of_1 "$TMP/upper.json")" = 22 ] || fail "0.TXT was not read"

# A GAME_DIR that is a file, not a folder.
rc=0
"$BIN" --headless "$TMP/games/one/0.txt" 2>"$TMP/err" || rc=$?
[ "$rc" -eq 1 ] || fail "a file as GAME_DIR exited $rc, want 1"
echo "game_dir: ok"
