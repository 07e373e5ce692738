#!/usr/bin/env bash
# A long fuzzing campaign: builds the fuzz preset and runs one harness
# (default: the whole run) for the given minutes on the given number of
# workers, from the seed corpus and whatever earlier campaigns kept in
# build/fuzz/campaign/HARNESS/corpus. A finding stops it with a failure and
# is written to build/fuzz/campaign/HARNESS/findings/.
#
#   fuzz/campaign.sh [MINUTES=30] [WORKERS=nproc/2] [HARNESS=run]
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=${1:-30}
workers=${2:-$(($(nproc) / 2))}
harness=${3:-run}

.ci/bootstrap
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "zelok_fuzz_$harness"

dir=$PWD/build/fuzz/campaign/$harness
mkdir -p "$dir/corpus" "$dir/findings"
dictionary=()
[[ -f fuzz/$harness.dict ]] && dictionary=("-dict=fuzz/$harness.dict")
build/fuzz/fuzz/"zelok_fuzz_$harness" -fork="$workers" -max_total_time=$((minutes * 60)) \
  -max_len=4096 -timeout=10 -print_final_stats=1 "${dictionary[@]}" \
  -artifact_prefix="$dir/findings/" "$dir/corpus" "fuzz/corpus/$harness" 2>&1 | tee "$dir/log"
echo "corpus: $(find "$dir/corpus" -type f | wc -l) inputs; findings: $(find "$dir/findings" -type f | wc -l)"
