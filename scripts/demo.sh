#!/usr/bin/env bash
# Builds Tulvek and runs it on a copy of the sample file area in examples/,
# then shows the file list it wrote and the log.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B out/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTULVEK_TESTS=OFF >/dev/null
cmake --build out/release -j "$(nproc)" >/dev/null
area=$(mktemp -d /tmp/tulvek-demo-XXXXXX)
cp -r examples/area/. "$area/"
prog=$PWD/out/release
# A configuration file is read from the program's own directory, so the
# sample's TULVEK.CFG goes beside a private copy of the program.
if [ -f examples/TULVEK.CFG ]; then
  prog=$(mktemp -d /tmp/tulvek-prog-XXXXXX)
  trap 'rm -rf "$prog"' EXIT
  cp out/release/tulvek out/release/COMMAND.COM out/release/*.EXE "$prog/"
  cp examples/TULVEK.CFG "$prog/"
fi
echo "== running tulvek in $area"
# The console output is CP437, as the program writes it; shown as glyphs.
set +e
(cd "$area" && "$prog/tulvek") | iconv -f CP437 -t UTF-8
code=${PIPESTATUS[0]}
set -e
[ "$code" -eq 0 ] || echo "(tulvek ended with exit code $code)"
echo
echo "== FILES.BBS"
iconv -f CP437 -t UTF-8 "$area/FILES.BBS" | tr -d '\r'
if [ -f "$area/TULVEK.LOG" ]; then
  echo "== TULVEK.LOG"
  iconv -f CP437 -t UTF-8 "$area/TULVEK.LOG" | tr '\r' '\n' | sed '/^$/d'
fi
