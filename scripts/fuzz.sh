#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs one.
#
#   scripts/fuzz.sh [TARGET] [SECONDS [LIBFUZZER_OPTIONS...]]   (default: script, 600 s)
#   scripts/fuzz.sh --make-seeds     writes tests/fuzz/seeds/ again
# TARGET is script, bmp, archive, spb or lzss. New inputs go to
# tests/fuzz/corpus-TARGET/ (git-ignored); the committed seeds of
# tests/fuzz/seeds/TARGET/ (made by tests/fuzz/make_seeds) start the run.
# The script target is seeded with the demo game and a few hand-written
# scripts instead. e.g. scripts/fuzz.sh bmp 600 -fork=4 runs four fuzzing
# processes on the BMP reader. Crash reproducers are written to
# build-fuzz/artifacts/ (TVL_FUZZ_BUILD names another build folder).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TVL_FUZZ_BUILD:-$ROOT/build-fuzz}"
configure() {
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTVL_FUZZ=ON -DTVL_TESTS=OFF -DTVL_BENCH=OFF -DTVL_SDL=OFF >/dev/null
}
if [[ "${1:-}" == "--make-seeds" ]]; then
  configure
  cmake --build "$BUILD" --target make_seeds
  "$BUILD/tests/fuzz/make_seeds" "$ROOT/tests/fuzz/seeds"
  exit 0
fi
TARGET=script
if [[ $# -gt 0 && ! "$1" =~ ^[0-9]+$ ]]; then
  TARGET="$1"
  shift
fi
case "$TARGET" in
  script|bmp|archive|spb|lzss) ;;
  *) echo "fuzz.sh: unknown target $TARGET (script, bmp, archive, spb, lzss)" >&2; exit 2 ;;
esac
SECONDS_TO_RUN="${1:-600}"
shift || true
CORPUS="$ROOT/tests/fuzz/corpus-$TARGET"

configure
cmake --build "$BUILD" --target "fuzz_$TARGET"
mkdir -p "$CORPUS" "$BUILD/artifacts"

if [[ "$TARGET" != script ]]; then
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
    "$BUILD/tests/fuzz/fuzz_$TARGET" -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=2048 \
    -timeout=20 -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/" "$@" "$CORPUS" \
    "$ROOT/tests/fuzz/seeds/$TARGET"
  exit
fi

cp "$ROOT/examples/demo/0.txt" "$CORPUS/seed-demo"
seed() { printf '%b' "$2" >"$CORPUS/seed-$1"; }
seed control '*define\ngame\n*start\nfor %1=1 to 5 step 2\nif %1=3 break *out\nnext\n*out\ngosub *s\ntablegoto %1,*a,*b\n*a\n*b\nnotif %1>2 && %2<1 goto *a\nskip 2\nmov %3,1\nmov %4,2\njumpf\nmov %5,3\n~\nend\n*s\nreturn\n'
seed strings '*define\ngame\n*start\nmov $1,"abc,def,,g"\nsplit $1,",",$2,%2,$3,$4\nlen %5,$1\nmid $6,$1,2,3\ncmp %7,$1,"abd"\nitoa $8,-305\nitoa2 $9,-305\natoi %8,"  -42x"\nadd $1,$9+"z"\nend\n'
seed arrays '*define\nnumalias n,7\nstralias s,"x"\ndim ?0[3][2]\ngame\n*start\nmov ?0[1][1],5\nmovl ?0[2],1,2,3\nmov %n,?0[1][1]*2\nmov3 %10,1,2,%10\nintlimit 10,0,5\nadd %10,100\nmov $s,"t"\nend\n'
seed defsub '*define\ndefsub f\ngame\n*start\nf %1,"a",%7\nf %2,*start,%8\nend\n*f\ngetparam i%50,$51,%52\nmov %%50,%52+1\nreturn\n'
seed traps '*define\ngame\n*start\ntrap *t\ntimertrap *u,10\n*l\ninc %1\nif %1<100000 goto *l\n*u\n*t\nlr_trap_value %3\nreset\n'
seed modes ';mode800,value500\n*define\nenglish\npretextgosub *p\nzenkakko\ngame\n*start\n>abc\n[name]text\n\xe3\x80\x90x\xe3\x80\x91y\nend\n*p\nreturn\n'
seed textgosub '*define\ntextgosub *tg\ngame\n*start\n\x82\xa0%1\x82\xa2$1@\x82\xa4\\\n{%1$1}\n!w%1\nend\n*tg\nreturn\n'
seed definereset '*define\ngame\n*start\ninc %300\nif %300<3 definereset\nmov %1,(1+2)*-3/2 mod 5\nsin %2,30\nrnd2 %3,5,5\nlabelexist %4,*start\ndate %5,%6,%7\ntime %8,%9,%10\nend\n'
seed buttons '*define\ngame\n*start\nbtndef ""\nlsp 1,":s/20,20,0;#ffffff#ff0000AB",10,10\nlsp 2,":s/20,20,0;#ffffff#ff0000CD",100,10\nspbtn 1,1\nexbtn 2,2,"C1P2,1S3,(x)M1,5,5"\nexbtn_d "C2-3P1"\nspstr "C1 C2M3,1,1S3,()"\nmaskbtn 0\nbtn 3,0,0,50,50,0,0\ntransbtn\ngetmouseover 1,2\nbtntime 10\nbtnwait %0\nbtnwait2 %1\ngetbtntimer %2\nend\n'
seed selections '*define\ngame\n*start\nmenusetwindow 20,20,2,2,0,0,#808080\nselectcolor #ff0000,#0000ff\ncsel "P",*c,"QQ",*c\nend\n*customsel\ngetcselnum %1\ngetcselstr $1,1\ncselbtn 0,1,10,10\ncselbtn 1,2,10,40\nbtntime 10\nselectbtnwait %2\nbtnwait %3\nnextcsel %4\ncselgoto 1\n*c\nselnum %0,"X","Y"\nselect "A",*a,"",*a\n*a\nend\n'
seed links '*define\ngame\n*start\ntextbtnstart 5\n\x82\xa0<\x82\xa2\x82\xa4>\x82\xa6<7\x82\xa8><>\ntextexbtn 7,"C1"\ngettextbtnstr $1,7\nbtntime 10\ntextbtnwait %0\nerasetextbtn\ngetnextline %1,%2\ntbtnwait %3\nend\n'
seed errors '*define\ngame\n*start\ndiv %1,0\n'

ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
  "$BUILD/tests/fuzz/fuzz_script" -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=2048 \
  -timeout=20 -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/" "$@" "$CORPUS"
