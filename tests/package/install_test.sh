#!/usr/bin/env bash
# Installs the built tree the way Linux software installs (cmake --install
# into a fresh prefix, and the Debian package unpacked into a scratch root)
# and runs each installed program on a copy of the sample file area, with
# nothing set in the environment.
set -euo pipefail
build=$1
src=$2
tmp=$(mktemp -d /tmp/tulvek-install-XXXXXX)
trap 'rm -rf "$tmp"' EXIT

check() {
  local prefix=$1 area
  test -x "$prefix/bin/tulvek"
  for p in COMMAND.COM PKUNZIP.EXE ARJ.EXE LHA.EXE ARC.EXE ZOO.EXE; do
    test -x "$prefix/libexec/tulvek/$p"
  done
  test -f "$prefix/share/man/man1/tulvek.1"
  test -f "$prefix/share/doc/tulvek/TULVEK.CFG"
  test -f "$prefix/share/doc/tulvek/README.md"
  area=$(mktemp -d "$tmp/area-XXXXXX")
  cp -r "$src/examples/area/." "$area/"
  (cd "$area" && env -u COMSPEC -u TULVEK_PATH "$prefix/bin/tulvek" > "$tmp/out")
  grep -q "FILE_ID.DIZ found in ZIPDEMO.ZIP and added to FILES.BBS" "$tmp/out"
  grep -q "FILE_ID.DIZ found in ZOOCHESS.ZOO" "$tmp/out"
  grep -q "^ZIPDEMO.ZIP  ZIPDEMO v2.1" "$area/FILES.BBS"
  test ! -e "$area/T"
  echo "ok: $prefix"
}

cmake --install "$build" --prefix "$tmp/prefix" > /dev/null
check "$tmp/prefix"

(cd "$build" && cpack -G DEB -B "$tmp/pkg" > /dev/null)
deb=$(ls "$tmp"/pkg/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libzip4 liblhasa0 unar; do
  grep -q "$dep" <<< "$depends" || { echo "package lacks dependency $dep"; exit 1; }
done
dpkg-deb -x "$deb" "$tmp/root"
check "$tmp/root/usr"

# The manual renders.
MANWIDTH=80 man -l "$tmp/root/usr/share/man/man1/tulvek.1" 2>/dev/null | grep -q "TULVEK_DRIVE_"
echo "ok: manual"
