#!/usr/bin/env bash
# Times open --quantities against open over every sample assembly, and bom --parts-only of the
# largest sample assembly against opening each assembly it reads; medians of interleaved runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
bench=$build/bench/bom/bom_bench
report=$build/src/vellum-report
samples=${VELLUM_SAMPLES:-$here/../../../shared/samples}
runs=${RUNS:-7}
rounds=${ROUNDS:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "${CPU:-2}"); fi
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
# Runs alternate the two modes; the ratio is taken per pair, so drift cancels out.
pairs() {  # first-args... -- second-args...
  local first=() second=() seenDash=0 a b ratios=() as=() bs=()
  for x in "$@"; do
    if [[ $x == -- ]]; then seenDash=1; elif ((seenDash)); then second+=("$x"); else first+=("$x"); fi
  done
  "${pin[@]}" "$bench" "${first[@]}" >/dev/null
  "${pin[@]}" "$bench" "${second[@]}" >/dev/null
  for ((r = 0; r < runs; r++)); do
    a=$("${pin[@]}" "$bench" "${first[@]}" | awk '{print $2}')
    b=$("${pin[@]}" "$bench" "${second[@]}" | awk '{print $2}')
    as+=("$a")
    bs+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.3f", a / b}')")
  done
  echo "  ${first[0]}: $(median "${as[@]}") s   ${second[0]}: $(median "${bs[@]}") s" \
    "  ratio: $(median "${ratios[@]}") (median of $runs pairs, $rounds rounds each)"
}

cut -f1 "$samples/quantities.tsv" | tail -n +2 | sort -u | sed "s|^|$samples/|" >"$work/assemblies"
echo "open --quantities against open, $(wc -l <"$work/assemblies") sample assemblies (target <= 1.1):"
pairs open-quantities "$work/assemblies" "$rounds" -- open "$work/assemblies" "$rounds"

# The largest: the most documents read for its parts-only list.
largest=$(while read -r a; do
  n=$("$report" bom "$a" --parts-only </dev/null 2>&1 >/dev/null | sed -n 's/.* \([0-9,]*\) documents\? read.*/\1/p' | tr -d , || true)
  printf '%s\t%s\n' "${n:-0}" "$a"
done <"$work/assemblies" | sort -n | tail -1 | cut -f2)
# Every assembly it reads: itself and each sub-assembly of its full structure.
{
  echo "$largest"
  "$report" bom "$largest" --levels all --format json -q |
    /usr/bin/python3 -c 'import json,sys
for line in sys.stdin:
    r = json.loads(line)
    if r["Filename"].lower().endswith(".iam") and r["HealthStatus"] == "UpToDateHealth":
        print(r["Path"] + r["Filename"])'
} | awk '!seen[$0]++' >"$work/opens"
echo "bom --parts-only of ${largest#"$samples/"} against open of its $(wc -l <"$work/opens") assemblies (target <= 1.5):"
pairs parts-only "$largest" "$rounds" -- open "$work/opens" "$rounds"
