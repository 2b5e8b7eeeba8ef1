#!/usr/bin/env bash
# Builds (optimised) and runs the spreadsheet report benchmark; extra arguments: the run count.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${VELLUM_BUILD_DIR:-build}
cmake -S . -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" --target xls_bench
"$dir/bench/xls/xls_bench" "$@"
