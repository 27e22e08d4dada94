#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the fuzz targets of build/fuzz on their seed corpora.
#   scripts/fuzz.sh smoke        each target for a few seconds (CI)
#   scripts/fuzz.sh SECONDS      each target for SECONDS
# Every target runs even when an earlier one fails; the script fails when
# any target found a fault (its log and crashing input are kept).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-smoke}
seconds=$([[ "$mode" == smoke ]] && echo 10 || echo "$mode")
found=0
failed=0
for fuzzer in build/fuzz/fuzz/fuzz_*; do
  [[ -x "$fuzzer" && -f "$fuzzer" ]] || continue
  found=1
  name=$(basename "$fuzzer")
  corpus="build/fuzz/corpus-$name"
  artifacts="build/fuzz/artifacts-$name/"
  log="build/fuzz/$name.log"
  mkdir -p "$corpus" "$artifacts"
  seeds="fuzz/seeds/$name"
  seed_args=()
  [[ -d "$seeds" ]] && seed_args=("$seeds")
  echo "-- $name for ${seconds}s"
  status=0
  "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts" \
    "$corpus" "${seed_args[@]}" >"$log" 2>&1 || status=$?
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb|ERROR|SUMMARY' "$log" || true
  if [[ $status -ne 0 ]]; then
    echo "$name failed with status $status; the end of $log:"
    tail -n 40 "$log"
    failed=1
  fi
done
[[ $found -eq 1 ]] || echo "no fuzz targets built"
exit $failed
