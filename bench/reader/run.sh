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

# Pin to one processor when taskset is there (CPU=n picks it): the figures spread less.
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "${CPU:-2}"); fi
"${pin[@]}" "$bin" read "$list" >/dev/null   # warm the cache
"${pin[@]}" "$bin" floor "$list" >/dev/null
# Runs alternate reader and floor; the ratio is taken per pair, so drift cancels out.
ratios=()
spreadRatios=()
reads=()
floors=()
spreads=()
for ((r = 0; r < runs; r++)); do
  a=$("${pin[@]}" "$bin" read "$list" | awk '{print $4}')
  b=$("${pin[@]}" "$bin" floor "$list" | awk '{print $4}')
  c=$("${pin[@]}" "$bin" floor-spread "$list" | awk '{print $4}')
  reads+=("$a")
  floors+=("$b")
  spreads+=("$c")
  ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.3f", a / b}')")
  spreadRatios+=("$(awk -v a="$a" -v b="$c" 'BEGIN {printf "%.3f", a / b}')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
echo "reader: $(median "${reads[@]}") s   floor: $(median "${floors[@]}") s   spread floor:" \
  "$(median "${spreads[@]}") s   (medians of $runs runs, $files files)"
echo "ratio reader/floor: $(median "${ratios[@]}") (median of pairs; target <= 1.5)"
echo "ratio reader/spread floor: $(median "${spreadRatios[@]}")"

largest=$(cut -f1 "$samples/expected.tsv" | tail -n +2 | while read -r p; do
  printf '%s\t%s\n' "$(stat -c %s "$samples/$p")" "$p"; done | sort -n | tail -1 | cut -f2)
echo "largest sample: $largest ($(stat -c %s "$samples/$largest") bytes)"
"$(dirname "$bin")/reader_peak" "$samples/$largest"
