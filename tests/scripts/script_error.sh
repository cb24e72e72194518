#!/usr/bin/env bash
# A script error exits 2 and prints the title line, then the composed message
# (text, "FILE line:N", excerpt) on stderr.
# Usage: bash script_error.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir "$TMP/game"

# run EXPECTED_TITLE EXPECTED_TEXT EXPECTED_LOCATION SCRIPT (location "": not checked)
run() {
  printf '%b' "$4" >"$TMP/game/0.txt"
  local rc=0
  "$BIN" --headless "$TMP/game" >"$TMP/out" 2>"$TMP/err" || rc=$?
  [ "$rc" -eq 2 ] || fail "exit $rc, want 2 for: $4 (stderr: $(cat "$TMP/err"))"
  [ "$(sed -n 1p "$TMP/err")" = "$1" ] || fail "title line '$(sed -n 1p "$TMP/err")', want '$1'"
  [ "$(sed -n 2p "$TMP/err")" = "$2" ] || fail "text line '$(sed -n 2p "$TMP/err")', want '$2'"
  [ -z "$3" ] || grep -qx "$3" "$TMP/err" || fail "no line '$3' in: $(cat "$TMP/err")"
}
run "语法错误" "不正な命令\"bogus\"です。" "0.txt line:5" '*define\ngame\n*start\nmov %1,1\nbogus\nend\n'
run "０除算エラー" "０で除算しました。" "0.txt line:4" '*define\ngame\n*start\ndiv %1,0\nend\n'
run "标号错误" "标签*nowhere不存在" "0.txt line:4" '*define\ngame\n*start\ngoto *nowhere\n'
# Running off the end of the script is an error too; it is reported at the
# last line of the last file there is, with a line of advice under the text.
run "脚本错误" "已到达文件末尾。" "0.txt line:4" '*define\ngame\n*start\nmov %1,1\n'
[ "$(sed -n 3p "$TMP/err")" = 'The script ran past its last line: end the game with `end` or jump back with `goto`.' ] ||
  fail "no advice under the end-of-script error: $(cat "$TMP/err")"
# A missing comma: the advice says what the command takes.
run "语法错误" "该有逗号的地方没有逗号。" "0.txt line:4" '*define\ngame\n*start\nmov %1 2\n'
sed -n 3p "$TMP/err" | grep -q '^`mov` takes %v,n: ' || fail "no usage under the missing comma: $(cat "$TMP/err")"

# The excerpt shows the failing line marked with '>'.
run "语法错误" "不正な命令\"bogus\"です。" "0.txt line:5" '*define\ngame\n*start\nmov %1,1\nbogus\nend\n'
grep -qx '>bogus' "$TMP/err" || fail "excerpt does not mark the failing line: $(cat "$TMP/err")"

# Line numbers count from the start of the numbered file that holds the error.
printf '*define\ngame\n' >"$TMP/game/0.txt"
printf '*start\n\n\nbogus2\n' >"$TMP/game/1.txt"
rc=0; "$BIN" --headless "$TMP/game" 2>"$TMP/err" || rc=$?
[ "$rc" -eq 2 ] || fail "numbered files: exit $rc, want 2"
grep -qx "1.txt line:4" "$TMP/err" || fail "numbered files: no '1.txt line:4' in: $(cat "$TMP/err")"
echo "script_error: ok"
