#!/usr/bin/env bash
# Decoding and showing a movie headless against FFmpeg's own decoding of the
# same file: a 640 x 480 MPEG-4 part 2 movie (.avi, 25 pictures a second,
# MP3 sound) of 30 s, made here by the ffmpeg program. Each round runs
# `ffmpeg -i FILE -f null -` and then the engine playing the movie with
# `mpegplay` (interleaved, ROUNDS times, default 5) and prints the minimum
# and median wall times and their ratio (goal: engine <= 1.5 x ffmpeg).
# Checked every round: the engine's run ends normally, its movie sound
# stream holds the 30 s, and its snapshot at 15.5 s is the picture ffmpeg
# decodes for 15.48 s, the last one due by then (mean difference per byte
# below 3).
#
#   bench/movie_run.sh TORVELLAN_BINARY [ROUNDS]
set -euo pipefail
BIN="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
ROUNDS="${2:-5}"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
mkdir "$TMP/game"
ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i "testsrc2=s=640x480:r=25:d=30" \
  -f lavfi -i "sine=frequency=440:duration=30:sample_rate=44100" \
  -c:v mpeg4 -q:v 4 -c:a libmp3lame -b:a 128k -y "$TMP/game/m.avi"
printf '*define\ngame\n*start\nmpegplay "m.avi",0\nend\n' > "$TMP/game/0.txt"
# The engine's virtual clock starts the game at about 506 ms.
echo "16006 snapshot $TMP/shot.bmp" > "$TMP/events"
ffmpeg -hide_banner -loglevel error -nostdin -ss 15.48 -i "$TMP/game/m.avi" -frames:v 1 -f rawvideo -pix_fmt bgr24 \
  -y "$TMP/expected.raw"
now() { date +%s.%N; }
base=()
eng=()
for ((i = 0; i < ROUNDS; i++)); do
  t0=$(now)
  ffmpeg -hide_banner -loglevel error -nostdin -i "$TMP/game/m.avi" -f null -
  t1=$(now)
  rm -f "$TMP/shot.bmp" "$TMP/audio.log"
  "$BIN" --headless --events "$TMP/events" --audio-log "$TMP/audio.log" "$TMP/game"
  t2=$(now)
  base+=("$(echo "$t1 - $t0" | bc)")
  eng+=("$(echo "$t2 - $t1" | bc)")
  frames=$(sed -n 's/.* stream-close .* frames=\([0-9]*\).*/\1/p' "$TMP/audio.log")
  [ -n "$frames" ] && [ "$frames" -ge $((44100 * 29)) ] || { echo "movie_run: the movie did not play to its end (frames=$frames)" >&2; exit 1; }
  python3 - "$TMP/shot.bmp" "$TMP/expected.raw" <<'PY' || { echo "movie_run: the picture at 15.5 s is not ffmpeg's" >&2; exit 1; }
import struct, sys
d = open(sys.argv[1], 'rb').read()
off = struct.unpack('<I', d[10:14])[0]
w, h = struct.unpack('<ii', d[18:26])
stride = (w * 3 + 3) & ~3
rows = [d[off + (h - 1 - y) * stride: off + (h - 1 - y) * stride + w * 3] for y in range(h)]
got = b''.join(rows)
exp = open(sys.argv[2], 'rb').read()
diff = sum(abs(a - b) for a, b in zip(got[::7], exp[::7])) / (len(got) // 7)
if not (len(got) == len(exp) and diff < 3): print("mean difference %.2f" % diff, file=sys.stderr); sys.exit(1)
PY
done
printf '%s\n' "${base[@]}" > "$TMP/base"
printf '%s\n' "${eng[@]}" > "$TMP/eng"
python3 - "$TMP/base" "$TMP/eng" <<'PY'
import statistics, sys
b = [float(x) for x in open(sys.argv[1])]
e = [float(x) for x in open(sys.argv[2])]
print("movie run (640x480 MPEG-4 .avi, 30 s, decoded and shown headless): ffmpeg -f null min %.3f s median %.3f s; "
      "engine min %.3f s median %.3f s; ratio min %.2f median %.2f (goal <= 1.5)"
      % (min(b), statistics.median(b), min(e), statistics.median(e), min(e) / min(b),
         statistics.median(e) / statistics.median(b)))
PY
