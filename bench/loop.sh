#!/usr/bin/env bash
# Interpreter loop benchmarks against the same programs in lua5.4 (global
# variables, as script variables are global), run interleaved in one script
# (engine, Lua, engine, Lua ...), start-up subtracted (an empty game and an
# empty Lua chunk, interleaved too). Reports min and median of iterations per
# second and their ratio, and checks that the final variable values of the
# engine (--dump-vars) and of Lua agree.
#
#   count:  *l / add %0,1 / if %0 < N goto *l
#   mixed:  string variables with mov/add/len, an array, gosub/return and
#           an `if` with `&&`
#
#   bench/loop.sh TORVELLAN_BINARY [RUNS] [ITERATIONS]   (mixed runs ITERATIONS/5)
# Goal: torvellan >= 0.5x Lua on both (median ratio).
set -euo pipefail
BIN="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
RUNS="${2:-7}"
N="${3:-10000000}"
command -v lua5.4 >/dev/null || { echo "loop: lua5.4 is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
if [ -n "${BENCH_OUT:-}" ]; then
  OUT="$BENCH_OUT/loop"; mkdir -p "$OUT"
else
  OUT="$(mktemp -d)"; trap 'rm -rf "$OUT"' EXIT
fi

python3 - "$BIN" "$OUT" "$RUNS" "$N" <<'PY'
import json, os, statistics, subprocess, sys, time
binary, out, runs, n = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])

def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)

# Each program: the script, the Lua chunk, and the Lua statement that prints
# the final values as JSON in the shape of --dump-vars ({"num": .., "str": ..}).
COUNT_TXT = f"""*define
game
*start
*l
add %0,1
if %0 < {n} goto *l
end
"""
COUNT_LUA = f"""n0 = 0
::l::
n0 = n0 + 1
if n0 < {n} then goto l end
print(string.format('{{"num": {{"0": %d}}, "str": {{}}}}', n0))
"""
n_mixed = max(1, n // 5)  # the mixed body is about six times longer
MIXED_TXT = f"""*define
dim ?0[9]
game
*start
*l
mov $0,"abc"
add $0,"de"
len %1,$0
mov %3,%0 mod 10
mov ?0[%3],%1+%0
gosub *sub
if %0 < {n_mixed} && %1 == 5 goto *l
end
*sub
add %2,?0[%3]
add %0,1
return
"""
MIXED_LUA = f"""s0 = ""
n0, n1, n2, n3 = 0, 0, 0, 0
a0 = {{}}
for i = 0, 9 do a0[i] = 0 end
function sub()
  n2 = (n2 + a0[n3]) & 0xffffffff
  n0 = n0 + 1
end
::l::
s0 = "abc"
s0 = s0 .. "de"
n1 = #s0
n3 = n0 % 10
a0[n3] = n1 + n0
sub()
if n0 < {n_mixed} and n1 == 5 then goto l end
if n2 >= 0x80000000 then n2 = n2 - 0x100000000 end
print(string.format('{{"num": {{"0": %d, "1": %d, "2": %d, "3": %d}}, "str": {{"0": "%s"}}}}', n0, n1, n2, n3, s0))
"""

write(f"{out}/empty/0.txt", "*define\ngame\n*start\nend\n")
write(f"{out}/empty.lua", "")
programs = [("count", COUNT_TXT, COUNT_LUA, n), ("mixed", MIXED_TXT, MIXED_LUA, n_mixed)]
for name, txt, lua, _ in programs:
    write(f"{out}/{name}/0.txt", txt)
    write(f"{out}/{name}.lua", lua)

def run(cmd, capture=False):
    t = time.perf_counter()
    r = subprocess.run(cmd, check=True, stdout=subprocess.PIPE if capture else subprocess.DEVNULL)
    return time.perf_counter() - t, r.stdout

# Correctness first: the engine's final variables must equal Lua's.
failed = False
for name, _, _, _ in programs:
    dump = f"{out}/{name}.json"
    run([binary, "--headless", "--dump-vars", dump, f"{out}/{name}"])
    eng = json.load(open(dump))
    _, lua_out = run(["lua5.4", f"{out}/{name}.lua"], capture=True)
    ref = json.loads(lua_out)
    if eng != ref:
        print(f"loop {name}: final values differ: torvellan {eng}, lua5.4 {ref}")
        failed = True
if failed:
    sys.exit(1)

# Interleaved timing: every round runs each command once.
cmds = {"eng-empty": [binary, "--headless", f"{out}/empty"], "lua-empty": ["lua5.4", f"{out}/empty.lua"]}
for name, _, _, _ in programs:
    cmds["eng-" + name] = [binary, "--headless", f"{out}/{name}"]
    cmds["lua-" + name] = ["lua5.4", f"{out}/{name}.lua"]
samples = {k: [] for k in cmds}
for _ in range(runs):
    for k, cmd in cmds.items():
        samples[k].append(run(cmd)[0])
base = {"eng": statistics.median(samples["eng-empty"]), "lua": statistics.median(samples["lua-empty"])}
print(f"loop: {n} iterations (mixed: {n_mixed}), {runs} interleaved rounds, start-up subtracted "
      f"(empty game {base['eng']*1000:.1f} ms, empty Lua chunk {base['lua']*1000:.1f} ms)")
all_ok = True
for name, _, _, iters in programs:
    ips = {}
    for side in ("eng", "lua"):
        t = sorted(max(s - base[side], 1e-6) for s in samples[f"{side}-{name}"])
        ips[side] = (iters / t[0], iters / statistics.median(t))  # best, median
    r_min = ips["eng"][0] / ips["lua"][0]
    r_med = ips["eng"][1] / ips["lua"][1]
    ok = r_med >= 0.5
    all_ok &= ok
    print(f"loop {name}: torvellan best {ips['eng'][0]/1e6:.2f} / median {ips['eng'][1]/1e6:.2f} M it/s, "
          f"lua5.4 best {ips['lua'][0]/1e6:.2f} / median {ips['lua'][1]/1e6:.2f} M it/s")
    print(f"loop {name}: ratio best {r_min:.2f} / median {r_med:.2f} (goal >= 0.5) {'ok' if ok else 'MISSED'}; "
          f"final values agree")
PY
