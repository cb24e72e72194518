#!/usr/bin/env bash
# Reads are bounded and never block: a script or picture that is a sparse
# giant, a device or a FIFO ends the run with one clear line, the variable
# dump written and the temporary folder removed (exit 1 before the script
# runs, 2 while it runs); an allocation that fails while the script runs is
# reported the same way, never an abort.
# Usage: bash bounded_reads.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# run NAME WANT_CODE WANT_TEXT GAME [ulimit -v KB]: one headless run, checked.
run() {
  local name="$1" want="$2" text="$3" game="$4" vmem="${5:-}"
  mkdir -p "$TMP/tmpdir-$name"
  rm -f "$TMP/vars.json"
  local rc=0
  ( [ -n "$vmem" ] && ulimit -v "$vmem"
    TMPDIR="$TMP/tmpdir-$name" exec timeout 20 "$BIN" --headless --max-ms 60000 \
      --dump-vars "$TMP/vars.json" "$game" ) >/dev/null 2>"$TMP/err" </dev/null || rc=$?
  [ "$rc" -ne 124 ] || fail "$name: hung (killed after 20 s)"
  [ "$rc" -eq "$want" ] || fail "$name: exit $rc, want $want; stderr: $(cat "$TMP/err")"
  grep -q -- "$text" "$TMP/err" || fail "$name: stderr lacks '$text': $(cat "$TMP/err")"
  [ -f "$TMP/vars.json" ] || fail "$name: no variable dump"
  [ -z "$(ls -A "$TMP/tmpdir-$name")" ] || fail "$name: temporary folder left: $(ls "$TMP/tmpdir-$name")"
}

# The script itself.
mkdir "$TMP/sparse"
truncate -s 5G "$TMP/sparse/0.txt"
run "sparse 5 GB script" 1 "too large" "$TMP/sparse"
[ "$(wc -l <"$TMP/err")" -eq 1 ] || fail "sparse script: more than one line: $(cat "$TMP/err")"

mkdir "$TMP/zero"
ln -s /dev/zero "$TMP/zero/0.txt"
run "0.txt -> /dev/zero" 1 "0.txt: not a regular file" "$TMP/zero"
[ "$(wc -l <"$TMP/err")" -eq 1 ] || fail "/dev/zero script: more than one line: $(cat "$TMP/err")"

mkdir "$TMP/fifo"
mkfifo "$TMP/fifo/0.txt"
run "FIFO script" 1 "0.txt: not a regular file" "$TMP/fifo"

mkdir "$TMP/fifo1"
printf '*define\ngame\n*start\nend\n' >"$TMP/fifo1/0.txt"
mkfifo "$TMP/fifo1/1.txt"
run "FIFO as a later file" 1 "1.txt: not a regular file" "$TMP/fifo1"

# Pictures: refused like a missing file (the load error of the script), never read.
for kind in sparse zero fifo; do
  g="$TMP/pic-$kind"
  mkdir "$g"
  printf '*define\ngame\n*start\nmov %%1,5\nbg "big.bmp",1\nmov %%1,6\nend\n' >"$g/0.txt"
  case $kind in
    sparse) truncate -s 50G "$g/big.bmp" ;;
    zero) ln -s /dev/zero "$g/big.bmp" ;;
    fifo) mkfifo "$g/big.bmp" ;;
  esac
  rc=0
  TMPDIR="$TMP" timeout 20 "$BIN" --headless --dump-vars "$TMP/vars.json" "$g" >/dev/null 2>"$TMP/err" </dev/null || rc=$?
  [ "$rc" -ne 124 ] || fail "picture $kind: hung"
  [ "$rc" -le 2 ] || fail "picture $kind: exit $rc: $(cat "$TMP/err")"
  grep -q '"1": 5' "$TMP/vars.json" || fail "picture $kind: did not reach the bg command"
done

# An allocation that fails in the script phase: a 900 MB picture (under the
# read cap) with the address space held to 600 MB. A sanitizer build maps
# terabytes of shadow memory and cannot start under such a limit.
if [ "${TVL_SANITIZED:-}" = 1 ]; then
  echo "bounded reads: ok (the allocation-failure case needs a build without sanitizers)"
  exit 0
fi
mkdir "$TMP/oom"
printf '*define\ngame\n*start\nmov %%1,5\nbg "big.bmp",1\nend\n' >"$TMP/oom/0.txt"
truncate -s 900M "$TMP/oom/big.bmp"
run "allocation failure" 2 "out of memory" "$TMP/oom" 600000
[ "$(wc -l <"$TMP/err")" -eq 1 ] || fail "allocation failure: more than one line: $(cat "$TMP/err")"
grep -q '"1": 5' "$TMP/vars.json" || fail "allocation failure: the dump lacks the variables"
echo "bounded reads: ok"
