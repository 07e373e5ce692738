#!/usr/bin/env bash
# The Google Benchmark programs: builds the bench preset and runs every
# benchmark of bench/ five times, reporting the medians and the locator pair
# ratios. Hamlib, the peer of the pair benchmark, comes from Debian's
# libhamlib-dev, installed here when it is missing; without it that one
# benchmark says it was skipped. Further arguments go to the benchmark
# program (for example --benchmark_filter=pair).
#
# Usage: bench/run_micro.sh [BENCHMARK OPTIONS...]
set -euo pipefail
cd "$(dirname "$0")/.."
if ! pkg-config --exists hamlib 2>/dev/null && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  echo "== installing libhamlib-dev"
  apt-get -o DPkg::Lock::Timeout=900 update -qq && DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq libhamlib-dev pkg-config >/dev/null ||
    echo "   could not install libhamlib-dev; its benchmark is skipped"
fi
echo "== building (cmake --preset bench)"
# A configuration made before Hamlib was installed looks for it again.
cmake --preset bench -U 'HAMLIB*' -U 'pkgcfg_lib_HAMLIB*' >/dev/null
cmake --build --preset bench >/dev/null
build/bench/bench/zelok_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
