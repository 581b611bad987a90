#!/usr/bin/env bash
# Times what Tulvek asks of an archiver for each archive -- a listing and the
# extraction of the description file -- with our programs and with the
# reference tools, and prints the ratio.
#
#   bench/archivers/run.sh BUILD_DIR [ROUNDS [RUNS]]
#
# ZIP: PKUNZIP.EXE -vb + PKUNZIP.EXE -o  against  unzip -l + unzip -p
# LZH: LHA.EXE l /m- + LHA.EXE e /m-     against  lha l + lha p (lhasa)
# ARJ: ARJ.EXE l -y + ARJ.EXE e -y       against  arj l + arj e (bare)
# ARC, ZOO (read here): ARC.EXE l + ARC.EXE e, ZOO.EXE l + ZOO.EXE eO over
# 250 archives each, against the pair unar needs per archive (lsar -j +
# unar -q -o - -i ARCHIVE INDEX), runs alternating, the median of five a side.
# Ours must be no slower than twice the reference for ZIP, LZH and ARJ, and
# take at most half the unar pair's time for ARC and ZOO; the exit status
# says whether it does.
#
# The opt-in types, as a run meets them: a whole tulvek run over an area of
# 250 archives of the type (ALSOCHECK, the fixture's TESTDAT2.TXT as the
# description), against a loop over the same 250 of what one would run by
# hand, timed in turns (RUNS times each, the third argument, 5 by default)
# and compared by their medians:
# RAR 2.50 (the fixture: solid, RAR 2.0's method, which unar extracts) and
# PAK 1.00 (crushed): the run at most 1.1 times  unar -q -o - -i ARCHIVE 1
#           (the listing is read from the headers here: one program a run)
# 7-Zip:    the run at most 0.5 times  bsdtar -xOf ARCHIVE FILE_ID.DIZ
set -euo pipefail

