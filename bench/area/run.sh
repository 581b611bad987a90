#!/usr/bin/env bash
# The whole job on a file area: N ZIP archives with a FILE_ID.DIZ each and a
# FILES.BBS that already names half of them, processed by tulvek, against a
# shell loop that only extracts each FILE_ID.DIZ with Info-ZIP's unzip -p.
# Repeated at 250, 1,000 and 4,000 archives to show how the cost grows.
#
#   bench/area/run.sh BUILD_DIR [N ...]
#
# Prints the figures and PASS or FAIL (tulvek at most three times the loop).
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [N ...]}" && pwd)
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(250 1000 4000)
work=$(mktemp -d "${TMPDIR:-/tmp}/tulvek-bench-area-XXXXXX")
trap 'rm -rf "$work"' EXIT

make_area() {
  local n=$1 dir=$2 i name
  mkdir -p "$dir" "$work/src"
  for i in $(seq 1 "$n"); do
    name=$(printf 'F%05d' "$i")
    printf '%s - archive number %d of the area\r\nA second line about it.\r\n' "$name" "$i" > "$work/src/FILE_ID.DIZ"
    head -c 40000 /dev/urandom | base64 > "$work/src/DATA.TXT"
    (cd "$work/src" && zip -q -X "$dir/$name.ZIP" FILE_ID.DIZ DATA.TXT)
    if (( i % 2 == 0 )); then
      printf '%-12s [03] an older description\r\n' "$name.ZIP" >> "$dir/FILES.BBS"
    fi
  done
}

now_ms() { date +%s%3N; }
verdict=PASS
printf '%8s %12s %12s %8s\n' archives "tulvek ms" "unzip ms" ratio
for n in "${sizes[@]}"; do
  master=$work/master-$n
  make_area "$n" "$master"
  best_t=999999999 best_u=999999999
  for rep in 1 2 3; do
    rm -rf "$work/run"
    cp -r "$master" "$work/run"
    t0=$(now_ms)
    (cd "$work/run" && "$build/tulvek" '*.ZIP' > /dev/null)
    t1=$(now_ms)
    (cd "$work/run" && for f in *.ZIP; do unzip -p "$f" FILE_ID.DIZ > /dev/null; done)
    t2=$(now_ms)
    (( t1 - t0 < best_t )) && best_t=$((t1 - t0))
    (( t2 - t1 < best_u )) && best_u=$((t2 - t1))
  done
  ratio=$(awk -v a="$best_t" -v b="$best_u" 'BEGIN { printf "%.2f", a / b }')
  printf '%8d %12d %12d %8s\n' "$n" "$best_t" "$best_u" "$ratio"
  awk -v r="$ratio" 'BEGIN { exit !(r <= 3) }' || verdict=FAIL
  rm -rf "$master"
done
echo "$verdict (tulvek at most 3 x the unzip loop)"
[ "$verdict" = PASS ]
