#!/usr/bin/env bash
# The single-instance lock lives in the player's own runtime folder, and a
# lock that cannot be taken for another cause than a second copy gives its
# own one-line reason (exit 1), not "请勿同时运行两个程序".
# Usage: bash lock_folder.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -m 0700 "$TMP/run" "$TMP/cache" "$TMP/elsewhere"
mkdir "$TMP/game"
printf '*define\ngame\n*start\nend\n' >"$TMP/game/0.txt"
export XDG_RUNTIME_DIR="$TMP/run" XDG_CACHE_HOME="$TMP/cache"

"$BIN" --headless "$TMP/game" || fail "a first run exited $?"
locks=("$TMP/run/torvellan/"*.lock)
[ -f "${locks[0]}" ] || fail "no lock file in the runtime folder: $(ls -la "$TMP/run")"
[ "$(stat -c %a "$TMP/run/torvellan")" = 700 ] || fail "the lock folder is not 0700"

# The lock file replaced by a link: refused with its own reason.
rm "${locks[0]}"
ln -s "$TMP/elsewhere/planted" "${locks[0]}"
rc=0
"$BIN" --headless "$TMP/game" >/dev/null 2>"$TMP/err" || rc=$?
[ "$rc" -eq 1 ] || fail "with a linked lock file: exit $rc, want 1"
grep -q "^torvellan: cannot open the single-instance lock" "$TMP/err" || fail "reason: $(cat "$TMP/err")"
! grep -q "请勿同时运行两个程序" "$TMP/err" || fail "a linked lock file was taken for a second copy"
[ "$(wc -l <"$TMP/err")" -eq 1 ] || fail "the reason is not one line: $(cat "$TMP/err")"
[ ! -e "$TMP/elsewhere/planted" ] || fail "a file was created through the link"

# A runtime folder that everybody can write is passed over for the cache folder.
rm -rf "$TMP/run/torvellan"
chmod 0777 "$TMP/run"
"$BIN" --headless "$TMP/game" || fail "with a shared runtime folder: exit $?"
[ ! -e "$TMP/run/torvellan" ] || fail "the lock went into a folder others can write"
ls "$TMP/cache/torvellan/"*.lock >/dev/null || fail "no lock file in the cache folder"
echo "lock_folder: ok"
