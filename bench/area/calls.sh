#!/usr/bin/env bash
# The looks at paths an archive costs: a ZIP run over 1,000 archives with an
# empty list, less the same run over none, counted with `strace -c -f` over
# openat, newfstatat/statx, faccessat2, readlinkat, getdents64 and chdir
# (tulvek and its worker together), divided by 1,000; at most 10.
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

# The counted calls of one run in directory $1 (the looks at paths), and
# beside them in $1.all every call, in $1.socket the worker's round trips'
# calls (send, recv and their msg forms) and in $1.bytes the bytes read.
calls() {
  (cd "$1" && strace -f -c -o "$work/counts" "$prog" '*.ZIP' > /dev/null 2>&1) || true
  awk '$NF ~ /^(send|sendto|sendmsg|recv|recvfrom|recvmsg)$/ { s += $4 }
       $NF == "total" { t = $4 }
       END { print t + 0 > "'"$1"'.all"; print s + 0 > "'"$1"'.socket" }' "$work/counts"
  # The bytes every read brought in.
  (cd "$1" && strace -f -qq -e trace=read,pread64,readv,preadv,preadv2 \
      -o "$work/reads" "$prog" '*.ZIP' > /dev/null 2>&1) || true
  awk '/= [0-9]+$/ { b += $NF } END { print b + 0 > "'"$1"'.bytes" }' "$work/reads"
  awk '$NF ~ /^(openat|open|newfstatat|statx|stat|lstat|fstat|faccessat2|faccessat|access|readlinkat|readlink|getdents64|chdir)$/ { n += $4 }
       END { print n + 0 }' "$work/counts"
}
full=$(calls "$work/full")
none=$(calls "$work/none")
per=$(awk -v a="$full" -v b="$none" 'BEGIN { printf "%.1f", (a - b) / 1000 }')
for k in all socket bytes; do
  awk -v k="$k" -v a="$(cat "$work/full.$k")" -v b="$(cat "$work/none.$k")" \
    'BEGIN { printf "%s: %d at 1,000 archives, %d at none: %.1f an archive\n", k, a, b, (a - b) / 1000 }'
done
printf 'mean archive: %s bytes\n' \
  "$(find "$work/full" -maxdepth 1 -name '*.ZIP' -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f", s / NR }')"
printf 'looks: %d at 1,000 archives, %d at none: %s an archive\n' "$full" "$none" "$per"
if awk -v r="$per" 'BEGIN { exit !(r <= 10) }'; then echo PASS; else echo FAIL; exit 1; fi
