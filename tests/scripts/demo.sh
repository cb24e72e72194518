#!/usr/bin/env bash
# The bundled demo game (examples/demo) is played headless through both
# choices with the event script tests/demo/playthrough.events: each run
# starts at the title, takes its branch, reaches its ending and leaves
# through the title's exit button (exit code 0).
# Usage: bash demo.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
SRC="$2"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A copy of the game, so that nothing the run writes lands in the sources.
cp -r "$SRC/examples/demo" "$TMP/game"
cd "$TMP"
EVENTS="$SRC/tests/demo/playthrough.events"
# The second choice lies one line (32 pixels) lower.
sed 's/^\(33600 move\|34000 click\) 150 392$/\1 150 424/' "$EVENTS" > second.events
grep -q '^34000 click 150 424$' second.events || fail "the choice lines of playthrough.events changed"

play() {  # EVENTS NAME: runs the game, leaves NAME.json and NAME.txt
  "$BIN" --headless --events "$1" --max-ms 180000 --dump-vars "$2.json" --trace-text "$2.txt" \
    --audio-log "$2.audio" game ||
    fail "the demo ($2) exited $?"
}
play "$EVENTS" first
play second.events second

python3 - <<'PY' || fail "demo variables: $(cat first.json second.json)"
import json
for name, ending, title in (("first", 1, "星之约定"), ("second", 2, "书页间的星光")):
    d = json.load(open(name + ".json", encoding="utf-8"))
    assert d["num"].get("50") == ending, (name, d)   # %ending
    assert d["str"].get("10") == title, (name, d)    # the ending's name
PY
for name in first second; do
  grep -qx '搬到这座小镇的第三天，我起得特别早。@' $name.txt || fail "$name: the first scene: $(cat $name.txt)"
  grep -qx '我想了想——' $name.txt || fail "$name: no choice: $(cat $name.txt)"
done
grep -qx '夜里的山丘上，满天都是星星。@' first.txt || fail "first choice: no hill scene"
grep -qx '我们点亮了台灯，一页一页地翻着旧书。@' second.txt || fail "second choice: no reading scene"
if grep -q '我们点亮了台灯' first.txt || grep -q '夜里的山丘上' second.txt; then fail "a run showed both branches"; fi
[ "$(wc -l <first.txt)" -eq 43 ] || fail "the first path shows $(wc -l <first.txt) text lines, want 43"
[ "$(wc -l <second.txt)" -eq 41 ] || fail "the second path shows $(wc -l <second.txt) text lines, want 41"
# The sound: title music, voices and effects, each branch's music.
for name in first second; do
  grep -q ' music-play ch=-1 file=bgm/title.ogg loop=1 ' $name.audio || fail "$name: no title music"
  grep -q ' play ch=0 file=voice/xing01.ogg loop=0 ' $name.audio || fail "$name: no voice on channel 0"
  grep -q ' play ch=199 file=bgm/library_loop.ogg loop=1 ' $name.audio || fail "$name: no library loop"
  tail -1 $name.audio | grep -q ' music-stop ch=-1 file=bgm/title.ogg ' || fail "$name: the music did not stop at the end"
done
grep -q ' music-play ch=-1 file=bgm/night.ogg ' first.audio || fail "first choice: no night music"
grep -q ' play ch=0 file=voice/xing06.ogg ' second.audio || fail "second choice: no voice of the reading scene"
if grep -q 'bgm/night.ogg' second.audio; then fail "the second choice played the night music"; fi
echo "demo: ok"
