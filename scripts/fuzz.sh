#!/usr/bin/env bash
# Runs the fuzz targets of build/fuzz on their seed corpora.
#   scripts/fuzz.sh smoke        each target for a few seconds (CI)
#   scripts/fuzz.sh SECONDS      each target for SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-smoke}
seconds=$([[ "$mode" == smoke ]] && echo 10 || echo "$mode")
found=0
for fuzzer in build/fuzz/fuzz/fuzz_*; do
  [[ -x "$fuzzer" ]] || continue
  found=1
  name=$(basename "$fuzzer")
  corpus="build/fuzz/corpus-$name"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/$name"
  echo "-- $name for ${seconds}s"
  "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 "$corpus" \
    $([[ -d "$seeds" ]] && echo "$seeds") 2>&1 | grep -E 'stat::number_of_executed_units|ERROR|SUMMARY' || true
  test "${PIPESTATUS[0]}" -eq 0
done
[[ $found -eq 1 ]] || echo "no fuzz targets built"
