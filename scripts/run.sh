#!/usr/bin/env bash
# Builds tov and starts it on the demonstration folder, in a window where a
# display can be opened, else in this terminal. Extra arguments go to tov.
# Only what running needs is installed and built: tov, tovview, the
# demonstration pictures and the default settings (scripts/test.sh builds the
# tests and benchmarks). TOV_BUILD_DIR names another build folder than build/.
#   scripts/run.sh --build-only    builds, and does not start tov
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TOV_BUILD_DIR:-$here/build}
build_only=0
if [ "${1:-}" = "--build-only" ]; then
  build_only=1
  shift
fi
"$here/scripts/install-deps.sh" run
# A fresh build folder leaves the tests and benchmarks out; one that
# scripts/test.sh set up keeps them configured, but they are not built here.
configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOV_WERROR=ON)
[ -f "$build/CMakeCache.txt" ] || configure+=(-DTOV_TESTS=OFF -DTOV_BENCH=OFF)
cmake -S "$here" -B "$build" "${configure[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target tov tovview tov_demo tov_default_settings
[ $build_only -eq 0 ] || exit 0
cd "$build/demo"
exec "$build/bin/tov" "$@"
