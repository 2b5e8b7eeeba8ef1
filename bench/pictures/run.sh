#!/usr/bin/env bash
# The pictures' figures on the samples: where a picture's time goes, the window's preview per row,
# and vellum-report search as HTML against the same search as CSV (best of five each).
# Usage: bench/pictures/run.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
samples=../shared/samples
mapfile -d '' docs < <(cut -f1 "$samples/thumbnails.tsv" | tail -n +2 | sed "s|^|$samples/|" | tr '\n' '\0')
"$build/bench/pictures/picture_bench" "${docs[@]}"
[ -x "$build/bench/pictures/preview_bench" ] &&
  QT_QPA_PLATFORM=offscreen "$build/bench/pictures/preview_bench" "${docs[@]}"
best() {
  local best=999
  for _ in 1 2 3 4 5; do
    local t
    t=$( { /usr/bin/time -f %e "$build/src/vellum-report" search "$samples" -q -o "$1" 2>&1 >/dev/null; } | tail -1)
    best=$(echo "$t $best" | awk '{ print ($1 < $2) ? $1 : $2 }')
  done
  echo "$best"
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
csv=$(best "$tmp/s.csv")
html=$(best "$tmp/s.html")
echo "search of the samples: csv ${csv} s, html ${html} s ($(ls -l "$tmp/s.html" | awk '{ print $5 }') bytes), ratio $(echo "$html $csv" | awk '{ printf "%.1f", $1 / $2 }')"
