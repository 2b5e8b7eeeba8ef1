#!/usr/bin/env bash
# Builds a tree of 10,000 part files (hard links to the samples) and times the reader against
# the floor of opening each file and reading eight sectors; then the heap peak on the largest file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/bench/reader/reader_bench}
samples=${VELLUM_SAMPLES:-$here/../../../shared/samples}
tree=${VELLUM_BENCH_TREE:-/tmp/vellum-reader-bench}
files=10000
runs=${RUNS:-7}

# Readable part files only (one sample is no compound file).
mapfile -t parts < <(cut -f1 "$samples/expected.tsv" | tail -n +2 | grep -i '\.ipt$')
rm -rf "$tree"
mkdir -p "$tree"
list="$tree.list"
: >"$list"
for ((i = 0; i < files; i++)); do
  dir="$tree/d$((i / 100))"
  [[ -d $dir ]] || mkdir "$dir"
  ln "$samples/${parts[i % ${#parts[@]}]}" "$dir/p$i.ipt"
  echo "$dir/p$i.ipt" >>"$list"
done
echo "tree: $files part files from ${#parts[@]} samples in $tree"

"$bin" read "$list" >/dev/null   # warm the cache
"$bin" floor "$list" >/dev/null
reads=()
floors=()
for ((r = 0; r < runs; r++)); do
  reads+=("$("$bin" read "$list" | awk '{print $4}')")
  floors+=("$("$bin" floor "$list" | awk '{print $4}')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
read_s=$(median "${reads[@]}")
floor_s=$(median "${floors[@]}")
echo "reader: $read_s s   floor: $floor_s s   (medians of $runs runs)"
awk -v a="$read_s" -v b="$floor_s" 'BEGIN {printf "ratio reader/floor: %.2f (target <= 2.5)\n", a / b}'

largest=$(cut -f1 "$samples/expected.tsv" | tail -n +2 | while read -r p; do
  printf '%s\t%s\n' "$(stat -c %s "$samples/$p")" "$p"; done | sort -n | tail -1 | cut -f2)
echo "largest sample: $largest ($(stat -c %s "$samples/$largest") bytes)"
"$(dirname "$bin")/reader_peak" "$samples/$largest"
