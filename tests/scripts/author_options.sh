#!/usr/bin/env bash
# The author options through the command line: --warp, --lenient,
# --placeholders (what they print and how the run ends), UTF-8 scripts
# (with and without a byte-order mark, kana choosing CP932, a character the
# code page lacks), F12 screenshots headless.
# Usage: bash author_options.sh TORVELLAN_BINARY SOURCE_DIR
set -euo pipefail
BIN="$1"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# run DIR ARGS...: sets rc, leaves stdout in out, stderr in err.
run() {
  local dir="$1"; shift
  rc=0
  "$BIN" --headless "$@" "$dir" >"$TMP/out" 2>"$TMP/err" || rc=$?
}

# --warp
mkdir "$TMP/warp"
printf '*define\ngame\n*start\nmov %%1,1\nend\n*chapter2\nmov %%2,2\nend\n' >"$TMP/warp/0.txt"
for label in chapter2 '*chapter2' CHAPTER2; do
  run "$TMP/warp" --warp "$label" --dump-vars "$TMP/v.json"
  [ "$rc" -eq 0 ] || fail "--warp $label exited $rc: $(cat "$TMP/err")"
  grep -q '"2": 2' "$TMP/v.json" && ! grep -q '"1": 1' "$TMP/v.json" || fail "--warp $label: $(cat "$TMP/v.json")"
done
run "$TMP/warp" --warp nowhere
[ "$rc" -eq 1 ] || fail "--warp to a missing label exited $rc"
grep -q 'no label \*nowhere' "$TMP/err" || fail "--warp nowhere: $(cat "$TMP/err")"

# --lenient: one line per unknown command name, with its file and line.
mkdir "$TMP/lenient"
printf '*define\ngame\n*start\nzorp 1\nzorp 2:mov %%1,4\nmov %%2,5\nquux "a"\nend\n' >"$TMP/lenient/0.txt"
run "$TMP/lenient" --dump-vars "$TMP/v.json"
[ "$rc" -eq 2 ] || fail "an unknown command without --lenient exited $rc"
run "$TMP/lenient" --lenient --dump-vars "$TMP/v.json"
[ "$rc" -eq 0 ] || fail "--lenient exited $rc: $(cat "$TMP/err")"
grep -q '"1": 4' "$TMP/v.json" && grep -q '"2": 5' "$TMP/v.json" || fail "--lenient: $(cat "$TMP/v.json")"
[ "$(wc -l <"$TMP/err")" -eq 2 ] || fail "--lenient printed: $(cat "$TMP/err")"
grep -q '0.txt line 4: unknown command "zorp"' "$TMP/err" || fail "--lenient: $(cat "$TMP/err")"
grep -q '0.txt line 7: unknown command "quux"' "$TMP/err" || fail "--lenient: $(cat "$TMP/err")"

# --placeholders: the game plays through; each missing file is named once.
mkdir "$TMP/ph"
printf '*define\ngame\n*start\nbg "bg\\sky.jpg",1\nld c,"ch\\girl.png",1\nmp3loop "bgm\\theme.mp3"\nwave "se\\door.wav"\nbg "bg\\sky.jpg",1\nmov %%1,1\nend\n' >"$TMP/ph/0.txt"
run "$TMP/ph"
[ "$rc" -eq 2 ] || fail "a missing picture without --placeholders exited $rc"
run "$TMP/ph" --placeholders --dump-vars "$TMP/v.json" --events <(echo "end snapshot $TMP/ph.bmp")
[ "$rc" -eq 0 ] || fail "--placeholders exited $rc: $(cat "$TMP/err")"
grep -q '"1": 1' "$TMP/v.json" || fail "--placeholders did not play through"
[ "$(wc -l <"$TMP/err")" -eq 4 ] || fail "--placeholders printed: $(cat "$TMP/err")"
for f in 'picture bg\\sky.jpg' 'picture ch\\girl.png' 'sound bgm\\theme.mp3' 'sound se\\door.wav'; do
  grep -qF "$(printf "$f")" "$TMP/err" || fail "--placeholders does not name $f: $(cat "$TMP/err")"
done
# The snapshot is magenta in the middle of the background (BMP rows from the
# bottom; the pixel at 10,10 from the bottom-left corner).
px="$(od -An -tx1 -j $((54 + (10 * 640 + 10) * 3)) -N3 "$TMP/ph.bmp" | tr -d ' \n')"
[ "$px" = "ff00ff" ] || fail "the background stand-in is $px, not magenta"

# UTF-8 scripts: converted at load, with or without the byte-order mark.
utf8_case() {  # NAME BOM TEXT WANT_CP
  local d="$TMP/$1"
  mkdir "$d"
  { [ "$2" = bom ] && printf '\xEF\xBB\xBF'; printf '*define\ngame\n*start\nmov $1,"%s"\n%s\nend\n' "$3" "$3"; } >"$d/0.txt"
  run "$d" --dump-vars "$TMP/v.json" --trace-text "$TMP/t.txt"
  [ "$rc" -eq 0 ] || fail "UTF-8 script $1 exited $rc: $(cat "$TMP/err")"
  grep -qF "\"1\": \"$3\"" "$TMP/v.json" || fail "UTF-8 script $1: $(cat "$TMP/v.json")"
  grep -qF "$3" "$TMP/t.txt" || fail "UTF-8 script $1 showed: $(cat "$TMP/t.txt")"
  rm -f "$TMP/t.txt"
}
utf8_case zh-bom bom "你好，世界" gbk
utf8_case zh nobom "今天天气很好" gbk
utf8_case ja-bom bom "こんにちは、世界" sjis
utf8_case ja nobom "ゲームを始めます" sjis
# A character neither code page has: the file, the line and the character.
mkdir "$TMP/emoji"
printf '\xEF\xBB\xBF*define\ngame\n*start\n你好\n再见 \xF0\x9F\x98\x80\nend\n' >"$TMP/emoji/0.txt"
run "$TMP/emoji"
[ "$rc" -eq 1 ] || fail "an unmappable character exited $rc"
grep -q '0.txt line 5: the character ".*" (U+1F600) has no place in the GBK code page' "$TMP/err" ||
  fail "unmappable character: $(cat "$TMP/err")"
# --encoding still decides: kana text held as GBK (GBK has kana).
run "$TMP/ja" --encoding gbk --trace-text "$TMP/t.txt"
[ "$rc" -eq 0 ] && grep -qF "ゲームを始めます" "$TMP/t.txt" || fail "--encoding gbk on UTF-8 kana: $(cat "$TMP/err")"

# F12 headless: a PNG of the screen in screenshots/.
mkdir "$TMP/shot"
printf '*define\ngame\n*start\nbg #ff8000,1\nwait 3000\nend\n' >"$TMP/shot/0.txt"
run "$TMP/shot" --events <(echo "1500 key f12")
[ "$rc" -eq 0 ] || fail "F12 run exited $rc: $(cat "$TMP/err")"
shots=("$TMP"/shot/screenshots/*.png)
[ -f "${shots[0]}" ] && [ "${#shots[@]}" -eq 1 ] || fail "F12 wrote: $(ls -R "$TMP/shot")"
[ "$(head -c 8 "${shots[0]}" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "the screenshot is no PNG"
# --help lists the options and the player's keys.
"$BIN" --help >"$TMP/help"
for want in --placeholders --warp --author --lenient --record Playing F12 "Alt+Enter" F11 Ctrl "wheel up"; do
  grep -qF -- "$want" "$TMP/help" || fail "--help does not mention $want"
done
echo "author options: ok"
