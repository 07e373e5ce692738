#!/usr/bin/env bash
# The whole-run benchmark. Builds the bench preset, writes deterministic
# request files of 10^3 to 10^6 lines, runs the built server on each in a
# scratch directory and prints one row per size: wall, user and system time
# of one run, their ratio, the user time of the same system calls made with
# no work around them (zelok_syscall_floor), the system calls per target line
# and the calls other than reads and writes (strace -c -f), and the peak
# resident memory. Then it counts the calls of one more distance line, and
# draws the table as docs/bench.png (gnuplot), with the small runs of
# bench/small_runs.sh (an empty batch, the example, 1,000 lines, each paired
# against the floor of the calls a run must make) beside it.
#
# Usage: bench/run_batches.sh [LINES...]    (default: 1000 10000 100000 1000000)
# With ZELOK_SERVER=PATH another build of the server is measured.
# Each size is run until 10^6 lines (and at least twice) have been answered,
# and the times are the mean of one run: the kernel charges CPU time by the
# tick, so a short run alone says little.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000 1000000)

# The plotting tool and the call counter come from Debian's packages.
. bench/bench_env.sh
install_missing gnuplot:gnuplot-nox strace:strace
build_bench bench

# strace -c -f of one run in $1 on its batch.in: "writes reads total" calls.
count_calls() {
  local dir=$1
  cp "$dir/batch.in" "$dir/zelok.in"
  rm -f "$dir/zelok.log"
  (cd "$dir" && strace -c -f -o strace.txt "$server" QX1ABC)
  awk '$NF == "write" { w = $4 } $NF == "read" { r = $4 } $NF == "total" { t = $4 }
       END { print w + 0, r + 0, t + 0 }' "$dir/strace.txt"
}

have_strace=no
command -v strace >/dev/null && have_strace=yes
data=$work/runs.tsv
header=$(printf '| %9s | %8s | %8s | %8s | %8s | %9s | %8s | %11s | %11s | %5s | %8s |' \
  lines "wall s" "user s" "sys s" user/sys "floor us" own/sys "us/line" "calls/tgt" other "peak MB")
echo
echo "$header"
echo "$header" | sed 's/[^|]/-/g'
for n in "${sizes[@]}"; do
  dir=$work/n$n
  mkdir -p "$dir"
  "$tools/zelok_make_batch" "$n" >"$dir/batch.in"
  reps=$(( n >= 500000 ? 2 : 1000000 / n ))
  read -r wall user sys peak_kb < <("$tools/zelok_measure_run" "$reps" "$dir" "$server" QX1ABC)
  targets=$(grep -c '^ QRB ' "$dir/zelok.out" || true)
  bytes=$(( $(stat -c %s "$dir/zelok.out") + $(stat -c %s "$dir/zelok.log") ))
  floor_user=- own=- per_target=- other=-
  if [ "$have_strace" = yes ]; then
    read -r writes reads total < <(count_calls "$dir")
    per_target=$(awk -v t="$total" -v n="$targets" 'BEGIN { printf "%.3f", t / n }')
    other=$(( total - writes - reads ))
    read -r _ floor_user _ _ < <("$tools/zelok_measure_run" "$reps" "$dir" "$tools/zelok_syscall_floor" "$writes" "$bytes")
    own=$(awk -v u="$user" -v f="$floor_user" -v s="$sys" 'BEGIN { printf "%.3f", (u - f) / s }')
  fi
  ratio=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u / s }')
  us_per_line=$(awk -v w="$wall" -v n="$n" 'BEGIN { printf "%.3f", w / n * 1e6 }')
  printf '| %9s | %8.4f | %8.4f | %8.4f | %8s | %9s | %8s | %11s | %11s | %5s | %8.2f |\n' \
    "$n" "$wall" "$user" "$sys" "$ratio" "$floor_user" "$own" "$us_per_line" "$per_target" "$other" \
    "$(awk -v k="$peak_kb" 'BEGIN { print k / 1024 }')"
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$n" "$wall" "$user" "$sys" "${floor_user/-/NaN}" "$peak_kb" >>"$data"
done
echo
echo "floor us: user time of the same reads and writes with no work (zelok_syscall_floor)"
echo "own/sys: (user - floor us) / sys; calls/tgt: all system calls of the run per distance line;"
echo "other: calls that are neither read nor write, start-up and end included"

if [ "$have_strace" = yes ]; then
  # The calls of one distance line: the difference between two requests that
  # differ only by 10^4 target lines.
  for t in 10000 20000; do
    mkdir -p "$work/t$t"
    "$tools/zelok_make_batch" --one-reference "$t" >"$work/t$t/batch.in"
    read -r w r a < <(count_calls "$work/t$t")
    eval "writes_$t=$w reads_$t=$r total_$t=$a"
  done
  awk -v w1="$writes_10000" -v w2="$writes_20000" -v r1="$reads_10000" -v r2="$reads_20000" \
      -v a1="$total_10000" -v a2="$total_20000" 'BEGIN {
    printf "\nsystem calls of one more distance line: %.4f writes, %.4f reads, %.4f others\n",
      (w2 - w1) / 1e4, (r2 - r1) / 1e4, ((a2 - w2 - r2) - (a1 - w1 - r1)) / 1e4 }'
fi

small=$work/small.tsv
if [ "$have_strace" = yes ]; then
  echo
  ZELOK_SMALL_RUNS_TSV=$small bench/small_runs.sh
fi

if command -v gnuplot >/dev/null; then
  mkdir -p docs
  panels=2
  [ -s "$small" ] && panels=3
  gnuplot <<EOF
set terminal pngcairo size $((550 * panels)),440 font ",10"
set output "$root/docs/bench.png"
set datafile missing "NaN"
set multiplot layout 1,$panels title "zelok: whole runs on request files of 10^3 to 10^6 lines, and small runs against their floor"
set logscale xy
set format x "10^{%L}"
set xlabel "request lines"
set grid
set key top left
set ylabel "seconds per run"
plot "$data" using 1:2 with linespoints title "wall", \
     "" using 1:4 with linespoints title "system", \
     "" using 1:3 with linespoints title "user", \
     "" using 1:5 with linespoints dashtype 2 title "user of the same calls without work"
set ylabel "peak resident memory, MB"
set yrange [1:100]
plot "$data" using 1:(\$6 / 1024) with linespoints title "peak resident memory"
if ($panels == 3) {
  unset logscale
  unset format
  set autoscale
  set logscale y
  set yrange [0.5:*]
  set xlabel "small batches, paired runs"
  set ylabel "median wall time of a run, ms"
  set style data histograms
  set style histogram clustered gap 1
  set style fill solid 0.6 border -1
  set boxwidth 0.9
  set key top left
  plot "$small" using (\$3 * 1000):xtic(2) title "zelok", \
       "" using (\$4 * 1000) title "floor: the calls a run must make", \
       "" using 1:(\$3 * 1000):(sprintf("%.2fx", \$5)) with labels offset -1.5,0.8 notitle
}
unset multiplot
EOF
  echo "plot: docs/bench.png"
fi
