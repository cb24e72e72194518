#!/usr/bin/env bash
# Command-line contract: --help and --version, bad usage exits 1 with a
# one-line reason on stderr.
# Usage: bash cli_options.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$BIN" --help >"$TMP/out" || fail "--help exited $?"
grep -q '^Usage: torvellan \[OPTIONS\] \[GAME_DIR\]' "$TMP/out" || fail "--help shows no usage line"
for opt in --headless --events --auto-click --max-ms --dump-vars --trace-text --encoding; do
  grep -q -- "$opt" "$TMP/out" || fail "--help does not mention $opt"
done
"$BIN" --version >"$TMP/out" || fail "--version exited $?"
grep -Eq '^torvellan [0-9]+\.[0-9]+\.[0-9]+$' "$TMP/out" || fail "--version printed: $(cat "$TMP/out")"

mkdir "$TMP/game"
printf '*define\ngame\n*start\nend\n' >"$TMP/game/0.txt"

# Each bad command line: exit 1, exactly one line on stderr, naming the problem.
check_usage() {
  local want="$1"; shift
  local rc=0
  "$BIN" "$@" >"$TMP/out" 2>"$TMP/err" </dev/null || rc=$?
  [ "$rc" -eq 1 ] || fail "'$*' exited $rc, want 1"
  [ "$(wc -l <"$TMP/err")" -eq 1 ] || fail "'$*' printed more than one line: $(cat "$TMP/err")"
  grep -q -- "$want" "$TMP/err" || fail "'$*' reason lacks '$want': $(cat "$TMP/err")"
}
check_usage "--bogus" --bogus "$TMP/game"
check_usage "--max-ms" --headless --max-ms abc "$TMP/game"
check_usage "--max-ms" --headless --max-ms -5 "$TMP/game"
check_usage "--auto-click" --headless --auto-click 0 "$TMP/game"
check_usage "--encoding" --headless --encoding latin1 "$TMP/game"
check_usage "--dump-vars" --headless "$TMP/game" --dump-vars
check_usage "need --headless" --max-ms 100 "$TMP/game"
check_usage "more than one game folder" --headless "$TMP/game" "$TMP/game"
check_usage "not found" --headless "$TMP/no-such-folder"
check_usage "events" --headless --events "$TMP/no-such-file" "$TMP/game"

# The good command line for comparison: exits 0.
"$BIN" --headless "$TMP/game" || fail "a plain game exited $?"
echo "cli_options: ok"
