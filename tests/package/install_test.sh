#!/usr/bin/env bash
# Installs the built tree the way Linux software installs (cmake --install
# into a fresh prefix, and the Debian package unpacked into a scratch root)
# and runs each installed program on a copy of the sample file area, with
# nothing set in the environment.
set -euo pipefail
build=$1
src=$2
# OFF for a build without Debian's hardening flags (the sanitizer build),
# whose package is not the one Debian ships: its runtime libraries carry no
# version, and its programs no hardening.
shipped=${3:-ON}
filter=${4:-}
tmp=$(mktemp -d /tmp/tulvek-install-XXXXXX)
trap 'rm -rf "$tmp"' EXIT

# The Debian tools the checks use; scripts/deps.sh installs them.
need() {
  command -v "$1" > /dev/null || { echo "no $1: run scripts/deps.sh"; exit 1; }
}

# Runs the installed program in a fresh copy of the sample area, with nothing
# set in the environment; its console output goes to $tmp/out.
run() {
  local prefix=$1
  shift
  area=$(mktemp -d "$tmp/area-XXXXXX")
  cp -r "$src/examples/area/." "$area/"
  (cd "$area" && env -u COMSPEC -u TULVEK_PATH "$prefix/bin/tulvek" "$@" > "$tmp/out")
}

# The systemd examples as systemd reads them: the service started on the
# installed program runs every AREA of the file it names, and is rated 4.5
# or lower by systemd's own look at what it may do (the exposure of each
# setting it leaves open, added up).
verify_units() {
  local prefix=$1 dir
  need systemd-analyze
  dir=$(mktemp -d "$tmp/units-XXXXXX")
  sed "s#/usr/bin/tulvek#$prefix/bin/tulvek#" \
    "$prefix/share/doc/tulvek/examples/systemd/tulvek-board.service" > "$dir/tulvek-board.service"
  cp "$prefix/share/doc/tulvek/examples/systemd/tulvek-board.timer" "$dir/"
  grep -q -- "--quiet --summary=changes --config=/etc/tulvek/board.cfg --board" "$dir/tulvek-board.service"
  grep -q "^AREA = " "$prefix/share/doc/tulvek/examples/systemd/board.cfg"
  grep -q "^User=" "$dir/tulvek-board.service"
  grep -qx "StateDirectory=tulvek" "$dir/tulvek-board.service"
  grep -qx "LogsDirectory=tulvek" "$dir/tulvek-board.service"
  grep -qx "CapabilityBoundingSet=CAP_DAC_OVERRIDE CAP_FOWNER CAP_CHOWN CAP_LEASE" \
    "$dir/tulvek-board.service"
  (cd "$dir" && systemd-analyze verify --man=no tulvek-board.service tulvek-board.timer)
  (cd "$dir" && systemd-analyze security --offline=yes --threshold=45 tulvek-board.service \
     > "$dir/security") || { cat "$dir/security"; echo "the service is rated above 4.5"; exit 1; }
  grep "Overall exposure level" "$dir/security"
}

# The system calls of a systemd group (or a call's own name), nested
# groups opened.
calls_of() {
  local n
  for n in "$@"; do
    case $n in
      @*) systemd-analyze syscall-filter "$n" | sed '1d; s/^ *//; /^#/d; /^$/d' |
            while read -r m; do calls_of "$m"; done ;;
      *) echo "$n" ;;
    esac
  done
}

