#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How quickly and how lightly the viewer starts, beside a trivial SDL2
# program that shows one frame (bench/sdl_one_frame.cpp), run for run in
# turn so that the machine's slow spells fall on both alike:
# - the shared libraries rpkview loads, and whether FFmpeg is among them
#   (it must be opened only by --video);
# - headless: from the start to the first picture written (a key script's
#   snap on the virtual clock), against the trivial program writing its
#   frame to a file with SDL's dummy video driver;
# - in a window on an X server of its own (Xvfb): from the start to the first
#   picture on screen (bench/first_picture.cpp), and the peak memory until then;
# - the viewer's peak memory on a short walk through the sample in a window.
# Usage: bench/start_run.sh BUILD_DIR   (the release preset: build/release)
set -euo pipefail
BUILD=$(realpath "${1:?build directory}")
RUNS=${RUNS:-21}
WORK=$(mktemp -d)
. "$(dirname "$0")/run_helpers.sh"

viewer=$BUILD/app/rpkview
yardstick=$BUILD/bench/sdl_one_frame
# Nothing remembered from other runs.
export XDG_CONFIG_HOME=$WORK/config

echo "shared libraries of $viewer: $(ldd "$viewer" | wc -l)," \
  "of them FFmpeg's: $(ldd "$viewer" | grep -cE 'libav|libsw' || true)"

now_ns() { date +%s%N; }
headless_start() {  # ns from the start to the end of a run that writes one picture
  local t0 t1
  rm -rf "$WORK/snaps"
  t0=$(now_ns)
  "$@" >/dev/null 2>&1
  t1=$(now_ns)
  echo $((t1 - t0))
}
for _ in $(seq "$RUNS"); do
  headless_start "$viewer" --headless --dir="$BUILD/demo" --snap-dir="$WORK/snaps" \
    --keys=snap:first >>"$WORK/headless.viewer"
  headless_start "$yardstick" --headless="$WORK/one.bmp" >>"$WORK/headless.yardstick"
done
echo "headless:"
paired "start to the first picture written" ms "$WORK/headless.viewer" \
  "$WORK/headless.yardstick" 1000000

own_display 1280x1024
first_picture() {  # the program and its options; appends "us KB"
  "$BUILD/bench/first_picture" "$@" 2>/dev/null |
    sed -n 's/.*after \([0-9]*\) us, peak memory \([0-9]*\) KB/\1 \2/p'
}
for _ in $(seq "$RUNS"); do
  first_picture "$viewer" --dir="$BUILD/demo" --scale=1 >>"$WORK/window.viewer"
  first_picture "$yardstick" >>"$WORK/window.yardstick"
  sleep 0.1
done
echo "in a window ($DISPLAY, Xvfb of this run):"
for side in viewer yardstick; do
  cut -d' ' -f1 "$WORK/window.$side" >"$WORK/time.$side"
  cut -d' ' -f2 "$WORK/window.$side" >"$WORK/memory.$side"
done
paired "start to the first picture on screen" ms "$WORK/time.viewer" "$WORK/time.yardstick" 1000
paired "peak memory until then" MB "$WORK/memory.viewer" "$WORK/memory.yardstick" 1024
# The title, the main menu, two cards and back, then leave.
walk='wait:200 x wait:1500 Enter wait:600 Enter wait:800 PgDn wait:800 PgDn wait:600 Home wait:600 Down wait:400 Down wait:400 Alt-X wait:600 y'
for _ in 1 2 3; do
  /usr/bin/time -f "%M" -a -o "$WORK/walk" "$viewer" --dir="$BUILD/demo" --scale=1 \
    --keys="$walk" >/dev/null 2>&1
done
median <"$WORK/walk" | awk '{ printf "  peak memory on a walk through the sample: median %.1f MB (3 walks)\n", $1 / 1024 }'
