#!/usr/bin/env bash
# Checks that every tracked C++ source is formatted as .clang-format says;
# lists the files that are not. Fix with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
