#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Standing rules that nothing else checks: SDL is included only by the SDL
# backend (and by the trivial SDL program that benchmarks measure against), and the system reads time only through the platform's tick.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
sdl=$(grep -rlE '#\s*include\s*[<"]SDL' --include='*.cpp' --include='*.h' \
      app library display ui input sound present tools tests bench fuzz platform \
      | grep -v -e '^platform/sdl/' -e '^bench/sdl_one_frame.cpp$' || true)
if [[ -n "$sdl" ]]; then
  echo "SDL included outside platform/sdl/:"; echo "$sdl"; status=1
fi
clock=$(grep -rnE 'steady_clock|system_clock|sleep_for|clock_gettime|usleep|\btime\(' \
        --include='*.cpp' --include='*.h' app library display ui input sound present speech || true)
if [[ -n "$clock" ]]; then
  echo "Time read outside platform/:"; echo "$clock"; status=1
fi
exit $status
