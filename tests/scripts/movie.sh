#!/usr/bin/env bash
# The program plays a movie through its movie module (torvellan-movie.so
# beside it): an MPEG-4 .avi made here by ffmpeg (red, lime, blue, one second
# each, with a tone). The snapshot at 1.5 s is lime, mpegplay2 stores 1, the
# audio log holds the 3 s of the movie's sound stream; a text file given as a
# movie stores 0 and the game goes on.
# Usage: bash movie.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v ffmpeg >/dev/null || fail "ffmpeg is missing (scripts/install-deps.sh)"
mkdir "$TMP/game"
ffmpeg -hide_banner -loglevel error -nostdin \
  -f lavfi -i color=c=red:s=160x120:r=25:d=1 -f lavfi -i color=c=lime:s=160x120:r=25:d=1 \
  -f lavfi -i color=c=blue:s=160x120:r=25:d=1 -f lavfi -i sine=frequency=440:duration=3:sample_rate=44100 \
  -filter_complex '[0][1][2]concat=n=3:v=1:a=0[v]' -map '[v]' -map 3 -c:v mpeg4 -c:a libmp3lame \
  -y "$TMP/game/m.avi"
echo "not a movie" > "$TMP/game/text.avi"
printf '*define\ngame\n*start\nmpegplay2 %%1,"m.avi",0\nmpegplay2 %%2,"text.avi",0\nmov %%3,9\nend\n' > "$TMP/game/0.txt"
# The game starts at about 506 ms of the virtual clock.
echo "2006 snapshot $TMP/shot.bmp" > "$TMP/events"
"$BIN" --headless --events "$TMP/events" --audio-log "$TMP/audio.log" --dump-vars "$TMP/vars.json" "$TMP/game" \
  || fail "the run exited $?"
python3 - "$TMP/vars.json" <<'PY' || fail "variables: $(cat "$TMP/vars.json") (want %1 1, %2 0, %3 9)"
import json, sys
num = json.load(open(sys.argv[1]))["num"]
sys.exit(0 if num.get("1") == 1 and num.get("2", 0) == 0 and num.get("3") == 9 else 1)
PY
frames=$(sed -n 's/.* stream-close .* frames=\([0-9]*\).*/\1/p' "$TMP/audio.log")
[ -n "$frames" ] && [ "$frames" -ge $((44100 * 29 / 10)) ] || fail "the movie's sound is short: $(cat "$TMP/audio.log")"
python3 - "$TMP/shot.bmp" <<'PY' || fail "the picture at 1.5 s is not lime"
import struct, sys
d = open(sys.argv[1], 'rb').read()
off = struct.unpack('<I', d[10:14])[0]
w, h = struct.unpack('<ii', d[18:26])
stride = (w * 3 + 3) & ~3
b, g, r = d[off + (h // 2) * stride + (w // 2) * 3: off + (h // 2) * stride + (w // 2) * 3 + 3]
sys.exit(0 if r < 60 and g > 200 and b < 60 else 1)
PY
echo "movie: played through the module, lime at 1.5 s, $frames sound frames"