# The numbers of the calls the SystemCallFilter= lines of the unit $1 allow:
# the first line's calls, then each line adds its calls or, after "~", takes
# them away.
allowed_calls() {
  local v names
  : > "$tmp/allowed"
  while IFS= read -r v; do
    v=${v#SystemCallFilter=}
    if [[ $v == "~"* ]]; then
      read -ra names <<< "${v#\~}"
      calls_of "${names[@]}" | sort -u > "$tmp/removed"
      sort -u "$tmp/allowed" | comm -23 - "$tmp/removed" > "$tmp/kept"
      mv "$tmp/kept" "$tmp/allowed"
    else
      read -ra names <<< "$v"
      calls_of "${names[@]}" >> "$tmp/allowed"
    fi
  done < <(grep '^SystemCallFilter=' "$1")
  echo '#include <sys/syscall.h>' | cc -E -dM - |
    awk 'NR == FNR { if ($1 == "#define" && $2 ~ /^__NR_/ && $3 ~ /^[0-9]+$/) nr[substr($2, 6)] = $3; next }
         $1 in nr { print nr[$1] }' - "$tmp/allowed" | sort -un
}

# The packaged program, and the tools it starts, run as the systemd example
# confines them (its system-call filter, AF_UNIX sockets alone, no new
# privileges, no writable and executable memory), where systemd cannot
# start the service itself: the run over the sample area and the period
# archives of every type gives the same output and list as without.
confined_run() {
  local prefix=$1 filter=$2 unit fixtures plain boxed
  unit="$prefix/share/doc/tulvek/examples/systemd/tulvek-board.service"
  allowed_calls "$unit" > "$tmp/allowed-nr"
  test "$(wc -l < "$tmp/allowed-nr")" -gt 100
  plain=$(mktemp -d "$tmp/area-XXXXXX")
  cp -r "$src/examples/area/." "$plain/"
  fixtures=$src/../shared/fixtures/archives
  if [ -d "$fixtures" ]; then
    for f in RAR250.RAR PAK100.PAK 7ZIP465.7Z ARJ020B.ARJ HWSHRINK.ZIP IMPLODE.ZIP TWO.ZOO; do
      test -f "$fixtures/$f" && cp "$fixtures/$f" "$plain/"
    done
  else
    echo "skip: the period archives in the confined run: no $fixtures"
  fi
  boxed=$(mktemp -d "$tmp/area-XXXXXX")
  cp -r "$plain/." "$boxed/"
  printf 'ALSOCHECK = RAR\r\nALSOCHECK = 7Z\r\nALSOCHECK = PAK\r\n' > "$tmp/confined.cfg"
  (cd "$plain" && env -u COMSPEC -u TULVEK_PATH "$prefix/bin/tulvek" \
     "--config=$tmp/confined.cfg" > "$tmp/plain-out" 2>&1)
  (cd "$boxed" && env -u COMSPEC -u TULVEK_PATH "$filter" "$tmp/allowed-nr" \
     "$prefix/bin/tulvek" "--config=$tmp/confined.cfg" > "$tmp/boxed-out" 2>&1) ||
    { cat "$tmp/boxed-out"; echo "the confined run failed"; exit 1; }
  cmp "$tmp/plain-out" "$tmp/boxed-out"
  cmp "$plain/FILES.BBS" "$boxed/FILES.BBS"
  # unar extracting, as the archivers have it do for RAR and PAK.
  if [ -f "$boxed/RAR250.RAR" ]; then
    mkdir "$tmp/unar-out"
    "$filter" "$tmp/allowed-nr" "$(command -v unar)" -q -o "$tmp/unar-out" \
      "$boxed/RAR250.RAR" > /dev/null
    test -n "$(ls -A "$tmp/unar-out")"
  fi
  # The filter holds: a call the unit leaves out ends the program.
  if "$filter" "$tmp/allowed-nr" "$(command -v nice)" -n 1 true 2> /dev/null; then
    echo "the filter let setpriority through"; exit 1
  fi
  echo "ok: confined run"
}

# A program built for installing reads none of the tests' hooks: a pause
# and a crash asked for at points the sample run passes (the import of a
# description, an entry written) change nothing. A test copy would wait for
# $sync/import.extract.go and never end; `timeout` ends it.
ignores_hooks() {
  local prefix=$1 sync hooked
  sync=$(mktemp -d "$tmp/sync-XXXXXX")
  hooked=$(mktemp -d "$tmp/area-XXXXXX")
  cp -r "$src/examples/area/." "$hooked/"
  (cd "$hooked" && env -u COMSPEC -u TULVEK_PATH TULVEK_TEST_SYNC="$sync" \
     TULVEK_TEST_PAUSE=import.extract TULVEK_TEST_FAULT=list-entry \
     TULVEK_TEST_NOMEM=list-entry \
     timeout 120 "$prefix/bin/tulvek" > "$tmp/hooked-out")
  cmp "$tmp/out" "$tmp/hooked-out"
  cmp "$area/FILES.BBS" "$hooked/FILES.BBS"
  test -z "$(ls -A "$sync")"
}

# The installed files, and a run over the sample area. `cfg` is the
# configuration file as shipped: every setting commented out, so that the
# run is the same with it and without it.
check() {
  local prefix=$1 cfg=$2
  test -x "$prefix/bin/tulvek"
  test -x "$prefix/libexec/tulvek/COMMAND.COM"
  # The archivers are one program, each name a link to it beside it.
  test -f "$prefix/libexec/tulvek/tulvek_archiver"
  for p in PKUNZIP.EXE ARJ.EXE LHA.EXE ARC.EXE ZOO.EXE UNRAR.EXE 7Z.EXE PAK.EXE; do
    test -L "$prefix/libexec/tulvek/$p"
    test "$(readlink "$prefix/libexec/tulvek/$p")" = tulvek_archiver
    test -x "$prefix/libexec/tulvek/$p"
  done
  # The installed 7Z.EXE finds libarchive and reads a 7-Zip archive.
  local sz
  sz=$(mktemp -d "$tmp/7z-XXXXXX")
  printf 'A 7-Zip upload\r\n' > "$sz/FILE_ID.DIZ"
  (cd "$sz" && 7zz a -bd DEMO.7Z FILE_ID.DIZ > /dev/null && rm FILE_ID.DIZ &&
   "$prefix/libexec/tulvek/7Z.EXE" l DEMO.7Z | grep -q "FILE_ID.DIZ" &&
   "$prefix/libexec/tulvek/7Z.EXE" e DEMO.7Z FILE_ID.DIZ &&
   grep -q "A 7-Zip upload" FILE_ID.DIZ)
  test -f "$prefix/share/man/man1/tulvek.1.gz"
  for f in TULVEK.CFG README.md copyright changelog.gz; do
    test -f "$prefix/share/doc/tulvek/$f"
  done
  for f in tulvek-board.service tulvek-board.timer; do
    test -f "$prefix/share/doc/tulvek/examples/systemd/$f"
  done
  for r in synchronet enigma pcboard oneline; do
    test -f "$prefix/share/doc/tulvek/examples/lists/$r/TULVEK.CFG"
  done
  verify_units "$prefix"
  test -f "$cfg"
  if grep -v '^;' "$cfg" | tr -d '\r' | grep -q .; then
    echo "$cfg holds a setting"; exit 1
  fi
  run "$prefix"
  grep -q "FILE_ID.DIZ found in ZIPDEMO.ZIP and added to FILES.BBS" "$tmp/out"
  grep -q "FILE_ID.DIZ found in ZOOCHESS.ZOO" "$tmp/out"
  grep -q "^ZIPDEMO.ZIP  ZIPDEMO v2.1" "$area/FILES.BBS"
  test ! -e "$area/T"
  cp "$tmp/out" "$tmp/with-cfg"
  mv "$cfg" "$cfg.away"
  run "$prefix"
  mv "$cfg.away" "$cfg"
  cmp "$tmp/out" "$tmp/with-cfg"
  ignores_hooks "$prefix"
  echo "ok: $prefix"
}

cmake --install "$build" --prefix "$tmp/prefix" > /dev/null
check "$tmp/prefix" "$tmp/prefix/etc/tulvek/TULVEK.CFG"

# The installed program reads TULVEK.CFG from its prefix's etc/tulvek/;
# --config names another file for one run, and wins over it.
cfg=$tmp/prefix/etc/tulvek/TULVEK.CFG
cp "$cfg" "$tmp/shipped.cfg"
printf 'FILESBBSNAME = SYSCONF.BBS\r\n' >> "$cfg"
run "$tmp/prefix"
grep -q "FILES.BBS name = SYSCONF.BBS" "$tmp/out"
test -f "$area/SYSCONF.BBS"
printf 'FILESBBSNAME = AREA.BBS\r\n' > "$tmp/area.cfg"
run "$tmp/prefix" "--config=$tmp/area.cfg"
grep -q "FILES.BBS name = AREA.BBS" "$tmp/out"
test -f "$area/AREA.BBS"
test ! -e "$area/SYSCONF.BBS"
cp "$tmp/shipped.cfg" "$cfg"
echo "ok: configuration directory and --config"

(cd "$build" && cpack -G DEB -B "$tmp/pkg" > "$tmp/cpack.log" 2>&1) ||
  { cat "$tmp/cpack.log"; exit 1; }
deb=$(ls "$tmp"/pkg/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
dpkg-deb -x "$deb" "$tmp/root"
programs=("$tmp/root/usr/bin/tulvek" "$tmp/root/usr/libexec/tulvek/COMMAND.COM"
          "$tmp/root/usr/libexec/tulvek/tulvek_archiver")
# Depends holds what dpkg-shlibdeps finds the programs linked with, each
# with its version (libc6 and libstdc++6 among them)...
need dpkg-shlibdeps
mkdir -p "$tmp/shlibs/debian"
printf 'Source: tulvek\n\nPackage: tulvek\nArchitecture: any\n' > "$tmp/shlibs/debian/control"
shlibs=$(cd "$tmp/shlibs" && dpkg-shlibdeps -O "${programs[@]}" 2> /dev/null)
shlibs=${shlibs#shlibs:Depends=}
test -n "$shlibs"
IFS=',' read -ra linked <<< "$shlibs"
for dep in "${linked[@]}"; do
  dep=$(sed 's/^ *//; s/ *$//' <<< "$dep")
  grep -qF "$dep" <<< "$depends" || { echo "Depends lacks $dep: $depends"; exit 1; }
done
for lib in libc6 'libstdc\+\+6'; do
  grep -qE "(^|, )$lib \(>= [0-9]" <<< "$depends" || { echo "$lib unversioned: $depends"; exit 1; }
done
if [ "$shipped" = ON ]; then
  # ...and the package of every library the programs name, linked or loaded
  # when an archive needs it (libzip, libarchive), with a version; and the
  # tools the archivers run.
  mapfile -t sonames < <(grep -ahoE 'lib[a-z0-9_+-]+\.so\.[0-9]+' "${programs[@]}" | sort -u)
  for so in "${sonames[@]}"; do
    pkg=$(dpkg -S "*/$so" 2> /dev/null | head -1 | cut -d: -f1)
    test -n "$pkg" || { echo "no package holds $so"; exit 1; }
    grep -qE "(^|, )${pkg//+/\\+} \(>= [^)]+\)" <<< "$depends" ||
      { echo "Depends lacks $pkg (>= ...) for $so: $depends"; exit 1; }
  done
fi
grep -qF "libarchive13 (>= 3.6.2)" <<< "$depends"
for dep in liblhasa0 unar arj; do
  grep -qE "(^|, )$dep( |,|$)" <<< "$depends" || { echo "package lacks dependency $dep"; exit 1; }
done
echo "ok: Depends: $depends"
if [ "$shipped" = ON ]; then
  # Each program is built with Debian's hardening flags. Control-flow
  # protection is not asked for: Debian 12's dpkg-buildflags does not give
  # it, and its C start files carry no mark of it.
  need hardening-check
  hardening-check --nocfprotection "${programs[@]}" > "$tmp/hardening" ||
    { cat "$tmp/hardening"; exit 1; }
  echo "ok: hardening-check"
else
  echo "skip: hardening and versions of the libraries: a build without the hardening flags"
fi
# The configuration file is the package's one conffile, in /etc.
dpkg-deb -I "$deb" conffiles | grep -qx "/etc/tulvek/TULVEK.CFG"
# Unpacked here the prefix is not /usr, so the program looks in
# $tmp/root/usr/etc/tulvek/; the file itself lies in $tmp/root/etc/tulvek/.
test -f "$tmp/root/etc/tulvek/TULVEK.CFG"
mkdir -p "$tmp/root/usr/etc/tulvek"
cp "$tmp/root/etc/tulvek/TULVEK.CFG" "$tmp/root/usr/etc/tulvek/"
check "$tmp/root/usr" "$tmp/root/usr/etc/tulvek/TULVEK.CFG"
if [ "$shipped" = ON ] && [ -n "$filter" ]; then
  confined_run "$tmp/root/usr" "$filter"
else
  echo "skip: the confined run: a build without the hardening flags"
fi
rm -r "$tmp/root/usr/etc"

# Debian's own checks: lintian, pedantic, finds no error or warning, and
# notes nothing on the programs' hardening.
lintian --pedantic -I "$deb" > "$tmp/lintian" 2>&1 || true
grep -v "running with root privileges" "$tmp/lintian" || true
if grep -qE "^(E|W|P): " "$tmp/lintian"; then
  echo "lintian reports an error or a warning"; exit 1
fi
if [ "$shipped" = ON ] && grep -q "hardening-" "$tmp/lintian"; then
  echo "lintian has a note on the hardening"; exit 1
fi
echo "ok: lintian"

# The manual renders.
MANWIDTH=80 man -l "$tmp/root/usr/share/man/man1/tulvek.1.gz" 2>/dev/null | grep -q "TULVEK_DRIVE_"
echo "ok: manual"
