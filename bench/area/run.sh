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
#           tulvek's whole job at most 2.5 times the floor's at 1,000 and
#           1.6 times at 16,000; the earlier limits beside them, 3.5 times
#           at 1,000 and 4 times at the larger sizes; at most 1.0 times a
#           shell loop of Info-ZIP's `unzip -p ARCHIVE FILE_ID.DIZ`; its
#           CPU time per archive at 16,000 at most 1.15 times that at
#           1,000, and at most 1.3 times the floor's CPU time per archive
#           at 16,000 (both measured alike: user and system time, children
#           included, the median of the runs).
#   listed  16,000 ZIP archives, every one listed, against the same area
#           with an empty list: at most 1.1 times.
#   new     /N over 20,000 ZIP archives of which 19,500 are listed, against
#           the 500 new ones alone with the same list: at most 1.5 times;
#           and the 500 new ones into a list of 20,000 entries of other
#           archives, against the same 500 into an empty list: at most 1.3.
#   lzh     1,000 LZH archives, half listed: at most 3 times the floor (the
#           same program with lhasa; the earlier limit of 5 beside it) and
#           at most 1.0 times a loop of
#           `lha pq ARCHIVE file_id.diz` (lhasa); and, to tell what is
#           LZH's own, the time per archive beside a run over 1,000 ZIPs.
#   arj     1,000 ARJ archives, half listed: at most 1.0 times a loop of
#           `arj e -y -i ARCHIVE FILE_ID.DIZ`, each into an empty directory.
#   areas   100 areas of 100 ZIP archives each, half listed, in one call
#           from their parent directory with an --area for each, against
#           the floor run once per area, each run timed as the other rows
#           time one and the 100 summed: at most 2.5 times. Every area's
#           list and backup must be the floor's. Given beside it, the 100
#           floor runs in one shell loop, timed together.
#   changed a rerun with --changed over 16,000 unchanged, listed ZIP
#           archives, less the same run over an empty area, against a bare
#           `find AREA -maxdepth 1 -printf '%s %T@ %i\n'` over the same two:
#           at most 2 times (one stat an archive is the floor of it).
#   top     /F over 100,000 tiny ZIP archives (a FILE_ID.DIZ and one member
#           of 100 to 400 bytes, some 400 MB on disk), half listed, against
#           the same run without /F: at most 1.5 times. A /F run that takes
#           more than 4 times the run without it (at least 20 s) is stopped
#           and the row fails with that bound. Both lists must be the
#           floor's (with -f for /F).
#
# Without ROW every row runs; TULVEK_BENCH_ZIP_SIZES replaces the zip row's
# sizes (e.g. "1000 4000" for a quicker look; the CPU limits need 16000,
# the one against 1,000 both), TULVEK_BENCH_TOP_ARCHIVES the top row's count (the limit is set
# for 100,000) and TULVEK_BENCH_TOP_CAP its 4 times. Each figure is the
# median of several runs; the runs compared alternate, so that a slow
# moment of the machine falls on both sides. Every row is also given as a
# ratio to the floor and to the loop. Prints the figures and PASS or FAIL
# for each limit; the exit code is 0 when every limit holds.
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [zip|listed|new|changed|lzh|arj|areas|top ...]}" && pwd)
shift
rows=${*:-zip listed new changed lzh arj areas top}
here=$(cd "$(dirname "$0")/.." && pwd)
prog=$build/tulvek
mkarc=$build/tests/mkarc
for tool in "$prog" "$mkarc" "$build/COMMAND.COM"; do
  [ -x "$tool" ] || { echo "missing $tool (build the project first)" >&2; exit 2; }
done
for tool in unzip lha arj; do
  command -v "$tool" > /dev/null || { echo "needs $tool (scripts/deps.sh)" >&2; exit 2; }
done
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

# A ZIP area of archives F00001 to F$2 in $1, without a list; with $3
# "tiny", archives of a few hundred bytes.
zip_area() { mkdir -p "$1" && "$mkarea" "$1" F 1 "$2" ${3:+"$3"}; }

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

