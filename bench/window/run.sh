#!/bin/sh
# Fills the window's list with 100,000 records on the offscreen platform, three times.
# Targets: fill_seconds <= 0.5, peak_rss_mb <= 150.
set -eu
build=${VELLUM_BUILD_DIR:-build}
cd "$(dirname "$0")/../.."
for run in 1 2 3; do
  QT_QPA_PLATFORM=offscreen "$build/bench/window/window_bench" --records "${1:-100000}"
done
