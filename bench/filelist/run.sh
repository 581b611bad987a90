#!/bin/bash
# File-list benchmark: the list held in memory, written at checkpoints.
#
#   bench/filelist/run.sh BUILD_DIR
#
# 1. Peak resident memory of a run that backs up a list of 1,000,000 lines,
#    holds it and writes it with one entry more: at most twice the
#    list's size plus 16 MiB (reported beside the list's size and beside a
#    run on a list of 1,000 lines).
# 2. Speed on a list of 20 MB, in the same run, medians of 5:
#    - one checkpoint: a run that adds one entry, less a run that adds none
#      (both back the list up), so that what remains is reading the list,
#      looking the entry up, and writing the list once, synced, after
#      comparing it with the list on disk: at most four times a cp of the
#      list followed by a sync of the copy;
#    - each further entry of a run, taken as the difference between a run
#      that adds K entries and one that adds one, divided by K - 1: at most
#      1/50 of a cp of the list, so an entry's cost does not grow with the
#      list (writing the list for each entry would cost a cp or more).
#
# Prints the figures and PASS or FAIL; the exit code is 0 on PASS.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR}
prog=$(cd "$build" && pwd)/tulvek
[ -x "$prog" ] || { echo "no tulvek in $build" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tulvek-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
area=$work/area
mkdir "$area"

# A list of $2 lines of 64 bytes each into $1.
make_list() {
  awk -v n="$2" 'BEGIN {
    for (i = 0; i < n; i++)
      printf "F%07d.ZIP  Description of file number %07d in the list.\r\n", i, i
  }' > "$1"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

verdict=PASS

# --- Memory ---------------------------------------------------------------
echo "x" > "$area/X.TXT"
declare -A rss size
for lines in 1000 1000000; do
  make_list "$work/list.$lines" "$lines"
  rm -rf "$area/T" "$area/FILES.BAK"
  cp "$work/list.$lines" "$area/FILES.BBS"
  kb=$(cd "$area" && /usr/bin/time -f %M "$prog" X.TXT 2>&1 >/dev/null | tail -1)
  rss[$lines]=$kb
  size[$lines]=$(stat -c %s "$work/list.$lines")
  printf 'peak RSS, list of %7d lines (%9d bytes): %7d KiB\n' "$lines" \
    "${size[$lines]}" "$kb"
done
limit=$(( (2 * size[1000000] + 16 * 1024 * 1024) / 1024 ))
if (( rss[1000000] <= limit )); then
  echo "memory: ${rss[1000000]} KiB <= 2 x list + 16 MiB = ${limit} KiB: PASS"
else
  echo "memory: ${rss[1000000]} KiB > 2 x list + 16 MiB = ${limit} KiB: FAIL"
  verdict=FAIL
fi
rm -f "$work/list.1000000" "$area/X.TXT"

# --- Speed ----------------------------------------------------------------
K=500
lines=$(( 20 * 1024 * 1024 / 64 ))
make_list "$work/big" "$lines"
for i in $(seq 0 $((K - 1))); do echo "a" > "$area/A$(printf %03d "$i").TXT"; done
size=$(stat -c %s "$work/big")
cp "$work/big" "$area/FILES.BBS"
(cd "$area" && "$prog" A000.TXT > /dev/null)   # warm the cache

# Elapsed milliseconds of one command (what it says on standard error, such
# as the note that no file matches, is not read as the time).
measure() {
  local TIMEFORMAT='%3R' out
  out=$( { time "$@" > /dev/null 2> /dev/null; } 2>&1 )
  awk -v r="$out" 'BEGIN { printf "%.1f\n", r * 1000 }'
}
fresh() { cp "$work/big" "$area/FILES.BBS"; rm -rf "$area/T" "$area/FILES.BAK"; }
tulvek_in_area() { cd "$area" && "$prog" "$1"; }

cp_w=() cps_w=() none_w=() one_w=() many_w=()
for rep in 1 2 3 4 5; do
  rm -f "$work/copy"
  cp_w+=("$(measure cp "$work/big" "$work/copy")")
  rm -f "$work/copy"
  cps_w+=("$(measure sh -c 'cp "$1" "$2" && sync "$2"' - "$work/big" "$work/copy")")
  fresh
  none_w+=("$(measure tulvek_in_area "NOSUCH.*")")
  fresh
  one_w+=("$(measure tulvek_in_area A000.TXT)")
  fresh
  many_w+=("$(measure tulvek_in_area 'A*.TXT')")
done
med() { printf '%s\n' "$@" | median; }
cpw=$(med "${cp_w[@]}") cpsw=$(med "${cps_w[@]}")
nonew=$(med "${none_w[@]}") onew=$(med "${one_w[@]}") manyw=$(med "${many_w[@]}")
ckpt=$(awk -v a="$onew" -v b="$nonew" 'BEGIN { v = a - b; printf "%.1f", v < 0 ? 0 : v }')
per=$(awk -v a="$manyw" -v b="$onew" -v k="$K" 'BEGIN { v = (a - b) / (k - 1); printf "%.2f", v < 0 ? 0 : v }')

echo "list of $size bytes ($lines lines); medians of 5, elapsed time"
printf '%-28s %8.1f ms\n' "cp of the list:" "$cpw" "cp, then sync of the copy:" "$cpsw" \
  "run adding no entry:" "$nonew" "run adding 1 entry:" "$onew" "one checkpoint:" "$ckpt" \
  "run adding $K entries:" "$manyw" "each further entry:" "$per"
ratio_one=$(awk -v a="$ckpt" -v b="$cpsw" 'BEGIN { printf "%.2f", a / b }')
ratio_per=$(awk -v a="$per" -v b="$cpw" 'BEGIN { printf "%.4f", a / b }')
if awk -v r="$ratio_one" 'BEGIN { exit !(r <= 4) }'; then
  echo "speed: one checkpoint = ${ratio_one} x (cp + sync) <= 4: PASS"
else
  echo "speed: one checkpoint = ${ratio_one} x (cp + sync) > 4: FAIL"
  verdict=FAIL
fi
if awk -v r="$ratio_per" 'BEGIN { exit !(r <= 0.02) }'; then
  echo "speed: each further entry = ${ratio_per} x cp <= 0.02: PASS"
else
  echo "speed: each further entry = ${ratio_per} x cp > 0.02: FAIL"
  verdict=FAIL
fi

echo "$verdict"
[ "$verdict" = PASS ]
