#!/usr/bin/env bash
# Interpreter loop benchmark: ten million iterations of
#   *l / add %0,1 / if %0 < 10000000 goto *l
# against the same loop in lua5.4 with a global variable, in the same run.
# Reports iterations per second of both and their ratio.
#
#   bench/loop.sh TORVELLAN_BINARY [RUNS] [ITERATIONS]
# Goal: torvellan >= 0.3x Lua.
set -euo pipefail
BIN="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
RUNS="${2:-5}"
N="${3:-10000000}"
command -v lua5.4 >/dev/null || { echo "loop: lua5.4 is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
if [ -n "${BENCH_OUT:-}" ]; then
  OUT="$BENCH_OUT/loop"; mkdir -p "$OUT"
else
  OUT="$(mktemp -d)"; trap 'rm -rf "$OUT"' EXIT
fi
mkdir -p "$OUT/game"
printf '*define\ngame\n*start\n*l\nadd %%0,1\nif %%0 < %d goto *l\nend\n' "$N" >"$OUT/game/0.txt"
printf 'n = 0\n::l::\nn = n + 1\nif n < %d then goto l end\n' "$N" >"$OUT/loop.lua"

# Sanity: the loop really runs N times.
"$BIN" --headless --dump-vars "$OUT/vars.json" "$OUT/game"
python3 -c 'import json, sys; sys.exit(json.load(open(sys.argv[1]))["num"].get("0") != int(sys.argv[2]))' \
  "$OUT/vars.json" "$N" || { echo "loop: the script did not count to $N" >&2; exit 1; }

python3 - "$BIN" "$OUT" "$RUNS" "$N" <<'PY'
import os, statistics, subprocess, sys, time
binary, out, runs, n = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
def timed(cmd):
    samples = []
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        samples.append(time.perf_counter() - t)
    return statistics.median(samples)
# The empty game measures start-up and shutdown, which are not loop time.
os.makedirs(out + "/empty", exist_ok=True)
open(out + "/empty/0.txt", "w").write("*define\ngame\n*start\nend\n")
t_base = timed([binary, "--headless", out + "/empty"])
t_eng = timed([binary, "--headless", out + "/game"]) - t_base
t_lua = timed(["lua5.4", out + "/loop.lua"]) - timed(["lua5.4", "-e", ""])
ips_eng, ips_lua = n / t_eng, n / t_lua
ratio = ips_eng / ips_lua
print(f"loop: {n} iterations, median of {runs} runs, start-up subtracted")
print(f"loop: torvellan {ips_eng/1e6:.1f} M iterations/s ({t_eng*1000:.0f} ms), lua5.4 {ips_lua/1e6:.1f} M iterations/s ({t_lua*1000:.0f} ms)")
print(f"loop: ratio {ratio:.2f} (goal >= 0.3) {'ok' if ratio >= 0.3 else 'MISSED'}")
PY
