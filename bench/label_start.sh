#!/usr/bin/env bash
# Start-up benchmark: a 20 MB script with 10 000 labels (the most a script
# may define: *define, *start and 9 998 scenes) whose *start jumps to the
# last scene, which sets a variable and ends, so the run measures loading
# the script and building the label index. Runs `cat` of the same file to
# /dev/null and `torvellan --headless` interleaved (A B A B ...), reports
# the minimum and the median of each, and checks every run (exit code 0;
# the variable set by the last label's code, through --dump-vars, once).
# Also reports the peak RSS.
#
#   bench/label_start.sh TORVELLAN_BINARY [RUNS]
# Goals: time <= 4x cat (medians); peak RSS <= 3x script size + 40 MB.
# BENCH_OUT names the work folder (default: a temporary one, removed after).
set -euo pipefail
BIN="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
RUNS="${2:-7}"
if [ -n "${BENCH_OUT:-}" ]; then
  OUT="$BENCH_OUT/label_start"; mkdir -p "$OUT"
else
  OUT="$(mktemp -d)"; trap 'rm -rf "$OUT"' EXIT
fi
mkdir -p "$OUT/game"

# The script: a define block, *start with `end`, then 9 998 labelled blocks of
# commands and text lines in Shift-JIS bytes, padded to 20 MB.
python3 - "$OUT/game/0.txt" <<'PY'
import random, sys
rng = random.Random(20240601)
LABELS, TARGET = 9998, 20 * 1024 * 1024
lead = list(range(0x81, 0xA0)) + list(range(0xE0, 0xF0))
trail = list(range(0x40, 0x7F)) + list(range(0x80, 0xFD))
def text(chars):
    b = bytearray()
    for _ in range(chars):
        b += bytes((rng.choice(lead), rng.choice(trail)))
    return bytes(b)
def block(i):
    out = [b"*scene_%05d" % i]
    if i == LABELS - 1:
        return b"*scene_%05d\nmov %%7,4242\nend\n\n" % i
    for k in range(rng.randint(3, 8)):
        r = rng.random()
        if r < 0.45:
            out.append(text(rng.randint(10, 30)) + (b"@" if rng.random() < 0.5 else b"\\"))
        elif r < 0.6:
            out.append(b"mov %%%d,%d" % (rng.randint(0, 199), rng.randint(-999, 99999)))
        elif r < 0.7:
            out.append(b"add %%%d,%%%d*2+1" % (rng.randint(0, 199), rng.randint(0, 199)))
        elif r < 0.8:
            out.append(b"if %%%d >= %d goto *scene_%05d" % (rng.randint(0, 199), rng.randint(0, 50), rng.randrange(LABELS)))
        elif r < 0.9:
            out.append(b'mov $%d,"' % rng.randint(0, 99) + text(rng.randint(2, 8)) + b'"')
        else:
            out.append(b"; " + text(rng.randint(5, 20)))
    out.append(b"gosub *scene_%05d" % rng.randrange(LABELS) if rng.random() < 0.3 else b"return")
    return b"\n".join(out) + b"\n\n"
head = b";mode800\n*define\ncaption \"bench\"\ngame\n*start\ngoto *scene_%05d\n\n" % (LABELS - 1)
blocks = [block(i) for i in range(LABELS)]
body = sum(len(b) for b in blocks)
# Spread the rest of the size as extra text lines over the blocks.
pad_needed = TARGET - len(head) - body
parts = [head]
per = pad_needed // LABELS
for b in blocks:
    parts.append(b)
    extra = bytearray()
    while len(extra) + 64 < per:
        extra += text(rng.randint(10, 30)) + b"@\n"
    parts.append(bytes(extra))
data = b"".join(parts)
data += b";" + b"x" * max(0, TARGET - len(data) - 2) + b"\n"
open(sys.argv[1], "wb").write(data)
PY
SIZE=$(stat -c %s "$OUT/game/0.txt")
LABEL_COUNT=$(grep -c '^\*' "$OUT/game/0.txt")

# Sanity: the game must reach the last label and end normally.
"$BIN" --headless --encoding sjis --dump-vars "$OUT/vars.json" "$OUT/game" || { echo "label_start: torvellan exited $?" >&2; exit 1; }
grep -q '"7": 4242' "$OUT/vars.json" || { echo "label_start: the last label was not reached: $(cat "$OUT/vars.json")" >&2; exit 1; }

python3 - "$BIN" "$OUT/game" "$RUNS" "$SIZE" "$LABEL_COUNT" <<'PY'
import statistics, subprocess, sys, time
binary, game, runs, size, labels = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
script = game + "/0.txt"
def once(cmd):
    t = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - t
cat = ["sh", "-c", 'cat "$0" >/dev/null', script]
eng = [binary, "--headless", "--encoding", "sjis", game]
once(cat); once(eng)  # warm the page cache and the loader
t_cat, t_eng = [], []
for _ in range(runs):
    t_cat.append(once(cat))
    t_eng.append(once(eng))
res = subprocess.run(["/usr/bin/time", "-f", "%M", binary, "--headless", "--encoding", "sjis", game],
                     check=True, stderr=subprocess.PIPE, text=True)
rss_kb = int(res.stderr.strip().splitlines()[-1])
rss_mb, size_mb = rss_kb / 1024, size / (1024 * 1024)
limit_mb = 3 * size_mb + 40
med_c, med_e = statistics.median(t_cat), statistics.median(t_eng)
ratio = med_e / med_c
print(f"label_start: script {size_mb:.1f} MB, {labels} labels, {runs} interleaved runs")
print(f"label_start: torvellan min {min(t_eng)*1000:.1f} med {med_e*1000:.1f} ms, cat min {min(t_cat)*1000:.1f} med {med_c*1000:.1f} ms, "
      f"ratio min {min(t_eng)/min(t_cat):.2f} med {ratio:.2f} (goal <= 4) {'ok' if ratio <= 4 else 'MISSED'}")
print(f"label_start: peak RSS {rss_mb:.1f} MB, limit {limit_mb:.1f} MB (3x script + 40 MB) {'ok' if rss_mb <= limit_mb else 'MISSED'}")
PY
