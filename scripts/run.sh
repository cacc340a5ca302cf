#!/usr/bin/env bash
# Builds tov and starts it on the demonstration folder, in a window where a
# display can be opened, else in this terminal. Extra arguments go to tov.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOV_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build/demo"
exec "$build/bin/tov" "$@"
