#!/usr/bin/env bash
# A headless run of 200 cross-fades (500 ms each) between two 800 x 600
# backgrounds: 100 s of game time. Runs the game ROUNDS times (default 3)
# and prints the minimum and median wall time and how much faster than real
# time that is (goal: at least 15 times). Each run's last frame, written by
# an end snapshot, must be the last background byte for byte.
#
#   bench/crossfade_run.sh TORVELLAN_BINARY [ROUNDS]
set -euo pipefail
BIN="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
ROUNDS="${2:-3}"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
mkdir "$TMP/game"
python3 - "$TMP/game" <<'PY'
import struct, sys
def bmp(path, f):
    w, h = 800, 600
    rows = bytearray()
    for y in range(h):
        for x in range(w):
            rows += bytes(f(x, y))
    hdr = b'BM' + struct.pack('<IHHI', 54 + len(rows), 0, 0, 54)
    hdr += struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(rows), 0, 0, 0, 0)
    open(path, 'wb').write(hdr + rows)
bmp(sys.argv[1] + '/a.bmp', lambda x, y: ((x * 7) & 255, (y * 3) & 255, (x ^ y) & 255))
bmp(sys.argv[1] + '/b.bmp', lambda x, y: ((x + y) & 255, (x * y) & 255, (255 - x) & 255))
PY
printf ';mode800\n*define\ngame\n*start\nmov %%1,0\n*l\nbg "a.bmp",10,500\nbg "b.bmp",10,500\nadd %%1,1\nif %%1<100 goto *l\nend\n' \
  > "$TMP/game/0.txt"
echo "end snapshot $TMP/last.bmp" > "$TMP/events"
times=()
cpu=()
for ((i = 0; i < ROUNDS; i++)); do
  rm -f "$TMP/last.bmp"
  /usr/bin/time -o "$TMP/time" -f "%e %U" "$BIN" --headless --events "$TMP/events" "$TMP/game"
  read -r wall user < "$TMP/time"
  times+=("$wall")
  cpu+=("$user")
  python3 - "$TMP/last.bmp" "$TMP/game/b.bmp" <<'PY' || { echo "crossfade_run: the last frame is not b.bmp" >&2; exit 1; }
import struct, sys
def pixels(p):
    d = open(p, 'rb').read()
    return d[struct.unpack('<I', d[10:14])[0]:][:800 * 600 * 3]
sys.exit(0 if pixels(sys.argv[1]) == pixels(sys.argv[2]) else 1)
PY
done
summary() {
  sort -n | awk -v n="$ROUNDS" -v what="$1" '
    { t[NR] = $1 }
    END { min = t[1]; med = t[int((n + 1) / 2)];
          printf "crossfade run (200 fades of 800x600, 100 s of game time), %s: min %.2f s median %.2f s; %.1f / %.1f times real time (goal >= 15)\n",
                 what, min, med, 100 / min, 100 / med }'
}
printf '%s\n' "${times[@]}" | summary "wall time"
printf '%s\n' "${cpu[@]}" | summary "user CPU time"
