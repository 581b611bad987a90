#!/bin/bash
# File-list benchmark: the list is streamed, never held.
#
#   bench/filelist/run.sh BUILD_DIR
#
# 1. Peak resident memory of a run that backs up and rewrites a list of
#    1,000 lines and one of 1,000,000 lines: the two must lie within 1 MiB.
# 2. The cost of one rewrite of a 20 MB list against a cp of it, in the
#    same run: at most four times, in processor time against a plain cp and
#    in elapsed time against a cp whose copy is synced to disk as the
#    rewrite's new list is. One rewrite is taken as the
#    difference between a run that adds K entries and one that adds one,
#    divided by K - 1, so that the start-up and the backup drop out.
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
declare -A rss
for lines in 1000 1000000; do
  make_list "$work/list.$lines" "$lines"
  rm -rf "$area/T" "$area/FILES.BAK"
  cp "$work/list.$lines" "$area/FILES.BBS"
  kb=$(cd "$area" && /usr/bin/time -f %M "$prog" X.TXT 2>&1 >/dev/null | tail -1)
  rss[$lines]=$kb
  printf 'peak RSS, list of %7d lines: %6d KiB (%d bytes)\n' "$lines" "$kb" \
    "$(stat -c %s "$work/list.$lines")"
done
diff=$(( rss[1000000] - rss[1000] ))
diff=${diff#-}
if (( diff <= 1024 )); then
  echo "memory: difference ${diff} KiB <= 1024 KiB: PASS"
else
  echo "memory: difference ${diff} KiB > 1024 KiB: FAIL"
  verdict=FAIL
fi
rm -f "$work/list.1000000" "$area/X.TXT"

# --- Speed ----------------------------------------------------------------
K=5
lines=$(( 20 * 1024 * 1024 / 64 ))
make_list "$work/big" "$lines"
for i in $(seq 0 $((K - 1))); do echo "a" > "$area/A$i.TXT"; done
size=$(stat -c %s "$work/big")
cp "$work/big" "$area/FILES.BBS"
(cd "$area" && "$prog" A0.TXT > /dev/null)   # warm the cache

# "wall cpu" of one command, in milliseconds: elapsed time, and user plus
# system time of the command and its children.
measure() {
  local TIMEFORMAT='%3R %3U %3S' out
  out=$( { time "$@" > /dev/null; } 2>&1 )
  awk -v r="$out" 'BEGIN { split(r, f, " "); printf "%.1f %.1f\n", f[1] * 1000, (f[2] + f[3]) * 1000 }'
}
fresh() { cp "$work/big" "$area/FILES.BBS"; rm -rf "$area/T" "$area/FILES.BAK"; }
tulvek_in_area() { cd "$area" && "$prog" "$1"; }

cp_w=() cp_c=() cps_w=() one_w=() one_c=() many_w=() many_c=()
for rep in 1 2 3 4 5; do
  rm -f "$work/copy"
  read -r w c < <(measure cp "$work/big" "$work/copy"); cp_w+=("$w"); cp_c+=("$c")
  rm -f "$work/copy"
  read -r w c < <(measure sh -c 'cp "$1" "$2" && sync "$2"' - "$work/big" "$work/copy")
  cps_w+=("$w")
  fresh
  read -r w c < <(measure tulvek_in_area A0.TXT); one_w+=("$w"); one_c+=("$c")
  fresh
  read -r w c < <(measure tulvek_in_area 'A?.TXT'); many_w+=("$w"); many_c+=("$c")
done
med() { printf '%s\n' "$@" | median; }
cpw=$(med "${cp_w[@]}") cpc=$(med "${cp_c[@]}") cpsw=$(med "${cps_w[@]}")
onew=$(med "${one_w[@]}") onec=$(med "${one_c[@]}")
manyw=$(med "${many_w[@]}") manyc=$(med "${many_c[@]}")
rw=$(awk -v a="$manyw" -v b="$onew" -v k="$K" 'BEGIN { v = (a - b) / (k - 1); printf "%.1f", v < 0 ? 0 : v }')
rc=$(awk -v a="$manyc" -v b="$onec" -v k="$K" 'BEGIN { v = (a - b) / (k - 1); printf "%.1f", v < 0 ? 0 : v }')

echo "list of $size bytes ($lines lines); medians of 5, wall / cpu (user + system)"
printf '%-26s %8.1f ms / %7.1f ms\n' "cp of the list:" "$cpw" "$cpc"
printf '%-26s %8.1f ms\n' "cp, then sync of the copy:" "$cpsw"
printf '%-26s %8.1f ms / %7.1f ms\n' "run adding 1 entry:" "$onew" "$onec" "run adding $K entries:" "$manyw" "$manyc" \
  "one rewrite:" "$rw" "$rc"
ratio_w=$(awk -v a="$rw" -v b="$cpw" 'BEGIN { printf "%.2f", a / b }')
ratio_c=$(awk -v a="$rc" -v b="$cpc" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
ratio_s=$(awk -v a="$rw" -v b="$cpsw" 'BEGIN { printf "%.2f", a / b }')
echo "for information: wall ${ratio_w} x a plain cp, which leaves the copy in"
echo "the page cache; the rewrite flushes the new list to disk before it"
echo "replaces the old one, so it is held against cp plus sync"
if awk -v a="$rw" -v b="$cpsw" 'BEGIN { exit !(a <= 4 * b) }'; then
  echo "speed: one rewrite = ${ratio_s} x (cp + sync) (wall) <= 4: PASS"
else
  echo "speed: one rewrite = ${ratio_s} x (cp + sync) (wall) > 4: FAIL"
  verdict=FAIL
fi
if awk -v a="$rc" -v b="$cpc" 'BEGIN { exit !(a <= 4 * b) }'; then
  echo "speed: one rewrite = ${ratio_c} x cp (cpu) <= 4: PASS"
else
  echo "speed: one rewrite = ${ratio_c} x cp (cpu) > 4: FAIL"
  verdict=FAIL
fi

echo "$verdict"
[ "$verdict" = PASS ]
