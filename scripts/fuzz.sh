#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for the given number of seconds from its seed corpus.
# Usage: scripts/fuzz.sh [build-dir] [seconds-per-target]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-fuzz}
seconds=${2:-60}
"$here/scripts/install-deps.sh" test
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DTOV_FUZZ=ON -DTOV_TESTS=OFF -DTOV_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
targets=$(sed -n 's/^ *tov_fuzz_target( *\(fuzz_[a-z0-9_]*\).*/\1/p' "$here"/fuzz/CMakeLists.txt)
[ -n "$targets" ] || { echo "no fuzz targets"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target $targets
failed=0
for t in $targets; do
  corpus=$build/corpus/$t
  mkdir -p "$corpus"
  seeds=$here/fuzz/corpus/$t
  echo "-- $t for ${seconds}s"
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/$t-" \
       "$corpus" ${seeds:+$([ -d "$seeds" ] && echo "$seeds")} > "$build/$t.log" 2>&1; then
    echo "FAILED: $t"; tail -40 "$build/$t.log"; failed=1
  else
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$build/$t.log" | tr '\n' ' '; echo
  fi
done
exit $failed
