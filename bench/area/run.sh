#!/usr/bin/env bash
# The whole job on a file area, against the floor and against the bare tools.
#
#   bench/area/run.sh BUILD_DIR [ROW...]
#
# The floor (bench/area/floor.cc) is one process that does tulvek's job on
# these areas with libzip or lhasa and nothing else: it reads the list,
# writes FILES.BAK, replaces or appends each archive's entry by name, and
# writes the list once, synced, renamed. Its list and backup must equal
# tulvek's byte for byte; the bench checks that at each size. It is built
# with bench/CMakeLists.txt into BUILD_DIR/bench when missing.
#
# ZIP areas hold archives of 3 to 50 KB with 2 to 10 members (a FILE_ID.DIZ
# and random bytes), made by bench/area/mkarea.cc. Every run finds its list
# just copied in, as a run does that starts right after the board wrote the
# list, so a run that waits for the list to stand still shows it. The rows,
# by name:
#
#   zip     1,000, 4,000 and 16,000 ZIP archives, half of them listed:
#           tulvek at most 3.5 times the floor at 1,000 and 4 times at the
#           larger sizes, and at most 1.0 times a shell loop of Info-ZIP's
#           `unzip -p ARCHIVE FILE_ID.DIZ`; its CPU time per archive at
#           16,000 at most 1.15 times that at 1,000.
#   listed  16,000 ZIP archives, every one listed, against the same area
#           with an empty list: at most 1.1 times.
#   new     /N over 20,000 ZIP archives of which 19,500 are listed, against
#           the 500 new ones alone with the same list: at most 1.5 times;
#           and the 500 new ones into a list of 20,000 entries of other
#           archives, against the same 500 into an empty list: at most 1.3.
#   lzh     1,000 LZH archives, half listed: at most 5 times the floor (the
#           same program with lhasa) and at most 1.0 times a loop of
#           `lha pq ARCHIVE file_id.diz` (lhasa); and, to tell what is
#           LZH's own, the time per archive beside a run over 1,000 ZIPs.
#   arj     1,000 ARJ archives, half listed: at most 1.0 times a loop of
#           `arj e -y -i ARCHIVE FILE_ID.DIZ`, each into an empty directory.
#
# Without ROW every row runs; TULVEK_BENCH_ZIP_SIZES replaces the zip row's
# sizes (e.g. "1000 4000" for a quicker look; the CPU limit needs 1000 and
# 16000). Each figure is the median of several runs; the runs compared
# alternate, so that a slow moment of the machine falls on both sides.
# Every row is also given as a ratio to the floor and to the loop. Prints
# the figures and PASS or FAIL for each limit; the exit code is 0 when every
# limit holds.
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [zip|listed|new|lzh|arj ...]}" && pwd)
shift
rows=${*:-zip listed new lzh arj}
here=$(cd "$(dirname "$0")/.." && pwd)
prog=$build/tulvek
mkarc=$build/tests/mkarc
for tool in "$prog" "$mkarc"; do
  [ -x "$tool" ] || { echo "missing $tool (build the project first)" >&2; exit 2; }
done
for tool in unzip lha arj; do
  command -v "$tool" > /dev/null || { echo "needs $tool (scripts/deps.sh)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time" >&2; exit 2; }
benchbin=$build/bench
if [ ! -x "$benchbin/floor" ] || [ ! -x "$benchbin/mkarea" ] ||
   [ "$here/area/floor.cc" -nt "$benchbin/floor" ] ||
   [ "$here/area/mkarea.cc" -nt "$benchbin/mkarea" ]; then
  cmake -S "$here" -B "$benchbin" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$benchbin" > /dev/null
fi
floor=$benchbin/floor
mkarea=$benchbin/mkarea

