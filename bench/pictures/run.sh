#!/usr/bin/env bash
# The pictures' figures on the samples: where a picture's time goes, the window's preview per row,
# and vellum-report search as HTML against the same search as CSV. With a second build, both
# builds' searches are run in turn, round by round, so that both see the same machine.
# Usage: bench/pictures/run.sh [BUILD_DIR [OTHER_BUILD_DIR]]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
other=${2:-}
samples=../shared/samples
mapfile -d '' docs < <(cut -f1 "$samples/thumbnails.tsv" | tail -n +2 | sed "s|^|$samples/|" | tr '\n' '\0')
"$build/bench/pictures/picture_bench" "${docs[@]}"
[ -x "$build/bench/pictures/preview_bench" ] &&
  QT_QPA_PLATFORM=offscreen "$build/bench/pictures/preview_bench" "${docs[@]}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
builds=("$build")
[ -n "$other" ] && builds+=("$other")
declare -A best
# Milliseconds of one search. One that names an unreadable sample ends with status 1: the time is
# what counts.
ms() {
  local start end
  start=$(date +%s%N)
  "$1/src/vellum-report" search "$samples" -q -o "$2" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
for _ in 1 2 3 4 5 6 7; do
  for i in "${!builds[@]}"; do
    for format in csv html; do
      t=$(ms "${builds[$i]}" "$tmp/$i.$format")
      key=$i.$format
      best[$key]=$(echo "$t ${best[$key]:-999}" | awk '{ print ($1 < $2) ? $1 : $2 }')
    done
  done
done
for i in "${!builds[@]}"; do
  csv=${best[$i.csv]}
  html=${best[$i.html]}
  echo "${builds[$i]}: search of the samples (best of seven): csv ${csv} ms, html ${html} ms" \
    "($(stat -c %s "$tmp/$i.html") bytes), ratio $(echo "$html $csv" | awk '{ printf "%.1f", $1 / $2 }')"
done
