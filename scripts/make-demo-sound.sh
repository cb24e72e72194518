#!/usr/bin/env bash
# Makes the music, sound effects and voices of the demo game
# (examples/demo: bgm/, se/, voice/) with sox and espeak-ng. The files are
# committed, so the demo plays without this script; run it again after a
# change here. Ogg Vorbis at a low quality, mono, 22050 Hz: a few hundred
# kilobytes in all.
# Usage: scripts/make-demo-sound.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEMO="$ROOT/examples/demo"
for tool in sox espeak-ng; do
  command -v "$tool" >/dev/null || { echo "make-demo-sound: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
mkdir -p "$DEMO/bgm" "$DEMO/se" "$DEMO/voice"
RATE=22050
ogg() {  # IN.wav OUT.ogg: mono, 22050 Hz, Vorbis quality 0
  sox -q "$1" -r $RATE -c 1 -C 0 "$2"
}

# A strummed chord of plucked strings: NAME SECONDS NOTES...
strum() {
  local out="$1" len="$2"
  shift 2
  local parts=() delays=() d=0
  for n in "$@"; do
    parts+=(pl "$n")
    delays+=("$d")
    d=$(awk -v d="$d" 'BEGIN { print d + 0.06 }')
  done
  sox -q -n -r $RATE -c 1 "$out" synth "$len" "${parts[@]}" delay "${delays[@]}" remix - \
    fade 0 "$len" 0.3 norm -3
}

# A soft pad: sine tones with a slow tremolo: NAME SECONDS NOTES...
pad() {
  local out="$1" len="$2"
  shift 2
  local parts=()
  for n in "$@"; do parts+=(sine "$n"); done
  sox -q -n -r $RATE -c 1 "$out" synth "$len" "${parts[@]}" remix - tremolo 0.5 30 \
    fade q 0.8 "$len" 0.8 norm -6
}

# Title: four strummed chords (C, Am, F, G), looped by the engine.
strum "$TMP/t1.wav" 3 C3 G3 C4 E4 G4
strum "$TMP/t2.wav" 3 A2 E3 A3 C4 E4
strum "$TMP/t3.wav" 3 F2 C3 F3 A3 C4
strum "$TMP/t4.wav" 3 G2 D3 G3 B3 D4
sox -q "$TMP/t1.wav" "$TMP/t2.wav" "$TMP/t3.wav" "$TMP/t4.wav" "$TMP/title.wav" reverb 40
ogg "$TMP/title.wav" "$DEMO/bgm/title.ogg"

# Dawn: a pad over two chords, with a high plucked line.
pad "$TMP/d1.wav" 4 D3 A3 F#4
pad "$TMP/d2.wav" 4 G3 B3 D4
sox -q "$TMP/d1.wav" "$TMP/d2.wav" "$TMP/dpad.wav"
sox -q -n -r $RATE -c 1 "$TMP/dmel.wav" synth 0.5 pl A4 pl F#5 remix - fade 0 0.5 0.4 norm -12 pad 0 0.5 repeat 7
sox -q -m "$TMP/dpad.wav" "$TMP/dmel.wav" "$TMP/dawn.wav" norm -3
ogg "$TMP/dawn.wav" "$DEMO/bgm/dawn.ogg"

# Library: an intro chord, then a quiet loop (intro-and-loop music, loopbgm).
strum "$TMP/lib_intro.wav" 2.5 E2 B2 E3 G3 B3 E4
pad "$TMP/l1.wav" 3 E3 G3 B3
pad "$TMP/l2.wav" 3 C3 E3 G3
sox -q "$TMP/l1.wav" "$TMP/l2.wav" "$TMP/lib_loop.wav"
ogg "$TMP/lib_intro.wav" "$DEMO/bgm/library_intro.ogg"
ogg "$TMP/lib_loop.wav" "$DEMO/bgm/library_loop.ogg"

# Night: a slow pad of open fifths.
pad "$TMP/n1.wav" 5 A2 E3 B3
pad "$TMP/n2.wav" 5 F2 C3 G3
sox -q "$TMP/n1.wav" "$TMP/n2.wav" "$TMP/night.wav" reverb 60
ogg "$TMP/night.wav" "$DEMO/bgm/night.ogg"

# Effects.
sox -q -n -r $RATE -c 1 "$TMP/wind.wav" synth 1.8 brownnoise band -n 600 400 tremolo 2.5 40 \
  fade q 0.5 1.8 0.9 norm -4
ogg "$TMP/wind.wav" "$DEMO/se/wind.ogg"
sox -q -n -r $RATE -c 1 "$TMP/book.wav" synth 0.3 brownnoise lowpass 300 fade 0 0.3 0.25 norm -2
ogg "$TMP/book.wav" "$DEMO/se/book.ogg"
sox -q -n -r $RATE -c 1 "$TMP/hover.wav" synth 0.07 sine 1320 fade 0 0.07 0.05 norm -10
sox -q "$TMP/hover.wav" -r $RATE -c 1 "$DEMO/se/hover.wav"
sox -q -n -r $RATE -c 1 "$TMP/decide.wav" synth 0.25 sine 880 sine 1320 remix - fade 0 0.25 0.2 norm -8
sox -q "$TMP/decide.wav" -r $RATE -c 1 "$DEMO/se/decide.wav"
sox -q -n -r $RATE -c 1 "$TMP/sparkle.wav" synth 1.2 pl E6 pl B6 pl E7 delay 0 0.12 0.24 remix - \
  fade 0 1.2 1 norm -6 reverb 50
ogg "$TMP/sparkle.wav" "$DEMO/se/sparkle.ogg"

# Voices of Xing (Mandarin, espeak-ng, a higher pitch).
voice() {  # NAME TEXT
  espeak-ng -v cmn -p 70 -s 150 -w "$TMP/$1.wav" "$2"
  ogg "$TMP/$1.wav" "$DEMO/voice/$1.ogg"
}
voice xing01 "早上好！你也是要去山顶的图书馆吗？"
voice xing02 "既然顺路，就一起走吧！"
voice xing03 "哇啊！我的发夹"
voice xing04 "欢迎来到星见图书馆！"
voice xing05 "找到了，就是这一颗！"
voice xing06 "今天谢谢你。明天还会来图书馆吗？"
du -ch "$DEMO/bgm" "$DEMO/se" "$DEMO/voice" | tail -1
echo "make-demo-sound: sounds written to examples/demo"
