#!/usr/bin/env bash
# The small-run benchmark: the batches that users wait for are small, and
# for them the fixed cost of a run is everything. Builds the bench preset
# and measures three batches (an empty zelok.in, the bundled example, 1,000
# generated lines) against zelok_run_floor, a plain C program that makes
# exactly the system calls the run must make on the same batch: the three
# opens, the 128-byte reads, writes of the same sizes in the same order, the
# flushes of both files and of their directory once, and the delete. The
# floor's plan is the server's own run, taken with strace, and the floor's
# calls are checked against it.
#
# The two programs run in pairs, one right after the other, their order
# swapped from pair to pair (zelok_pair_runs); the ratio is the median over
# all pairs of zelok's wall time over the floor's. One row per batch.
#
# Usage: bench/small_runs.sh [ROUNDS [RUNS]]   (default: 11 rounds of 100 pairs)
# With ZELOK_SMALL_RUNS_TSV=FILE the rows are also written to FILE for the plot;
# with ZELOK_SERVER=PATH another build of the server is measured.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-11}
runs=${2:-100}

. bench/bench_env.sh
install_missing strace:strace
command -v strace >/dev/null || { echo "small_runs: strace is needed for the floor's plan" >&2; exit 1; }
build_bench small

# The reads and writes of one run of "$@" in $dir on the three exchange
# files, after the first read of zelok.in, as a floor plan ("r", "oN", "lN").
plan_of() {
  cp "$dir/batch.in" "$dir/zelok.in"
  rm -f "$dir/zelok.log"
  (cd "$dir" && strace -qq -e trace=openat,read,write -o trace.txt "$@")
  awk '
    function fd_of(line) { sub(/^[a-z]+\(/, "", line); sub(/,.*/, "", line); return line }
    /^openat\(/ && match($0, /"zelok\.(in|out|log)"/) && $NF ~ /^[0-9]+$/ {
      file[$NF] = substr($0, RSTART + 7, RLENGTH - 8) }
    /^read\(/ && file[fd_of($0)] == "in" { if (reads++) printf "r" }
    /^write\(/ && file[fd_of($0)] == "out" { printf "o%d", $NF }
    /^write\(/ && file[fd_of($0)] == "log" { printf "l%d", $NF }
  ' "$dir/trace.txt"
}

header=$(printf '| %-28s | %9s | %9s | %8s | %13s | %8s | %8s |' \
  batch "zelok ms" "floor ms" ratio "round medians" "peak MB" "floor MB")
echo
echo "$header"
echo "$header" | sed 's/[^|]/-/g'
row=0
for batch in empty example 1000; do
  dir=$work/$batch
  mkdir -p "$dir"
  case $batch in
    empty) : >"$dir/batch.in"; label="empty zelok.in" short=empty ;;
    example) cp examples/zelok.in "$dir/batch.in"; label="the example ($(wc -l <examples/zelok.in) lines)" short=example ;;
    *) "$tools/zelok_make_batch" "$batch" >"$dir/batch.in"; label="$batch lines" short="$batch lines" ;;
  esac
  plan=$(plan_of "$server" QX1ABC)
  [ ${#plan} -lt 131072 ] || { echo "small_runs: the plan of $batch is too long for one argument" >&2; exit 1; }
  floor_plan=$(plan_of "$tools/zelok_run_floor" "$plan")
  [ "$floor_plan" = "$plan" ] || { echo "small_runs: the floor's calls on $batch differ from the server's" >&2; exit 1; }
  read -r ratio low high zelok_s floor_s zelok_kb floor_kb < <(
    "$tools/zelok_pair_runs" "$rounds" "$runs" "$dir" "$server" QX1ABC -- "$tools/zelok_run_floor" "$plan")
  printf '| %-28s | %9.3f | %9.3f | %8.3f | %13s | %8.2f | %8.2f |\n' "$label" \
    "$(awk -v s="$zelok_s" 'BEGIN { print s * 1e3 }')" "$(awk -v s="$floor_s" 'BEGIN { print s * 1e3 }')" \
    "$ratio" "$low..$high" "$(awk -v k="$zelok_kb" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$floor_kb" 'BEGIN { print k / 1024 }')"
  if [ -n "${ZELOK_SMALL_RUNS_TSV:-}" ]; then
    printf '%d\t"%s"\t%s\t%s\t%s\t%s\t%s\n' "$row" "$short" "$zelok_s" "$floor_s" "$ratio" "$low" "$high" \
      >>"$ZELOK_SMALL_RUNS_TSV"
  fi
  row=$((row + 1))
done
echo
echo "zelok ms, floor ms: median wall time of a whole run; ratio: median over the pairs of zelok's"
echo "wall time over the floor's ($rounds rounds of $runs pairs); round medians: lowest..highest of a round"