work=$(mktemp -d "${TMPDIR:-/tmp}/tulvek-bench-area-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A ZIP area of archives F00001 to F$2 in $1, without a list.
zip_area() { mkdir -p "$1" && "$mkarea" "$1" F 1 "$2"; }

# An LZH or ARJ area ($1) of $3 archives in $2, made with mkarc or arj from
# a pool of member files, 2 to 10 members and 3 to 50 KB an archive.
other_area() {
  local type=$1 dir=$2 n=$3 i j name members total size args
  mkdir -p "$dir" "$work/pool"
  RANDOM=19
  for i in $(seq 1 "$n"); do
    name=$(printf 'F%05d' "$i")
    printf '%s - archive number %d of the area\r\nA second line about it.\r\n' \
      "$name" "$i" > "$work/pool/FILE_ID.DIZ"
    members=$(( 1 + RANDOM % 9 ))
    total=$(( 3000 + (RANDOM * 32768 + RANDOM) % 47001 ))
    size=$(( total / members ))
    args=()
    for j in $(seq 1 "$members"); do
      head -c "$size" /dev/urandom > "$work/pool/DATA$j.BIN"
      args+=("DATA$j.BIN")
    done
    if [ "$type" = LZH ]; then
      local pairs=(FILE_ID.DIZ=FILE_ID.DIZ)
      for j in "${args[@]}"; do pairs+=("$j=$j"); done
      (cd "$work/pool" && "$mkarc" lzh "$dir/$name.LZH" "${pairs[@]}")
    else
      (cd "$work/pool" && arj a -y -e "$dir/$name.ARJ" FILE_ID.DIZ "${args[@]}" > /dev/null)
    fi
    rm -f "$work/pool"/DATA*.BIN
  done
}

# A list into $1 naming archives F00001 to F$2 of type $3 (ZIP, LZH, ARJ):
# every second one ("half"), all ("all"), or all but every 40th ("most").
old_list() {
  awk -v n="$2" -v t="$3" -v which="$4" 'BEGIN {
    for (i = 1; i <= n; i++) {
      if (which == "half" && i % 2) continue
      if (which == "most" && i % 40 == 0) continue
      printf "%-12s [03] an older description\r\n", sprintf("F%05d.%s", i, t)
    }
  }' > "$1"
}

# A list of $2 entries of two lines each, for archives not in the area.
other_list() {
  awk -v n="$2" 'BEGIN {
    for (i = 0; i < n; i++)
      printf "G%06d.ZIP  [07] Description of file number %d in the list\r\n              and its second line\r\n", i, i
  }' > "$1"
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

verdict=PASS
# Prints a limit's line: what, figure, limit.
check() {
  local what=$1 value=$2 limit=$3 v=PASS
  awk -v r="$value" -v l="$limit" 'BEGIN { exit !(r <= l) }' || { v=FAIL; verdict=FAIL; }
  printf '  %-60s %6s <= %-4s %s\n' "$what" "$value" "$limit" "$v"
}

# Runs a command in directory $1; sets MS (elapsed milliseconds) and CPU
# (user and system milliseconds, its children's included). What it says on
# standard error (tulvek's notes) goes to $work/said, not between the rows.
timed() {
  local dir=$1 t0 t1
  shift
  t0=$(date +%s%N)
  (cd "$dir" && /usr/bin/time -f '%U %S' -o "$work/cpu" "$@" > /dev/null 2> "$work/said")
  t1=$(date +%s%N)
  MS=$(( (t1 - t0) / 1000000 ))
  CPU=$(awk '{ printf "%d", ($1 + $2) * 1000 }' "$work/cpu")
}

# The area $1 as a run finds it: the list $2 in place, no backup.
reset() {
  rm -rf "$1/FILES.BAK" "$1/T"
  cp "$2" "$1/FILES.BBS"
}

# The floor's list and backup must be tulvek's: $1 holds tulvek's result,
# copied aside as $work/expect.*, and the floor has just run in $1.
same_as_tulvek() {
  if cmp -s "$work/expect.bbs" "$1/FILES.BBS" && cmp -s "$work/expect.bak" "$1/FILES.BAK"; then
    return 0
  fi
  echo "  the floor's FILES.BBS or FILES.BAK differs from tulvek's" >&2
  verdict=FAIL
}

unzip_loop() { for f in *.ZIP; do unzip -p "$f" FILE_ID.DIZ; done; }
lha_loop() { for f in *.LZH; do lha pq "$f" file_id.diz; done; }
arj_loop() {
  local f
  for f in *.ARJ; do
    rm -rf "$work/x" && mkdir "$work/x"
    (cd "$work/x" && arj e -y -i "$OLDPWD/$f" FILE_ID.DIZ > /dev/null)
  done
}
export -f unzip_loop lha_loop arj_loop
export work

