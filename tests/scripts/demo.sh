#!/usr/bin/env bash
# The bundled demo game (examples/demo) runs headless to its end and computes
# what its comments promise.
# Usage: bash demo.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
SRC="$2"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$BIN" --headless --auto-click 500 --max-ms 600000 --dump-vars "$TMP/vars.json" --trace-text "$TMP/text.txt" \
  "$SRC/examples/demo" || fail "the demo exited $?"
python3 - "$TMP/vars.json" <<'PY' || fail "demo variables: $(cat "$TMP/vars.json")"
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
num, s = d["num"], d["str"]
want = {"10": 42, "20": 55, "21": 1024, "22": 5050, "23": -12, "24": 3}
bad = {k: (num.get(k), v) for k, v in want.items() if num.get(k) != v}
assert not bad, bad
assert s["1"] == "旅人" and s["2"] == "旅人的数字是42", s
PY
grep -qx '一到一百的和是５０５０。' "$TMP/text.txt" || fail "demo text: $(cat "$TMP/text.txt")"
grep -qx '计算结果：－１２，余数３。' "$TMP/text.txt" || fail "demo text: $(cat "$TMP/text.txt")"
[ "$(wc -l <"$TMP/text.txt")" -eq 25 ] || fail "demo shows $(wc -l <"$TMP/text.txt") text lines, want 25"
echo "demo: ok"
