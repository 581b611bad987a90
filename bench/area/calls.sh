#!/usr/bin/env bash
# What an archive costs in system calls: a ZIP run over 1,000 archives with
# an empty list, less the same run over none, divided by 1,000, counted with
# strace -f over tulvek and every process it starts (its worker, the tools):
#   looks    the looks at paths (openat, newfstatat/statx, faccessat2,
#            readlinkat, getdents64, chdir): at most 10 an archive;
#   calls    every system call: at most 12 an archive;
#   read     the bytes every read returned (read, pread64, readv, preadv,
#            preadv2): at most 1.05 times the mean archive's size, each
#            archive read once at most; the bytes received from the worker's
#            socket (recvmsg, recvfrom: the listings and members it hands
#            back) are shown beside them.
#
#   bench/area/calls.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
prog=$build/tulvek
[ -x "$prog" ] || { echo "missing $prog (build the project first)" >&2; exit 2; }
command -v strace > /dev/null || { echo "needs strace (apt-get install strace)" >&2; exit 2; }
benchbin=$build/bench
if [ ! -x "$benchbin/mkarea" ] || [ "$here/area/mkarea.cc" -nt "$benchbin/mkarea" ]; then
  cmake -S "$here" -B "$benchbin" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$benchbin" > /dev/null
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tulvek-bench-calls-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/full" "$work/none"
"$benchbin/mkarea" "$work/full" F 1 1000 > /dev/null
: > "$work/full/FILES.BBS"
: > "$work/none/FILES.BBS"
mean=$(find "$work/full" -name '*.ZIP' -printf '%s\n' |
  awk '{ t += $1; n++ } END { printf "%.0f", n ? t / n : 0 }')

# One run in directory $1, traced: prints "looks calls bytes received".
count() {
  (cd "$1" && strace -f -qq -o "$work/trace" "$prog" '*.ZIP' > /dev/null 2>&1) || true
  awk '
    # A call split by another process is one call: its start counts, its
    # "resumed" end carries the result.
    / --- |\+\+\+ / { next }
    {
      name = ""
      if (match($0, /<\.\.\. [a-z0-9_]+ resumed>/)) {
        resumed = substr($0, RSTART + 5, RLENGTH - 5 - 9)
      } else if (match($0, /^[0-9]+ +[a-z0-9_]+\(/)) {
        name = $0; sub(/^[0-9]+ +/, "", name); sub(/\(.*/, "", name)
        resumed = ""
        calls++
        if (name ~ /^(openat|open|newfstatat|statx|stat|lstat|fstat|faccessat2|faccessat|access|readlinkat|readlink|getdents64|chdir)$/) looks++
      } else next
      call = name != "" ? name : resumed
      if ($0 ~ /<unfinished \.\.\.>$/ || !match($0, /\) += [0-9]+/)) next
      n = $0; sub(/.*\) += /, "", n); sub(/[^0-9].*/, "", n)
      if (call ~ /^(read|pread64|readv|preadv|preadv2)$/) bytes += n
      else if (call ~ /^(recvmsg|recvfrom)$/) received += n
    }
    END { printf "%d %d %d %d\n", looks, calls, bytes, received }' "$work/trace"
}
read -r fl fc fb fr < <(count "$work/full")
read -r nl nc nb nr < <(count "$work/none")
per() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (a - b) / 1000 }'; }
looks=$(per "$fl" "$nl"); calls=$(per "$fc" "$nc"); bytes=$(per "$fb" "$nb"); received=$(per "$fr" "$nr")
ratio=$(awk -v b="$bytes" -v m="$mean" 'BEGIN { printf "%.2f", b / m }')
printf 'looks: %d at 1,000 archives, %d at none: %s an archive (at most 10)\n' "$fl" "$nl" "$looks"
printf 'calls: %d at 1,000 archives, %d at none: %s an archive (at most 12)\n' "$fc" "$nc" "$calls"
printf 'read:  %d bytes at 1,000 archives, %d at none: %s an archive, %s x the mean archive of %s bytes (at most 1.05)\n' \
  "$fb" "$nb" "$bytes" "$ratio" "$mean"
printf 'received from the worker: %s bytes an archive\n' "$received"
status=0
awk -v r="$looks" 'BEGIN { exit !(r <= 10) }' || { echo "FAIL: looks"; status=1; }
awk -v r="$calls" 'BEGIN { exit !(r <= 12) }' || { echo "FAIL: calls"; status=1; }
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.05) }' || { echo "FAIL: bytes read"; status=1; }
[ $status = 0 ] && echo PASS
exit $status
