#!/usr/bin/env bash
# Start-up of an empty game to its first statement: `torvellan --headless`
# on `*define / game / *start / end` against `/bin/true`, and `--help`
# against `/bin/true`, interleaved (A B C A B C ...), minimum and median of
# each; every run is checked (exit code 0, the help text's first line, and
# once the variable the first statement sets, through --dump-vars).
#
#   bench/empty_start.sh TORVELLAN_BINARY [RUNS]
# Goal: the empty game <= 3x /bin/true + 10 ms (medians).
set -euo pipefail
BIN="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
RUNS="${2:-21}"
OUT="$(mktemp -d)"; trap 'rm -rf "$OUT"' EXIT
mkdir "$OUT/game"
printf '*define\ngame\n*start\nmov %%3,33\nend\n' >"$OUT/game/0.txt"
"$BIN" --headless --dump-vars "$OUT/vars.json" "$OUT/game" || { echo "empty_start: torvellan exited $?" >&2; exit 1; }
grep -q '"3": 33' "$OUT/vars.json" || { echo "empty_start: the first statement did not run" >&2; exit 1; }

python3 - "$BIN" "$OUT/game" "$RUNS" <<'PY'
import statistics, subprocess, sys, time
binary, game, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
def once(cmd, check=None):
    t = time.perf_counter()
    r = subprocess.run(cmd, check=True, stdout=subprocess.PIPE)
    dt = time.perf_counter() - t
    if check and not r.stdout.startswith(check):
        sys.exit(f"empty_start: unexpected output of {cmd}")
    return dt
true, game_cmd, help_cmd = ["/bin/true"], [binary, "--headless", game], [binary, "--help"]
once(true); once(game_cmd); once(help_cmd)
t_true, t_game, t_help = [], [], []
for _ in range(runs):
    t_true.append(once(true))
    t_game.append(once(game_cmd))
    t_help.append(once(help_cmd, b"Usage: torvellan"))
ms = lambda v: f"min {min(v)*1000:.1f} med {statistics.median(v)*1000:.1f} ms"
goal = 3 * statistics.median(t_true) + 0.010
med = statistics.median(t_game)
print(f"empty_start: {runs} interleaved runs; /bin/true {ms(t_true)}; --help {ms(t_help)}")
print(f"empty_start: empty game {ms(t_game)}, goal <= 3x true + 10 ms = {goal*1000:.1f} ms {'ok' if med <= goal else 'MISSED'}")
PY
