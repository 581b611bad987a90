#!/usr/bin/env bash
# Static checks: clang-format (report only), clang-tidy and cppcheck over
# the sources, using the compile commands of a configured build.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-out/test}
[ -f "$build/compile_commands.json" ] || cmake -S . -B "$build" -G Ninja >/dev/null
files=$(git ls-files 'src/*.cc' | grep -v '_test.cc$')
echo "== clang-format"
clang-format --dry-run $(git ls-files 'src/*.cc' 'src/*.h' 'tests/*.cc' 'tests/*.h') 2>&1 | grep -c warning || true
echo "== clang-tidy"
clang-tidy -p "$build" --quiet $files 2>/dev/null | grep -E 'warning|error' || echo "clean"
echo "== cppcheck"
cppcheck --quiet --enable=warning,performance,portability --std=c++20 \
  --suppress=missingIncludeSystem -I src $files
echo "== layering"
# The design modules and the runtime speak DOS: no POSIX header there (the
# tests and the test probes aside, which drive the host themselves).
posix='unistd|fcntl|dirent|signal|termios|pthread|spawn|poll|pwd|grp|sys/[a-z_]+'
hits=$(git ls-files 'src/TULVEK/*' 'src/DIZCFG/*' 'src/DIZFILES/*' 'src/KEYBX/*' 'src/runtime/*' |
  grep -vE '_(test|probe)\.(cc|h)$' | xargs grep -nE "#include <($posix)\.h>" || true)
if [ -n "$hits" ]; then
  printf '%s\n' "$hits"
  echo "a design module or the runtime includes a POSIX header"
  exit 1
fi
echo "clean"
