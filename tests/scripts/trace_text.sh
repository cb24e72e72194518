#!/usr/bin/env bash
# --trace-text appends every text line, converted to UTF-8, one per line;
# variables in text lines are shown as full-width digits and strings.
# Usage: bash trace_text.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir "$TMP/game"

# A GBK game. Commands between text lines and a
# command line are not traced.
printf '%s\n' '*define' 'game' '*start' 'mov %3,-12' 'mov $1,"旅人"' \
  '你好，$1。' 'mov %4,2024' '数字%3和%4' 'end' | iconv -f UTF-8 -t GBK >"$TMP/game/0.txt"
printf 'earlier line\n' >"$TMP/trace.txt"
"$BIN" --headless --encoding gbk --trace-text "$TMP/trace.txt" "$TMP/game" || fail "GBK game exited $?"
printf '%s\n' 'earlier line' '你好，旅人。' '数字－１２和２０２４' >"$TMP/want.txt"
cmp -s "$TMP/want.txt" "$TMP/trace.txt" || fail "GBK trace differs: $(diff "$TMP/want.txt" "$TMP/trace.txt")"

# The same in a Shift-JIS game.
printf '%s\n' '*define' 'game' '*start' 'mov %3,7' '「こんにちは」%3' 'end' |
  iconv -f UTF-8 -t CP932 >"$TMP/game/0.txt"
rm -f "$TMP/trace.txt"
"$BIN" --headless --encoding sjis --trace-text "$TMP/trace.txt" "$TMP/game" || fail "SJIS game exited $?"
printf '%s\n' '「こんにちは」７' >"$TMP/want.txt"
cmp -s "$TMP/want.txt" "$TMP/trace.txt" || fail "SJIS trace differs: $(diff "$TMP/want.txt" "$TMP/trace.txt")"

# A relative trace path is taken from the directory torvellan was started in.
rm -f "$TMP/trace.txt"
(cd "$TMP" && "$BIN" --headless --encoding sjis --trace-text trace.txt game) || fail "relative path run failed"
cmp -s "$TMP/want.txt" "$TMP/trace.txt" || fail "relative trace path not honoured"
echo "trace_text: ok"
