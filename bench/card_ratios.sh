#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Page changes and picture loads of this build, beside another build's (an
# earlier commit built the same way), the two run in turn:
# - PgDn to the next card with its picture loaded, and with the picture kept
#   (bench_card), medians of the rounds and their ratio this / other;
# - the share of a loop of picture loads (bench_library's loads of the
#   sample's pictures) that the process spends in the kernel (getrusage),
#   the median of rounds run in turn with the other build's.
# Usage: bench/card_ratios.sh BUILD_DIR [OTHER_BUILD_DIR]   (release presets)
set -euo pipefail
BUILD=$(realpath "${1:?build directory}")
OTHER=${2:+$(realpath "$2")}
ROUNDS=${ROUNDS:-10}
KERNEL_ROUNDS=${KERNEL_ROUNDS:-5}
WORK=$(mktemp -d)
. "$(dirname "$0")/run_helpers.sh"

card_round() {  # build, benchmark; appends microseconds of processor time
  "$1/bench/bench_card" --benchmark_filter="^$2\$" --benchmark_min_time=0.3 \
    --benchmark_format=csv 2>/dev/null | awk -F, -v n="\"$2\"" '$1 == n { print $4 }'
}

for benchmark in BM_PgDnToNextCard BM_PgDnToNextCardPictureKept; do
  : >"$WORK/this"
  : >"$WORK/other"
  for _ in $(seq "$ROUNDS"); do
    card_round "$BUILD" $benchmark >>"$WORK/this"
    [[ -n $OTHER ]] && card_round "$OTHER" $benchmark >>"$WORK/other"
  done
  if [[ -n $OTHER ]]; then
    paired "$benchmark (processor time)" us "$WORK/this" "$WORK/other" 1 "the other build"
  else
    echo "  $benchmark (processor time): median $(median <"$WORK/this") us ($ROUNDS rounds)"
  fi
done

kernel_share() {  # build; appends the percentage of processor time spent in the kernel
  /usr/bin/time -f "%U %S" -o "$WORK/rusage" "$1/bench/bench_library" \
    --benchmark_filter='^Load/sample/' --benchmark_min_time=0.2 >/dev/null 2>&1
  awk '{ printf "%.2f\n", 100 * $2 / ($1 + $2) }' "$WORK/rusage"
}
: >"$WORK/kernel.this"
: >"$WORK/kernel.other"
for _ in $(seq "$KERNEL_ROUNDS"); do
  kernel_share "$BUILD" >>"$WORK/kernel.this"
  [[ -n $OTHER ]] && kernel_share "$OTHER" >>"$WORK/kernel.other"
done
echo "  a loop of picture loads, share of its processor time in the kernel ($KERNEL_ROUNDS rounds):" \
  "this build median $(median <"$WORK/kernel.this")%${OTHER:+, the other build median $(median <"$WORK/kernel.other")%}"