# tulvek ($2: its arguments), the floor ($3: its type and switches, or
# "none") and the loop $4 (or "none") over area $1 with list $5,
# alternating, $6 times. Sets T TC (tulvek's elapsed and CPU medians), F,
# L; checks the floor's output against tulvek's once.
measure() {
  local dir=$1 targs=$2 ftype=$3 loop=$4 list=$5 reps=$6 rep
  local ts=() tcs=() fs=() ls=()
  for rep in $(seq 1 "$reps"); do
    reset "$dir" "$list"
    # shellcheck disable=SC2086
    timed "$dir" "$prog" $targs
    ts+=("$MS") tcs+=("$CPU")
    if [ "$rep" = 1 ]; then
      cp "$dir/FILES.BBS" "$work/expect.bbs"
      cp "$dir/FILES.BAK" "$work/expect.bak"
    fi
    if [ "$ftype" != none ]; then
      reset "$dir" "$list"
      # shellcheck disable=SC2086
      timed "$dir" "$floor" $ftype "$dir"
      fs+=("$MS")
      [ "$rep" = 1 ] && same_as_tulvek "$dir"
    fi
    if [ "$loop" != none ]; then
      timed "$dir" bash -c "$loop"
      ls+=("$MS")
    fi
  done
  T=$(median "${ts[@]}") TC=$(median "${tcs[@]}")
  F=$( [ "$ftype" = none ] && echo 0 || median "${fs[@]}")
  L=$( [ "$loop" = none ] && echo 0 || median "${ls[@]}")
}

header() {
  printf '  %8s %10s %10s %9s %10s %8s %8s %12s\n' archives "tulvek ms" "floor ms" "loop ms" \
    "tulvek CPU" "/ floor" "/ loop" "CPU/archive"
}
line() {  # n T F L TC
  printf '  %8d %10d %10d %9d %10d %8s %8s %12s\n' "$1" "$2" "$3" "$4" "$5" \
    "$(ratio "$2" "$3")" "$(ratio "$2" "$4")" "$(awk -v c="$5" -v n="$1" 'BEGIN { printf "%.3f", c / n }')"
}
reps_for() { if (( $1 >= 4000 )); then echo 3; else echo 5; fi; }

