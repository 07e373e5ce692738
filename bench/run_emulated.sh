#!/usr/bin/env bash
# The emulated extended type against the x87 hardware's, on x86-64: builds
# the bench and bench-emulated presets, then
# - whole runs: a 100,000-line batch (zelok_make_batch) answered by the two
#   servers in turn, PAIRS pairs, each pair run back to back on the same
#   machine; the time per line of each and their ratio, medians over pairs;
# - one locator pair (pair/extended of bench/pair_bench.cc), five
#   repetitions from each build in turn, the medians and their ratio.
#
# Usage: bench/run_emulated.sh [PAIRS]    (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
pairs=${1:-10}
lines=100000

echo "== building (cmake --preset bench, cmake --preset bench-emulated)"
for preset in bench bench-emulated; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
done
tools=$root/build/bench/bench
work=$(mktemp -d "${TMPDIR:-/tmp}/zelok-emulated-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/batch"
"$tools/zelok_make_batch" "$lines" >"$work/batch/batch.in"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo
echo "== whole runs, $lines lines, $pairs pairs (us per line: wall, user)"
: >"$work/hardware" && : >"$work/emulated" && : >"$work/ratio"
for ((i = 1; i <= pairs; i++)); do
  read -r hw_wall hw_user _ _ < <("$tools/zelok_measure_run" 1 "$work/batch" "$root/build/bench/zelok" QX1ABC)
  read -r em_wall em_user _ _ < <("$tools/zelok_measure_run" 1 "$work/batch" "$root/build/bench-emulated/zelok" QX1ABC)
  awk -v n="$lines" -v hw="$hw_wall" -v hu="$hw_user" -v ew="$em_wall" -v eu="$em_user" -v i="$i" 'BEGIN {
    printf "pair %2d: hardware %7.3f %7.3f   emulated %7.3f %7.3f   ratio %.3f\n",
      i, hw / n * 1e6, hu / n * 1e6, ew / n * 1e6, eu / n * 1e6, ew / hw }'
  awk -v n="$lines" -v w="$hw_wall" 'BEGIN { print w / n * 1e6 }' >>"$work/hardware"
  awk -v n="$lines" -v w="$em_wall" 'BEGIN { print w / n * 1e6 }' >>"$work/emulated"
  awk -v a="$hw_wall" -v b="$em_wall" 'BEGIN { print b / a }' >>"$work/ratio"
done
printf 'median: hardware %.3f us/line, emulated %.3f us/line, ratio %.3f (goal: at most 1.5)\n' \
  "$(median <"$work/hardware")" "$(median <"$work/emulated")" "$(median <"$work/ratio")"

echo
echo "== one locator pair (pair/extended), five repetitions from each build in turn"
: >"$work/pair_hardware" && : >"$work/pair_emulated"
for ((i = 1; i <= 5; i++)); do
  for side in hardware emulated; do
    dir=bench
    [[ $side == emulated ]] && dir=bench-emulated
    "$root/build/$dir/bench/zelok_bench" --benchmark_filter='^pair/extended$' \
      --benchmark_out="$work/pair.csv" --benchmark_out_format=csv >/dev/null 2>&1
    awk -F, '$1 == "\"pair/extended\"" { print $3 }' "$work/pair.csv" >>"$work/pair_$side"
  done
done
hw_pair=$(median <"$work/pair_hardware")
em_pair=$(median <"$work/pair_emulated")
printf 'median real time per pair: hardware %.1f ns, emulated %.1f ns, ratio %.2f\n' \
  "$hw_pair" "$em_pair" "$(awk -v a="$hw_pair" -v b="$em_pair" 'BEGIN { print b / a }')"
