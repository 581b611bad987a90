#!/usr/bin/env bash
# Regenerates the sample file area examples/area from examples/src.
#
#   examples/make-area.sh BUILD_DIR
#
# BUILD_DIR is a CMake build tree with the test tool mkarc built
# (ninja -C BUILD_DIR mkarc); it writes the LZH and ZOO archives. ZIP, ARJ
# and ARC archives come from Debian's zip, arj and arc.
#
# The sources are UTF-8 text with LF line ends, kept readable in git; the
# area holds them as CP437 with CR LF, as a DOS BBS would. Every input is
# dated 1995-03-14 15:07 so that the archives come out the same on every
# run. arj also writes the current time into its archive header; with
# faketime installed that is held at the same date, otherwise ANSIPACK.ARJ
# differs from run to run in those bytes.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: $0 BUILD_DIR}
mkarc=$(cd "$build" && pwd)/tests/mkarc
if [ ! -x "$mkarc" ]; then
  echo "$0: $mkarc not found; build it with: ninja -C $build mkarc" >&2
  exit 1
fi
for tool in zip arj arc iconv lsar; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 1; }
done

export TZ=UTC LC_ALL=C
umask 022
stamp='1995-03-14 15:07:00'
src=$here/src
out=$here/area
stage=$(mktemp -d /tmp/tulvek-area-XXXXXX)
trap 'rm -rf "$stage"' EXIT

# dos FROM TO: UTF-8/LF text as CP437/CR LF, dated and with fixed mode.
dos() {
  mkdir -p "$(dirname "$2")"
  iconv -f UTF-8 -t CP437 "$1" | sed 's/$/\r/' >"$2"
  chmod 644 "$2"
  touch -d "$stamp" "$2"
}

# stage NAME: the converted sources of one archive, in $stage/NAME.
stage() {
  (cd "$src/$1" && find . -type f | sort) | while read -r f; do
    dos "$src/$1/$f" "$stage/$1/${f#./}"
  done
}

# A description file should keep to 10 lines of at most 45 characters.
check_desc() {
  awk -v f="$1" '{ sub(/\r$/, "") }
    length($0) > 45 { printf "%s:%d: %d characters\n", f, NR, length($0); bad = 1 }
    END { if (NR > 10) { printf "%s: %d lines\n", f, NR; bad = 1 }; exit bad }' "$1"
}

at_stamp() {
  if command -v faketime >/dev/null; then
    NO_FAKE_STAT=1 faketime "$stamp" "$@"
  else
    "$@"
  fi
}

mkdir -p "$out"
find "$out" -maxdepth 1 -type f -delete

for d in ZIPDEMO ANSIPACK QWKNEWS LHMENU ZOOCHESS NODEDIFF OLDPATCH; do
  stage "$d"
done
for f in "$stage"/*/FILE_ID.DIZ "$stage"/*/DESC.SDI; do
  check_desc "$f"
done

# Members in the order given; names without paths (-e for arj, arc always).
# zip -X leaves out the extra fields with Unix times and ids.
(cd "$stage/ZIPDEMO" && zip -X -q "$out/ZIPDEMO.ZIP" FILE_ID.DIZ ZIPDEMO.DOC WHATSNEW.TXT)
(cd "$stage/NODEDIFF" && zip -X -q "$out/NODEDIFF.ZIP" DESC.SDI NODEDIFF.073)
(cd "$stage/ANSIPACK" && at_stamp arj a -e '-j$' -y "$out/ANSIPACK.ARJ" FILE_ID.DIZ ANSIPACK.NFO >/dev/null)
(cd "$stage/QWKNEWS" && arc a "$out/QWKNEWS.ARC" FILE_ID.DIZ QWKNEWS.TXT >/dev/null)
# Header level 1 keeps DOC\ in an extended header; OLDPATCH.LZH is level 0.
(cd "$stage/LHMENU" && "$mkarc" lzh "$out/LHMENU.LZH" FILE_ID.DIZ=FILE_ID.DIZ \
  LHMENU.DOC=LHMENU.DOC 'DOC\HISTORY.TXT=DOC/HISTORY.TXT')
(cd "$stage/OLDPATCH" && "$mkarc" lzh0 "$out/OLDPATCH.LZH" PATCH.TXT=PATCH.TXT PATCH.DIF=PATCH.DIF)
(cd "$stage/ZOOCHESS" && "$mkarc" zoo "$out/ZOOCHESS.ZOO" FILE_ID.DIZ=FILE_ID.DIZ CHESS.DOC=CHESS.DOC)

dos "$src/READ.ME" "$out/READ.ME"
dos "$src/FILES.BBS" "$out/FILES.BBS"
chmod 644 "$out"/*
touch -d "$stamp" "$out"/*

# Every member must test good. One member at a time: lsar -t on a whole
# ARC archive of crunched members crashes after the first one.
for a in "$out"/*.ZIP "$out"/*.ARJ "$out"/*.ARC "$out"/*.LZH "$out"/*.ZOO; do
  names=$(lsar "$a" | tail -n +2)
  n=$(printf '%s\n' "$names" | wc -l)
  for ((i = 0; i < n; i++)); do
    lsar -t -i "$a" "$i" >/dev/null || { echo "$0: member $i of $a tests bad" >&2; exit 1; }
  done
  printf '%-13s %s\n' "$(basename "$a")" "$(printf '%s' "$names" | tr '\n' ' ')"
done