for row in $rows; do
  case $row in
  zip)
    echo "zip: ZIP archives, half listed, against the floor and the unzip -p loop (medians)"
    header
    declare -A cpu=()
    sizes=${TULVEK_BENCH_ZIP_SIZES:-1000 4000 16000}
    for n in $sizes; do
      zip_area "$work/zip" "$n"
      old_list "$work/list" "$n" ZIP half
      measure "$work/zip" '*.ZIP' zip unzip_loop "$work/list" "$(reps_for "$n")"
      line "$n" "$T" "$F" "$L" "$TC"
      cpu[$n]=$(awk -v c="$TC" -v n="$n" 'BEGIN { printf "%.6f", c / n }')
      eval "floor_$n=$(ratio "$T" "$F") loop_$n=$(ratio "$T" "$L")"
      rm -rf "$work/zip"
    done
    for n in $sizes; do
      limit=4
      [ "$n" = 1000 ] && limit=3.5
      check "tulvek / floor, $n archives" "$(eval echo "\$floor_$n")" "$limit"
      check "tulvek / unzip loop, $n archives" "$(eval echo "\$loop_$n")" 1.0
    done
    if [ -n "${cpu[1000]:-}" ] && [ -n "${cpu[16000]:-}" ]; then
      check "CPU per archive, 16,000 / 1,000" "$(ratio "${cpu[16000]}" "${cpu[1000]}")" 1.15
    fi
    ;;
  listed)
    echo "listed: 16,000 ZIP archives, every one listed, against an empty list (medians)"
    zip_area "$work/zip" 16000
    old_list "$work/all" 16000 ZIP all
    : > "$work/empty"
    header
    measure "$work/zip" '*.ZIP' zip none "$work/all" 3
    line 16000 "$T" "$F" "$L" "$TC"
    A=$T
    measure "$work/zip" '*.ZIP' zip none "$work/empty" 3
    line 16000 "$T" "$F" "$L" "$TC"
    E=$T
    check "every archive listed / empty list, 16,000 archives" "$(ratio "$A" "$E")" 1.1
    rm -rf "$work/zip"
    ;;
  new)
    echo "new: /N over 20,000 ZIP archives, 19,500 listed, against the 500 new alone (medians)"
    zip_area "$work/zip" 20000
    mkdir "$work/new"
    for i in $(seq 40 40 20000); do
      ln "$work/zip/$(printf 'F%05d' "$i").ZIP" "$work/new/"
    done
    old_list "$work/most" 20000 ZIP most
    header
    # Alternating: the whole area, then the new ones alone.
    as=() bs=()
    for rep in 1 2 3 4 5; do
      reset "$work/zip" "$work/most"
      timed "$work/zip" "$prog" '*.ZIP' /N
      as+=("$MS")
      reset "$work/new" "$work/most"
      timed "$work/new" "$prog" '*.ZIP' /N
      bs+=("$MS")
    done
    A=$(median "${as[@]}") B=$(median "${bs[@]}")
    reset "$work/zip" "$work/most"
    timed "$work/zip" "$floor" zip -n "$work/zip"
    printf '  /N over 20,000: %d ms; the 500 new alone: %d ms (floor over 20,000: %d ms)\n' "$A" "$B" "$MS"
    check "/N over 20,000 with 19,500 listed / the 500 new alone" "$(ratio "$A" "$B")" 1.5
    rm -rf "$work/zip"
    # The 500 into a long list of other archives and into an empty one.
    other_list "$work/other" 20000
    : > "$work/empty"
    as=() bs=()
    for rep in 1 2 3 4 5; do
      reset "$work/new" "$work/other"
      timed "$work/new" "$prog" '*.ZIP'
      as+=("$MS")
      reset "$work/new" "$work/empty"
      timed "$work/new" "$prog" '*.ZIP'
      bs+=("$MS")
    done
    A=$(median "${as[@]}") B=$(median "${bs[@]}")
    printf '  500 new into 20,000 entries: %d ms, into an empty list: %d ms\n' "$A" "$B"
    check "500 into 20,000 entries / into an empty list" "$(ratio "$A" "$B")" 1.3
    rm -rf "$work/new"
    ;;
  lzh)
    echo "lzh: 1,000 LZH archives, half listed, against the floor and the lha pq loop (medians)"
    other_area LZH "$work/lzh" 1000
    old_list "$work/list" 1000 LZH half
    header
    measure "$work/lzh" '*.LZH' lzh lha_loop "$work/list" 5
    line 1000 "$T" "$F" "$L" "$TC"
    check "tulvek / floor (lhasa), 1,000 archives" "$(ratio "$T" "$F")" 5
    check "tulvek / lha pq loop, 1,000 archives" "$(ratio "$T" "$L")" 1.0
    # What is LZH's own: the run over as many ZIP archives, half listed,
    # alternating with the LZH run; the rest is the cost of every archive.
    zip_area "$work/zip" 1000
    old_list "$work/ziplist" 1000 ZIP half
    lms=() lcpu=() zms=() zcpu=()
    for rep in 1 2 3 4 5; do
      reset "$work/lzh" "$work/list"
      timed "$work/lzh" "$prog" '*.LZH'
      lms+=("$MS") lcpu+=("$CPU")
      reset "$work/zip" "$work/ziplist"
      timed "$work/zip" "$prog" '*.ZIP'
      zms+=("$MS") zcpu+=("$CPU")
    done
    printf '  per archive (ms): LZH %s, CPU %s; ZIP %s, CPU %s\n' \
      "$(awk -v v="$(median "${lms[@]}")" 'BEGIN { printf "%.3f", v / 1000 }')" \
      "$(awk -v v="$(median "${lcpu[@]}")" 'BEGIN { printf "%.3f", v / 1000 }')" \
      "$(awk -v v="$(median "${zms[@]}")" 'BEGIN { printf "%.3f", v / 1000 }')" \
      "$(awk -v v="$(median "${zcpu[@]}")" 'BEGIN { printf "%.3f", v / 1000 }')"
    rm -rf "$work/lzh" "$work/zip"
    ;;
  arj)
    echo "arj: 1,000 ARJ archives, half listed, against the arj e loop (medians; no floor)"
    other_area ARJ "$work/arj" 1000
    old_list "$work/list" 1000 ARJ half
    header
    measure "$work/arj" '*.ARJ' none arj_loop "$work/list" 5
    line 1000 "$T" "$F" "$L" "$TC"
    check "tulvek / arj e loop, 1,000 archives" "$(ratio "$T" "$L")" 1.0
    rm -rf "$work/arj"
    ;;
  *)
    echo "unknown row $row (zip, listed, new, lzh, arj)" >&2
    exit 2
    ;;
  esac
  echo
done

echo "$verdict"
[ "$verdict" = PASS ]
