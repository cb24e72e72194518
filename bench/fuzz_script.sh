#!/usr/bin/env bash
# Speed of the script fuzz target against the version before its speed-ups
# (commit a43500a), on one fixed corpus: the seeds scripts/fuzz.sh writes,
# the demo game's 0.txt and a few hostile scripts (an endless loop, text
# pages that wait for clicks, a reset loop).
#
#   bench/fuzz_script.sh [ROUNDS]        (default 5 rounds)
#
# Needs clang. Builds both targets as scripts/fuzz.sh does: the baseline in a
# scratch worktree (removed afterwards), this tree in build-fuzz/. Prebuilt
# fuzz build folders can be given instead: TVL_FUZZ_BASE_BUILD (a build of
# a43500a) and TVL_FUZZ_NEW_BUILD.
#
# Three measures, A (baseline) and B (this tree) interleaved A, B, A, B:
#   M1  fuzz_script -runs=0 CORPUS_DIR: one process runs every input once,
#       as libFuzzer starts a campaign (process start-up included);
#   M2  fuzz_script -runs=K FILES...: every input K times in one process
#       (what an execution costs once the process runs);
#   M3  a fuzzing campaign of TVL_FUZZ_M3_SECONDS (default 30) from a fresh
#       copy of the corpus, the same libFuzzer seed for both: executions per
#       second as libFuzzer counts them (mutated inputs, most of them short,
#       and libFuzzer's own work per execution). Both campaigns must end at
#       their time limit without a finding.
# Checks first that both see the same inputs and that every input reaches
# the same kind of end (exit code) in both, through a small driver built
# against each version's engine with that version's limits, and that no run
# crashes.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ROUNDS="${1:-5}"
M2_RUNS="${TVL_FUZZ_M2_RUNS:-4}"
M3_SECONDS="${TVL_FUZZ_M3_SECONDS:-30}"
BASE_COMMIT=a43500a
SCRATCH="$(mktemp -d)"
BASE_WT=""
cleanup() {
  if [[ -n "$BASE_WT" ]]; then git -C "$ROOT" worktree remove --force "$BASE_WT" >/dev/null 2>&1 || true; fi
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

configure_and_build() {  # SOURCE BUILD
  CC=clang CXX=clang++ cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTVL_FUZZ=ON -DTVL_TESTS=OFF -DTVL_BENCH=OFF -DTVL_SDL=OFF >/dev/null
  cmake --build "$2" -j6 --target fuzz_script >/dev/null
}

NEW_BUILD="${TVL_FUZZ_NEW_BUILD:-}"
if [[ -z "$NEW_BUILD" ]]; then
  NEW_BUILD="$ROOT/build-fuzz"
  echo "building this tree's fuzz_script in $NEW_BUILD" >&2
  configure_and_build "$ROOT" "$NEW_BUILD"
fi
BASE_BUILD="${TVL_FUZZ_BASE_BUILD:-}"
if [[ -z "$BASE_BUILD" ]]; then
  BASE_WT="$SCRATCH/base"
  git -C "$ROOT" worktree add --detach "$BASE_WT" "$BASE_COMMIT" >/dev/null 2>&1
  BASE_BUILD="$BASE_WT/build-fuzz"
  echo "building the baseline ($BASE_COMMIT) in $BASE_BUILD" >&2
  configure_and_build "$BASE_WT" "$BASE_BUILD"
fi
A="$BASE_BUILD/tests/fuzz/fuzz_script"
B="$NEW_BUILD/tests/fuzz/fuzz_script"
[[ -x "$A" && -x "$B" ]] || { echo "fuzz_script missing in $BASE_BUILD or $NEW_BUILD" >&2; exit 1; }

# ------------------------------------------------------------ the corpus
CORPUS="$SCRATCH/corpus"
mkdir -p "$CORPUS"
cp "$ROOT/examples/demo/0.txt" "$CORPUS/seed-demo"
seed() { printf '%b' "$2" >"$CORPUS/seed-$1"; }
# The seeds exactly as scripts/fuzz.sh writes them.
eval "$(grep '^seed ' "$ROOT/scripts/fuzz.sh")"
hostile() { printf '%b' "$2" >"$CORPUS/hostile-$1"; }
hostile loop '*define\ngame\n*start\n*l\ngoto *l\n'
hostile addloop '*define\ngame\n*start\n*l\nadd %1,1\ngoto *l\n'
hostile resetloop '*define\ngame\n*start\nreset\n'
hostile clicks '*define\ngame\n*start\n\x82\xa0@\x82\xa2\\\n\x82\xa4@\x82\xa6\\\nend\n'
hostile page '*define\ngame\n*start\n\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8@\n\x82\xa0\x82\xa2\x82\xa4\\\nend\n'
hostile trivial '*define\ngame\n*start\nend\n'
mapfile -t FILES < <(cd "$CORPUS" && ls | sort)
NFILES=${#FILES[@]}

# ------------------------------------------- the same ends in both versions
# The driver runs an input as that version's fuzz_script does (its time
# limit, its statement limit if it has one, the code page by the length)
# and prints the exit code.
limit() {  # FILE NAME -> value, or 0 when absent
  local v
  v="$(grep -oE "$2 = [0-9]+" "$1" | grep -oE '[0-9]+$' || true)"
  echo "${v:-0}"
}
cat >"$SCRATCH/driver.cpp" <<'EOF'
#include <cstdint>
#include <cstdio>
#include <string_view>
#include "core/fuzz_entry.h"
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tvl::CodePage cp = size % 2 ? tvl::CodePage::Gbk : tvl::CodePage::Sjis;
#if DRIVER_TICKS > 0
  tvl::MemoryRunResult r = tvl::RunScriptBytes(bytes, DRIVER_MAX_MS, cp, DRIVER_TICKS);
#else
  tvl::MemoryRunResult r = tvl::RunScriptBytes(bytes, DRIVER_MAX_MS, cp);
#endif
  std::fprintf(stderr, "driver-exit %d %s\n", r.exit_code, r.error_title.c_str());
  return 0;
}
EOF
build_driver() {  # BUILD SOURCE_ROOT OUT
  local build="$1" src="$2" out="$3" compile link max_ms ticks
  max_ms="$(limit "$src/tests/fuzz/fuzz_script.cpp" kMaxMs)"
  ticks="$(limit "$src/tests/fuzz/fuzz_script.cpp" kMaxStatementTicks)"
  compile="$(ninja -C "$build" -t commands tests/fuzz/fuzz_script | grep -F 'fuzz_script.cpp.o -c' | tail -n 1)"
  link="$(ninja -C "$build" -t commands tests/fuzz/fuzz_script | tail -n 1)"
  # The same compiler and flags, with the driver for the target's source and
  # without the dependency file the build folder keeps.
  compile="$(sed -E -e 's# -MD -MT [^ ]+ -MF [^ ]+##' -e "s# -o [^ ]+ -c [^ ]+# -o $out.o -c $SCRATCH/driver.cpp#" <<<"$compile")"
  link="${link/tests\/fuzz\/CMakeFiles\/fuzz_script.dir\/fuzz_script.cpp.o/$out.o}"
  link="${link/-o tests\/fuzz\/fuzz_script/-o $out}"
  (cd "$build" && eval "$compile -DDRIVER_MAX_MS=$max_ms -DDRIVER_TICKS=$ticks" && eval "$link")
  [[ -x "$out" ]] || { echo "cannot build the driver in $build" >&2; exit 1; }
}
BASE_SRC="$(cd "$(dirname "$A")/../.." && sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' CMakeCache.txt)"
NEW_SRC="$(cd "$(dirname "$B")/../.." && sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' CMakeCache.txt)"
build_driver "$BASE_BUILD" "$BASE_SRC" "$SCRATCH/driver-a"
build_driver "$NEW_BUILD" "$NEW_SRC" "$SCRATCH/driver-b"
ends() {  # DRIVER -> "file code" lines
  # No leak checks: they run an input a second time.
  (cd "$CORPUS" && "$1" -detect_leaks=0 "${FILES[@]}" 2>&1) | awk '/^Running: /{f=$2} /^driver-exit /{if (f != "") print f, $2; f=""}'
}
ends "$SCRATCH/driver-a" >"$SCRATCH/ends-a"
ends "$SCRATCH/driver-b" >"$SCRATCH/ends-b"
if [[ "$(wc -l <"$SCRATCH/ends-a")" -ne "$NFILES" || "$(wc -l <"$SCRATCH/ends-b")" -ne "$NFILES" ]]; then
  echo "FAIL: the drivers did not run all $NFILES inputs" >&2
  exit 1
fi
if ! diff "$SCRATCH/ends-a" "$SCRATCH/ends-b" >"$SCRATCH/ends-diff"; then
  echo "FAIL: inputs end differently (< baseline, > this tree):" >&2
  cat "$SCRATCH/ends-diff" >&2
  exit 1
fi
echo "ends: all $NFILES inputs end alike ($(awk '{print $2}' "$SCRATCH/ends-a" | sort | uniq -c | awk '{printf "%s exit %s, ", $1, $2}' | sed 's/, $//'))"

# --------------------------------------------------------------- timing
now_ns() { date +%s%N; }
run_m1() {  # BINARY LOG -> milliseconds
  local t0 t1
  t0=$(now_ns)
  "$1" -runs=0 "$CORPUS" >"$2" 2>&1 || { echo "FAIL: $1 -runs=0 ended with an error (see below)" >&2; tail -n 20 "$2" >&2; exit 1; }
  t1=$(now_ns)
  grep -q "INITED.* corp: $NFILES/" "$2" || { echo "FAIL: $1 did not take all $NFILES inputs" >&2; tail -n 5 "$2" >&2; exit 1; }
  echo $(((t1 - t0) / 1000000))
}
run_m2() {  # BINARY LOG -> milliseconds
  local t0 t1 n
  t0=$(now_ns)
  (cd "$CORPUS" && "$1" -runs="$M2_RUNS" "${FILES[@]}") >"$2" 2>&1 || { echo "FAIL: $1 -runs=$M2_RUNS ended with an error" >&2; tail -n 20 "$2" >&2; exit 1; }
  t1=$(now_ns)
  n=$(grep -c '^Executed ' "$2" || true)
  [[ "$n" -eq "$NFILES" ]] || { echo "FAIL: $1 executed $n of $NFILES inputs" >&2; exit 1; }
  echo $(((t1 - t0) / 1000000))
}
run_m3() {  # BINARY LOG -> executions per second
  local dir="$SCRATCH/campaign" units secs
  rm -rf "$dir"
  cp -r "$CORPUS" "$dir"
  "$1" -max_total_time="$M3_SECONDS" -seed=1 -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 "$dir" >"$2" 2>&1 ||
    { echo "FAIL: the campaign of $1 ended with an error (see below)" >&2; tail -n 20 "$2" >&2; exit 1; }
  units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$2")
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$2")
  [[ -n "$units" && "$units" -gt 0 && -n "$secs" && "$secs" -gt 0 ]] ||
    { echo "FAIL: no executions counted in the campaign of $1" >&2; tail -n 5 "$2" >&2; exit 1; }
  echo $((units / secs))
}
declare -a A1 B1 A2 B2 A3 B3
for ((r = 1; r <= ROUNDS; ++r)); do
  A1+=("$(run_m1 "$A" "$SCRATCH/a1.log")")
  B1+=("$(run_m1 "$B" "$SCRATCH/b1.log")")
  A2+=("$(run_m2 "$A" "$SCRATCH/a2.log")")
  B2+=("$(run_m2 "$B" "$SCRATCH/b2.log")")
  A3+=("$(run_m3 "$A" "$SCRATCH/a3.log")")
  B3+=("$(run_m3 "$B" "$SCRATCH/b3.log")")
  echo "round $r: M1 A ${A1[-1]} ms, B ${B1[-1]} ms; M2 A ${A2[-1]} ms, B ${B2[-1]} ms; M3 A ${A3[-1]}/s, B ${B3[-1]}/s"
done
stats() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {m = NR % 2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2; printf "%d %g", v[1], m}'; }
report() {  # NAME "A values" "B values"
  read -r amin amed <<<"$(stats $2)"
  read -r bmin bmed <<<"$(stats $3)"
  awk -v n="$1" -v amin="$amin" -v amed="$amed" -v bmin="$bmin" -v bmed="$bmed" 'BEGIN {
    printf "%s: baseline min %d ms median %g ms; now min %d ms median %g ms; ratio %.1fx (min) %.1fx (median)\n",
      n, amin, amed, bmin, bmed, amin / bmin, amed / bmed }'
}
report "M1 -runs=0 over $NFILES inputs" "${A1[*]}" "${B1[*]}"
report "M2 -runs=$M2_RUNS on each of $NFILES inputs" "${A2[*]}" "${B2[*]}"
read -r amin amed <<<"$(stats "${A3[@]}")"
read -r bmin bmed <<<"$(stats "${B3[@]}")"
amax=$(printf '%s\n' "${A3[@]}" | sort -n | tail -n 1)
bmax=$(printf '%s\n' "${B3[@]}" | sort -n | tail -n 1)
awk -v amax="$amax" -v amed="$amed" -v bmax="$bmax" -v bmed="$bmed" -v s="$M3_SECONDS" 'BEGIN {
  printf "M3 %ss campaigns: baseline best %d exec/s median %g exec/s; now best %d exec/s median %g exec/s; ratio %.1fx (best) %.1fx (median)\n",
    s, amax, amed, bmax, bmed, bmax / amax, bmed / amed }'
echo "goal: 10x"
