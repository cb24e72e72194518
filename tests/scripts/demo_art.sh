#!/usr/bin/env bash
# The pictures of the demo game are reproducible: tvldemoart draws them
# again into a temporary folder, and every file equals the one in
# examples/demo byte for byte.
# Usage: bash demo_art.sh TORVELLAN_BINARY SOURCE_DIR
# The tool is $TVLDEMOART (set by tests/CMakeLists.txt), else the
# tvldemoart next to the engine.
set -euo pipefail
BIN="$1"
SRC="$2"
TOOL="${TVLDEMOART:-$(dirname "$BIN")/tvldemoart}"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$TOOL" ] || fail "no tvldemoart at $TOOL"

"$TOOL" "$TMP/art" || fail "tvldemoart exited $?"
names="$("$TOOL" --list)" || fail "tvldemoart --list exited $?"
[ "$(wc -l <<<"$names")" -ge 10 ] || fail "tvldemoart lists only: $names"
bad=0
while read -r name; do
  [ -f "$TMP/art/$name" ] || { echo "not written: $name" >&2; bad=1; continue; }
  [ -f "$SRC/examples/demo/$name" ] || { echo "not in examples/demo: $name" >&2; bad=1; continue; }
  cmp -s "$TMP/art/$name" "$SRC/examples/demo/$name" || { echo "differs: $name" >&2; bad=1; }
done <<<"$names"
[ "$bad" -eq 0 ] || fail "examples/demo does not hold the pictures tvldemoart draws (run scripts/make-demo-art.sh)"
# Everything written is listed.
[ "$(cd "$TMP/art" && find . -type f | wc -l)" -eq "$(wc -l <<<"$names")" ] || fail "tvldemoart writes files it does not list"

# --bmp2png turns a BMP into a PNG of the same picture size.
"$TOOL" --bmp2png "$SRC/examples/demo/cursor0.bmp" "$TMP/cursor0.png" || fail "--bmp2png exited $?"
python3 - "$TMP/cursor0.png" <<'PY' || fail "--bmp2png wrote no 72 x 24 PNG"
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", data[:16]
assert struct.unpack(">II", data[16:24]) == (72, 24), struct.unpack(">II", data[16:24])
PY
echo "demo art: ok ($(wc -l <<<"$names") files)"