build=${1:?usage: run.sh BUILD_DIR [ROUNDS]}
rounds=${2:-200}
runs=${3:-5}
build=$(cd "$build" && pwd)
# The period archives, from where the build was told they lie.
fixtures=$(sed -n 's/^TULVEK_FIXTURES_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
[[ -n $fixtures ]] || { echo "no TULVEK_FIXTURES_DIR in $build/CMakeCache.txt" >&2; exit 2; }
for p in PKUNZIP.EXE LHA.EXE ARJ.EXE ARC.EXE ZOO.EXE COMMAND.COM; do
  [[ -x $build/$p ]] || { echo "missing $build/$p" >&2; exit 2; }
done
for f in LHA255E.LZH TWO.ZOO RAR250.RAR PAK100.PAK; do
  [[ -f $fixtures/$f ]] || { echo "missing fixture: $fixtures/$f" >&2; exit 2; }
done

work=$(mktemp -d /tmp/tulvek-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
src=$work/src
out=$work/out
mkdir -p "$src" "$out"

# --- The archives -------------------------------------------------------------
# About 50 KB of ZIP: a description, a text and some hardly compressible data.
printf 'TULVEK BENCH v1.0 - a test archive\r\nfor the archiver benchmark\r\n' >"$src/FILE_ID.DIZ"
seq 1 1200 | sed 's/^/line of a text file, number /' >"$src/README.TXT"
head -c 44000 /dev/urandom | base64 >"$src/DATA.B64"
(cd "$src" && zip -q -9 BENCH.ZIP FILE_ID.DIZ README.TXT DATA.B64)
(cd "$src" && arj a -y BENCH.ARJ FILE_ID.DIZ README.TXT DATA.B64 >/dev/null)
(cd "$src" && arc a BENCH.ARC FILE_ID.DIZ README.TXT DATA.B64 >/dev/null 2>&1)
# lhasa's lha only unpacks: the LZH is the LHA 2.55e fixture, its member
# GPL-2 standing in for the description file.
cp "$fixtures/LHA255E.LZH" "$src/BENCH.LZH"
cp "$fixtures/TWO.ZOO" "$src/BENCH.ZOO"

now() { date +%s%N; }

# Runs "$@" (a function) $rounds times in $out; prints milliseconds per round.
timed() {
  local t0 t1 i
  cd "$out"
  "$@" # once to warm the caches
  t0=$(now)
  for ((i = 0; i < rounds; i++)); do "$@"; done
  t1=$(now)
  cd - >/dev/null
  awk -v a="$t0" -v b="$t1" -v n="$rounds" 'BEGIN { printf "%.3f", (b - a) / n / 1e6 }'
}

ours_zip() { "$build/PKUNZIP.EXE" -vb "$src/BENCH.ZIP" >/dev/null; "$build/PKUNZIP.EXE" -o "$src/BENCH.ZIP" FILE_ID.DIZ; }
ours_zip_cmd() {
  "$build/COMMAND.COM" " /C PKUNZIP -vb $src/BENCH.ZIP >NUL "
  "$build/COMMAND.COM" " /C PKUNZIP -o $src\\BENCH.ZIP FILE_ID.DIZ >NUL "
}
ref_zip() { unzip -l "$src/BENCH.ZIP" >/dev/null; unzip -p "$src/BENCH.ZIP" FILE_ID.DIZ >FILE_ID.DIZ; }
ours_lzh() { "$build/LHA.EXE" l /m- "$src/BENCH.LZH" >/dev/null; "$build/LHA.EXE" e /m- "$src/BENCH.LZH" GPL-2; }
ours_lzh_cmd() {
  "$build/COMMAND.COM" " /C LHA l /m- $src/BENCH.LZH >NUL "
  "$build/COMMAND.COM" " /C LHA e /m- $src\\BENCH.LZH GPL-2 >NUL "
}
ref_lzh() { lha l "$src/BENCH.LZH" >/dev/null; lha p "$src/BENCH.LZH" GPL-2 >GPL-2; }
ours_arj() { "$build/ARJ.EXE" l -y "$src/BENCH.ARJ" >/dev/null; "$build/ARJ.EXE" e -y "$src/BENCH.ARJ" FILE_ID.DIZ; }
ref_arj() { arj l -y "$src/BENCH.ARJ" >/dev/null; arj e -y "$src/BENCH.ARJ" FILE_ID.DIZ >/dev/null; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "archives: ZIP $(stat -c %s "$src/BENCH.ZIP") bytes, LZH $(stat -c %s "$src/BENCH.LZH"), ARJ $(stat -c %s "$src/BENCH.ARJ"), ARC $(stat -c %s "$src/BENCH.ARC"), ZOO $(stat -c %s "$src/BENCH.ZOO"); $rounds rounds each"
echo "a round: one listing plus one extraction; milliseconds per round"
echo

status=0
report() {  # name ours reference
  local r
  r=$(ratio "$2" "$3")
  local verdict=ok
  if awk -v r="$r" 'BEGIN { exit !(r > 2.0) }'; then verdict="TOO SLOW"; status=1; fi
  printf '%-6s ours %8s ms   reference %8s ms   ratio %5s   %s\n' "$1" "$2" "$3" "$r" "$verdict"
}

zo=$(timed ours_zip); zr=$(timed ref_zip); zc=$(timed ours_zip_cmd)
report ZIP "$zo" "$zr"
lo=$(timed ours_lzh); lr=$(timed ref_lzh); lc=$(timed ours_lzh_cmd)
report LZH "$lo" "$lr"
ao=$(timed ours_arj); ar=$(timed ref_arj)
report ARJ "$ao" "$ar"
echo
printf 'through COMMAND.COM /C (two more process starts a round): ZIP %s ms (ratio %s), LZH %s ms (ratio %s)\n' \
  "$zc" "$(ratio "$zc" "$zr")" "$lc" "$(ratio "$lc" "$lr")"

# --- ARC and ZOO: 250 archives each ------------------------------------------
# Each archive holds its own FILE_ID.DIZ (member 0), a text and some data;
# the ARCs come from Debian's arc (crunched), the ZOOs from the tests' writer
# (zoo's LZW) when the build has it, else zoo 2.10's archive under 250 names.
many=250
mkdir -p "$work/arc" "$work/zoo"
for ((i = 0; i < many; i++)); do
  d=$work/stage/$i
  mkdir -p "$d"
  printf 'BENCH %d v1.0 - a test archive\r\nfor the archiver benchmark\r\n' "$i" >"$d/FILE_ID.DIZ"
  seq "$i" $((i + 300)) | sed 's/^/line of a text file, number /' >"$d/README.TXT"
  head -c 4000 /dev/urandom | base64 >"$d/DATA.B64"
  (cd "$d" && arc a "$work/arc/B$i.ARC" FILE_ID.DIZ README.TXT DATA.B64 >/dev/null 2>&1)
  if [[ -x $build/tests/mkarc ]]; then
    (cd "$d" && "$build/tests/mkarc" zoo1 "$work/zoo/B$i.ZOO" FILE_ID.DIZ=FILE_ID.DIZ \
      README.TXT=README.TXT DATA.B64=DATA.B64)
  else
    cp "$fixtures/TWO.ZOO" "$work/zoo/B$i.ZOO"
  fi
done

many_ours_arc() { for a in "$work"/arc/*.ARC; do "$build/ARC.EXE" l "$a" >/dev/null; "$build/ARC.EXE" e "$a" FILE_ID.DIZ; done; }
many_ours_zoo() {
  local m=FILE_ID.DIZ
  [[ -x $build/tests/mkarc ]] || m=t.txt
  for a in "$work"/zoo/*.ZOO; do "$build/ZOO.EXE" l "$a" >/dev/null; "$build/ZOO.EXE" eO "$a" "$m"; done
}
many_unar() { for a in "$work/$1"/*; do lsar -j "$a" >/dev/null; unar -q -o - -i "$a" 0 >/dev/null; done; }

# Milliseconds of one pass of "$@" over the archives, in $out.
pass() {
  local t0 t1
  cd "$out"
  t0=$(now)
  "$@"
  t1=$(now)
  cd - >/dev/null
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1e6 }'
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo
echo "ARC and ZOO, read here: $many archives a pass, passes alternating, median of $runs"
for f in arc zoo; do
  F=${f^^}
  pass many_ours_$f >/dev/null; pass many_unar "$f" >/dev/null # to warm the caches
  o=() u=()
  for ((r = 0; r < runs; r++)); do
    o+=("$(pass many_ours_$f)")
    u+=("$(pass many_unar "$f")")
  done
  mo=$(median "${o[@]}"); mu=$(median "${u[@]}")
  r=$(ratio "$mo" "$mu")
  verdict=ok
  if awk -v r="$r" 'BEGIN { exit !(r > 0.5) }'; then verdict="TOO SLOW"; status=1; fi
  printf '%-6s ours %9s ms   lsar+unar %9s ms   ratio %5s   %s\n' "$F" "$mo" "$mu" "$r" "$verdict"
done

# --- The opt-in types, whole runs over 250 archives ------------------------------
echo
echo "opt-in types: a tulvek run over 250 archives against a loop of the same;"
echo "$runs runs each in turns, medians in milliseconds per archive"
prog=$work/prog
mkdir -p "$prog"
for p in tulvek COMMAND.COM UNRAR.EXE 7Z.EXE PAK.EXE; do
  [[ -x $build/$p ]] || { echo "missing $build/$p" >&2; exit 2; }
  cp "$build/$p" "$prog/"
done
(cd "$src" && 7zz a -bd -mx9 BENCH.7Z FILE_ID.DIZ README.TXT DATA.B64 >/dev/null)
area() {  # TYPE ARCHIVE: an area of 250 copies
  local dir=$work/area-$1 i
  mkdir -p "$dir"
  for ((i = 0; i < 250; i++)); do cp "$2" "$dir/$(printf 'A%05d' "$i").$1"; done
}
area RAR "$fixtures/RAR250.RAR"
area PAK "$fixtures/PAK100.PAK"
area 7Z "$src/BENCH.7Z"
run_ours() {  # TYPE: the run, with a list of its own each time
  local dir=$work/area-$1
  rm -f "$dir/FILES.BBS"
  (cd "$dir" && "$prog/tulvek" >/dev/null)
  [[ $(grep -c 'Lacus\|TULVEK BENCH' "$dir/FILES.BBS") == 250 ]] ||
    { echo "the $1 run did not describe every archive" >&2; exit 3; }
}
run_unar() {  # TYPE
  local a
  for a in "$work/area-$1"/*."$1"; do
    unar -q -o - -i "$a" 1 >/dev/null
  done
}
run_bsdtar() {
  local a
  for a in "$work/area-7Z"/*.7Z; do bsdtar -xOf "$a" FILE_ID.DIZ >/dev/null; done
}
ms() {  # milliseconds one call of "$@" takes
  local t0 t1
  t0=$(now)
  "$@"
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e6 }'
}
median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
optin() {  # TYPE CFG REFERENCE LIMIT REFERENCE-NAME ROW-NAME
  local i o=() r=()
  printf '%s' "$2" >"$prog/TULVEK.CFG"
  "run_ours" "$1"  # once to warm the caches
  for ((i = 0; i < runs; i++)); do
    o+=("$(ms run_ours "$1")")
    r+=("$(ms "$3" "$1")")
  done
  local mo mr ratio verdict=ok
  mo=$(echo "${o[*]}" | median)
  mr=$(echo "${r[*]}" | median)
  ratio=$(ratio "$mo" "$mr")
  if awk -v r="$ratio" -v l="$4" 'BEGIN { exit !(r > l) }'; then verdict="TOO SLOW"; status=1; fi
  printf '%-10s run %8.2f ms   %-12s %8.2f ms   ratio %5s (at most %s)   %s\n' "$6" \
    "$(awk -v m="$mo" 'BEGIN { print m / 250 }')" "$5" \
    "$(awk -v m="$mr" 'BEGIN { print m / 250 }')" "$ratio" "$4" "$verdict"
}
echo "RAR: RAR 2.50's archive (solid, version 2.0); PAK: PAK 1.00's (crushed)"
optin RAR $'ALSOCHECK = RAR\r\nSEARCHFOR = TESTDAT2.TXT\r\n' run_unar 1.1 "unar -o -" "RAR 2.50"
optin PAK $'ALSOCHECK = PAK\r\nSEARCHFOR = TESTDAT2.TXT\r\n' run_unar 1.1 "unar -o -" "PAK 1.00"
optin 7Z $'ALSOCHECK = 7Z\r\n' run_bsdtar 0.5 "bsdtar" "7-Zip (7zz)"
exit $status
