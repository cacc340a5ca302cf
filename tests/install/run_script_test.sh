#!/usr/bin/env bash
# scripts/run.sh on a fresh clone: the packages it installs are those that
# building and running need, and the build it makes holds the programs, the
# demonstration pictures and the default settings, and no test or benchmark.
# Usage: run_script_test.sh SOURCE_DIR
set -euo pipefail
source=$1
fail() { echo "FAILED: $*" >&2; exit 1; }

run_list=$("$source/scripts/install-deps.sh" --list run)
test_list=$("$source/scripts/install-deps.sh" --list test)
for only_for_tests in clang libgtest-dev xvfb xdotool tmux kitty xterm imagemagick nnn; do
  if grep -qx "$only_for_tests" <<<"$run_list"; then fail "running installs $only_for_tests"; fi
  grep -qx "$only_for_tests" <<<"$test_list" || fail "the tests' list lacks $only_for_tests"
done
for needed in cmake g++ libsdl2-dev libpng-dev libjpeg-dev unifont libchafa-dev; do
  grep -qx "$needed" <<<"$run_list" || fail "running does not install $needed"
done

build=$(mktemp -d "${TMPDIR:-/tmp}/tovrun.XXXXXX")
trap 'rm -rf "$build"' EXIT
TOV_BUILD_DIR=$build "$source/scripts/run.sh" --build-only >"$build.log" 2>&1 || { cat "$build.log" >&2; fail "run.sh --build-only"; }
rm -f "$build.log"
for made in bin/tov bin/tovview bin/TOV.CFG demo/SUNSET.JPG; do
  [ -e "$build/$made" ] || fail "run.sh did not make $made"
done
[ -z "$(ls "$build/bin" | grep -vx -e tov -e tovview -e TOV.CFG)" ] || fail "bin/ holds more: $(ls "$build/bin")"
grep -q "TOV_TESTS:BOOL=OFF" "$build/CMakeCache.txt" || fail "the tests were configured"
[ ! -d "$build/bench" ] || fail "the benchmarks were configured"
if find "$build" -name 'tests_*' -type f -perm -u+x | grep -q .; then fail "a test binary was built"; fi
echo "run.sh built only the programs, the pictures and the settings"