# A list into $1 naming $2 archives of type $3 (ZIP, LZH, ARJ), F00001 on
# or from number $5 on: every second one ("half"), all ("all"), or all but
# every 40th ("most").
old_list() {
  awk -v n="$2" -v t="$3" -v which="$4" -v first="${5:-1}" 'BEGIN {
    for (i = first; i < first + n; i++) {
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

# Runs a command in directory $1; sets MS (elapsed milliseconds), CPU
# (user and system milliseconds, its children's included, as bash's own
# `time` gives them: to the millisecond, where GNU time's hundredths made
# 1,000 archives' CPU time jump by a seventh) and RC (its exit code). What it says on standard error (tulvek's notes) goes to
# $work/said, not between the rows. A command that fails ends the bench,
# unless may_fail is set.
timed() {
  local dir=$1 t0 t1 TIMEFORMAT='%3U %3S'
  shift
  t0=$(date +%s%N)
  RC=0
  { time (cd "$dir" && "$@" > /dev/null 2> "$work/said"); } 2> "$work/cpu" || RC=$?
  t1=$(date +%s%N)
  MS=$(( (t1 - t0) / 1000000 ))
  CPU=$(tail -n 1 "$work/cpu" | awk '{ printf "%d", ($1 + $2) * 1000 }')
  if [ "$RC" != 0 ] && [ -z "${may_fail:-}" ]; then
    echo "  $* in $dir ended with code $RC:" >&2
    cat "$work/said" >&2
    exit 2
  fi
}

# The area $1 as a run finds it: the list $2 in place, no backup.
reset() {
  rm -rf "$1/FILES.BAK" "$1/T"
  cp "$2" "$1/FILES.BBS"
}

# The floor's list and backup must be tulvek's: tulvek's result in $1 was
# copied aside as $2.bbs and $2.bak ($work/expect.* without $2), and the
# floor has just run in $1.
same_as_tulvek() {
  local expect=${2:-$work/expect}
  if cmp -s "$expect.bbs" "$1/FILES.BBS" && cmp -s "$expect.bak" "$1/FILES.BAK"; then
    return 0
  fi
  echo "  the floor's FILES.BBS or FILES.BAK in $1 differs from tulvek's" >&2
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
# alternating, $6 times. Sets T TC (tulvek's elapsed and CPU medians), F
# FC (the floor's), L; checks the floor's output against tulvek's once.
measure() {
  local dir=$1 targs=$2 ftype=$3 loop=$4 list=$5 reps=$6 rep
  local ts=() tcs=() fs=() fcs=() ls=()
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
      fs+=("$MS") fcs+=("$CPU")
      [ "$rep" = 1 ] && same_as_tulvek "$dir"
    fi
    if [ "$loop" != none ]; then
      timed "$dir" bash -c "$loop"
      ls+=("$MS")
    fi
  done
  T=$(median "${ts[@]}") TC=$(median "${tcs[@]}")
  F=$( [ "$ftype" = none ] && echo 0 || median "${fs[@]}")
  FC=$( [ "$ftype" = none ] && echo 0 || median "${fcs[@]}")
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
    declare -A cpu=() fcpu=()
    sizes=${TULVEK_BENCH_ZIP_SIZES:-1000 4000 16000}
    for n in $sizes; do
      zip_area "$work/zip" "$n"
      old_list "$work/list" "$n" ZIP half
      measure "$work/zip" '*.ZIP' zip unzip_loop "$work/list" "$(reps_for "$n")"
      line "$n" "$T" "$F" "$L" "$TC"
      cpu[$n]=$(awk -v c="$TC" -v n="$n" 'BEGIN { printf "%.6f", c / n }')
      fcpu[$n]=$(awk -v c="$FC" -v n="$n" 'BEGIN { printf "%.6f", c / n }')
      eval "floor_$n=$(ratio "$T" "$F") loop_$n=$(ratio "$T" "$L")"
      rm -rf "$work/zip"
    done
    for n in $sizes; do
      limit=4
      [ "$n" = 1000 ] && limit=3.5
      check "tulvek / floor, $n archives (earlier limit)" "$(eval echo "\$floor_$n")" "$limit"
      case $n in
      1000) check "tulvek / floor, $n archives" "$(eval echo "\$floor_$n")" 2.5 ;;
      16000) check "tulvek / floor, $n archives" "$(eval echo "\$floor_$n")" 1.6 ;;
      esac
      check "tulvek / unzip loop, $n archives" "$(eval echo "\$loop_$n")" 1.0
    done
    if [ -n "${cpu[1000]:-}" ] && [ -n "${cpu[16000]:-}" ]; then
      check "CPU per archive, 16,000 / 1,000" "$(ratio "${cpu[16000]}" "${cpu[1000]}")" 1.15
    fi
    if [ -n "${cpu[16000]:-}" ]; then
      printf '  CPU per archive at 16,000 (ms): tulvek %.3f, floor %.3f\n' "${cpu[16000]}" "${fcpu[16000]}"
      check "CPU per archive / the floor's, 16,000 archives" "$(ratio "${cpu[16000]}" "${fcpu[16000]}")" 1.3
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
    check "tulvek / floor (lhasa), 1,000 archives (earlier limit)" "$(ratio "$T" "$F")" 5
    check "tulvek / floor (lhasa), 1,000 archives" "$(ratio "$T" "$F")" 3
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
  areas)
    echo "areas: one call over 100 areas of 100 ZIP archives, half listed, against the floor once per area (medians)"
    mkdir -p "$work/areas" "$work/alists" "$work/aexpect"
    dirs=() areas=()
    for k in $(seq 1 100); do
      d=$(printf 'A%03d' "$k")
      mkdir "$work/areas/$d"
      "$mkarea" "$work/areas/$d" F $(( (k - 1) * 100 + 1 )) 100
      old_list "$work/alists/$d" 100 ZIP half $(( (k - 1) * 100 + 1 ))
      dirs+=("$d") areas+=("--area=$d")
    done
    # Every list copied in just before the run.
    reset_areas() {
      local d
      for d in "${dirs[@]}"; do reset "$work/areas/$d" "$work/alists/$d"; done
    }
    # shellcheck disable=SC2016
    floor_loop='f=$1; shift; for d; do "$f" zip "$d"; done'
    ts=() tcs=() fs=() ls=()
    for rep in 1 2 3 4 5; do
      reset_areas
      timed "$work/areas" "$prog" "${areas[@]}" '*.ZIP'
      ts+=("$MS") tcs+=("$CPU")
      if [ "$rep" = 1 ]; then
        for d in "${dirs[@]}"; do
          cp "$work/areas/$d/FILES.BBS" "$work/aexpect/$d.bbs"
          cp "$work/areas/$d/FILES.BAK" "$work/aexpect/$d.bak"
        done
      fi
      reset_areas
      sum=0
      for d in "${dirs[@]}"; do
        timed "$work/areas" "$floor" zip "$d"
        sum=$(( sum + MS ))
        if [ "$rep" = 1 ]; then same_as_tulvek "$work/areas/$d" "$work/aexpect/$d"; fi
      done
      fs+=("$sum")
      reset_areas
      timed "$work/areas" bash -c "$floor_loop" - "$floor" "${dirs[@]}"
      ls+=("$MS")
    done
    T=$(median "${ts[@]}") TC=$(median "${tcs[@]}") F=$(median "${fs[@]}") L=$(median "${ls[@]}")
    printf '  one call over 10,000 archives: %d ms (CPU %d ms); the floor once per area: %d ms summed, %d ms in one loop\n' \
      "$T" "$TC" "$F" "$L"
    check "one call with --area over 100 areas / the floor once per area" "$(ratio "$T" "$F")" 2.5
    rm -rf "$work/areas" "$work/alists" "$work/aexpect"
    ;;
  changed)
    echo "changed: --changed over 16,000 unchanged, listed ZIP archives, less an empty area, against find (medians)"
    zip_area "$work/zip" 16000
    mkdir -p "$work/none"
    : > "$work/empty"
    state=$work/changed.db
    # The first run imports every archive and records it.
    rm -f "$work/zip/FILES.BBS"
    timed "$work/zip" "$prog" --changed --state="$state" '*.ZIP'
    cp "$work/zip/FILES.BBS" "$work/clist"
    timed "$work/none" "$prog" --changed --state="$state" '*.ZIP'
    as=() es=() fas=() fes=() acs=() ecs=()
    for rep in 1 2 3 4 5; do
      reset "$work/zip" "$work/clist"
      timed "$work/zip" "$prog" --summary --changed --state="$state" '*.ZIP'
      as+=("$MS") acs+=("$CPU")
      grep -q '16000 files: 0 added, 0 replaced, 16000 unchanged' "$work/said" ||
        { echo "  the rerun did not pass every archive over:" >&2; cat "$work/said" >&2; verdict=FAIL; }
      reset "$work/none" "$work/empty"
      timed "$work/none" "$prog" --changed --state="$state" '*.ZIP'
      es+=("$MS") ecs+=("$CPU")
      timed "$work/zip" find "$work/zip" -maxdepth 1 -printf '%s %T@ %i\n'
      fas+=("$MS")
      timed "$work/none" find "$work/none" -maxdepth 1 -printf '%s %T@ %i\n'
      fes+=("$MS")
    done
    cmp -s "$work/clist" "$work/zip/FILES.BBS" ||
      { echo "  the rerun changed the list" >&2; verdict=FAIL; }
    A=$(median "${as[@]}") E=$(median "${es[@]}")
    FA=$(median "${fas[@]}") FE=$(median "${fes[@]}")
    printf '  tulvek --changed: %d ms over 16,000, %d ms over none; find: %d ms, %d ms\n' "$A" "$E" "$FA" "$FE"
    # Elapsed times in whole ms: the find side is held at 1 ms at least.
    D=$(( A - E )) FD=$(( FA - FE > 0 ? FA - FE : 1 ))
    check "--changed's cost / find's, 16,000 archives" "$(ratio "$D" "$(( 2 * FD ))")" 1.0
    printf '  (the limit as a ratio to twice find'"'"'s: %d ms against %d ms)\n' "$D" "$(( 2 * FD ))"
    # What of it is waiting: a list just written is taken only once it has
    # stood still for 200 ms, whatever the area holds.
    printf '  tulvek'"'"'s CPU: %d ms over 16,000, %d ms over none\n' \
      "$(median "${acs[@]}")" "$(median "${ecs[@]}")"
    rm -rf "$work/zip" "$work/none" "$work/clist" "$state"*
    ;;
  top)
    n=${TULVEK_BENCH_TOP_ARCHIVES:-100000}
    cap=${TULVEK_BENCH_TOP_CAP:-4}
    echo "top: /F over $n tiny ZIP archives, half listed, against the same run without /F (medians)"
    zip_area "$work/top" "$n" tiny
    old_list "$work/toplist" "$n" ZIP half
    as=() bs=() stopped=
    for rep in 1 2 3; do
      reset "$work/top" "$work/toplist"
      timed "$work/top" "$prog" '*.ZIP'
      as+=("$MS")
      plain=$MS
      if [ "$rep" = 1 ]; then
        cp "$work/top/FILES.BBS" "$work/expect.bbs"
        cp "$work/top/FILES.BAK" "$work/expect.bak"
      fi
      # A /F run beyond the bound is stopped (SIGTERM, then SIGKILL); it
      # stays in the foreground, to read the keyboard as the others do.
      bound=$(awk -v p="$plain" -v c="$cap" 'BEGIN { b = p * c / 1000; printf "%d", b < 20 ? 20 : b + 1 }')
      reset "$work/top" "$work/toplist"
      may_fail=1 timed "$work/top" timeout --foreground -k 5 "$bound" "$prog" '*.ZIP' /F
      if [ "$RC" = 124 ] || [ "$RC" = 137 ]; then
        stopped=$MS
        break
      elif [ "$RC" != 0 ]; then
        echo "  tulvek /F ended with code $RC:" >&2
        cat "$work/said" >&2
        exit 2
      fi
      bs+=("$MS")
      if [ "$rep" = 1 ]; then
        cp "$work/top/FILES.BBS" "$work/expect.top.bbs"
        cp "$work/top/FILES.BAK" "$work/expect.top.bak"
      fi
    done
    A=$(median "${as[@]}")
    reset "$work/top" "$work/toplist"
    timed "$work/top" "$floor" zip "$work/top"
    same_as_tulvek "$work/top"
    FP=$MS
    if [ -n "$stopped" ]; then
      printf '  without /F: %d ms; /F stopped at its bound of %d s, after %d ms (floor: %d ms)\n' \
        "$A" "$bound" "$stopped" "$FP"
      check "/F / without it, $n archives (stopped: at least)" "$(ratio "$stopped" "$plain")" 1.5
    else
      B=$(median "${bs[@]}")
      reset "$work/top" "$work/toplist"
      timed "$work/top" "$floor" zip -f "$work/top"
      same_as_tulvek "$work/top" "$work/expect.top"
      printf '  without /F: %d ms; /F: %d ms (floor: %d ms, with -f %d ms)\n' "$A" "$B" "$FP" "$MS"
      check "/F / without it, $n archives" "$(ratio "$B" "$A")" 1.5
    fi
    rm -rf "$work/top" "$work/toplist" "$work"/expect.*
    ;;
  *)
    echo "unknown row $row (zip, listed, new, changed, lzh, arj, areas, top)" >&2
    exit 2
    ;;
  esac
  echo
done

echo "$verdict"
[ "$verdict" = PASS ]
