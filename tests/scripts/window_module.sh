#!/usr/bin/env bash
# The window host is a module loaded at run time: --help and headless runs
# never load SDL; a window run finds torvellan-sdl.so next to the program,
# or in lib/torvellan/ of an installed layout; without it the program ends
# with one line naming the missing file (exit 1).
# Usage: bash window_module.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
BUILD="$(cd "$(dirname "$BIN")" && pwd)"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$BUILD/torvellan-sdl.so" ] || { echo "no window module in this build: skipped"; exit 77; }
mkdir "$TMP/game"
printf '*define\ngame\n*start\nmov %%0,7\nend\n' >"$TMP/game/0.txt"

# Which libraries a run loads, from the dynamic loader's own trace.
loaded() { LD_DEBUG=files "$@" 2>&1 >/dev/null | grep -o 'file=[^ ]*' | sort -u || true; }
for run in "--help" "--headless $TMP/game"; do
  libs="$(loaded "$BIN" $run)"
  [ -n "$libs" ] || fail "no loader trace for '$run'"
  if grep -qi 'sdl' <<<"$libs"; then fail "'$run' loads SDL: $(grep -i sdl <<<"$libs" | tr '\n' ' ')"; fi
done
# The program file itself does not need SDL.
if ldd "$BIN" | grep -qi sdl; then fail "the program is linked against SDL"; fi

# A window run through the module (dummy video driver, no display needed).
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
rc=0
"$BIN" --dump-vars "$TMP/vars.json" "$TMP/game" >/dev/null 2>"$TMP/err" || rc=$?
[ "$rc" -eq 0 ] || fail "window run exited $rc: $(cat "$TMP/err")"
grep -q '"0": 7' "$TMP/vars.json" || fail "window run did not reach the game: $(cat "$TMP/vars.json")"
libs="$(loaded "$BIN" "$TMP/game")"
grep -q 'torvellan-sdl.so' <<<"$libs" || fail "window run did not load the module"

# An installed layout: bin/torvellan and lib/torvellan/torvellan-sdl.so.
cmake --install "$BUILD" --prefix "$TMP/inst" >/dev/null
[ -x "$TMP/inst/bin/torvellan" ] && [ -f "$TMP/inst/lib/torvellan/torvellan-sdl.so" ] ||
  fail "install layout: $(cd "$TMP/inst" && find . -type f | tr '\n' ' ')"
rm -f "$TMP/vars.json"
"$TMP/inst/bin/torvellan" --dump-vars "$TMP/vars.json" "$TMP/game" >/dev/null 2>"$TMP/err" ||
  fail "installed program exited $?: $(cat "$TMP/err")"
grep -q '"0": 7' "$TMP/vars.json" || fail "installed program did not reach the game"

# Without the module: one line that names it, exit 1; headless still runs.
mkdir "$TMP/alone"
cp "$BIN" "$TMP/alone/torvellan"
rc=0
"$TMP/alone/torvellan" "$TMP/game" >/dev/null 2>"$TMP/err" || rc=$?
[ "$rc" -eq 1 ] || fail "without the module: exit $rc, want 1"
[ "$(wc -l <"$TMP/err")" -eq 1 ] || fail "without the module: $(cat "$TMP/err")"
grep -q "torvellan-sdl.so is missing" "$TMP/err" || fail "reason: $(cat "$TMP/err")"
grep -q -- "--headless" "$TMP/err" || fail "reason does not mention --headless: $(cat "$TMP/err")"
"$TMP/alone/torvellan" --headless "$TMP/game" || fail "headless run without the module exited $?"
echo "window module: ok"
