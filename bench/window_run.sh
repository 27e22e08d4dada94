#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's path, measured on X servers of its own (Xvfb, on display
# numbers it picks itself), each figure beside its yardstick, a trivial X
# client that repaints the same area at each key (bench/x_repaint.cpp), the
# two run in turn round by round:
# - the time from a key event to the new page on screen (rpk_keyecho --flip,
#   the viewer's presenter), at 640 x 480 and in full screen on a 1920 x 1080
#   screen (the page 1440 x 1080, the yardstick repainting that much);
# - the viewer at the sample's main menu, waiting for a key: its processor
#   time and how often each of its threads wakes up.
# Usage: bench/window_run.sh BUILD_DIR   (the release preset: build/release)
set -euo pipefail
BUILD=$(realpath "${1:?build directory}")
KEYS=${KEYS:-20}      # keys a round
ROUNDS=${ROUNDS:-6}   # rounds of each side, alternated
SECONDS_MEASURED=${SECONDS_MEASURED:-10}
WORK=$(mktemp -d)
. "$(dirname "$0")/run_helpers.sh"
export XDG_CONFIG_HOME=$WORK/config

key_to_screen() {  # window name, then the program and its options; appends us a key
  local name=$1
  shift
  "$@" --count="$KEYS" >"$WORK/flip" 2>/dev/null &
  local pid=$!
  for _ in $(seq 100); do grep -q ready "$WORK/flip" 2>/dev/null && break; sleep 0.05; done
  local window
  window=$(xdotool search --sync --name "$name" | head -1)
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 0.3
  for _ in $(seq "$KEYS"); do xdotool key a; sleep 0.1; done
  wait $pid
  sed -n 's/.*on_screen_after_us=//p' "$WORK/flip"
}

alternate_keys() {  # label, our options..., --, the yardstick's options...
  local label=$1
  shift
  local ours=() theirs=()
  while [[ $1 != -- ]]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  : >"$WORK/keys.ours"
  : >"$WORK/keys.theirs"
  for _ in $(seq "$ROUNDS"); do
    key_to_screen rpkview "$BUILD/platform/rpk_keyecho" "${ours[@]}" --flip >>"$WORK/keys.ours"
    key_to_screen x_repaint "$BUILD/bench/x_repaint" "${theirs[@]}" >>"$WORK/keys.theirs"
  done
  paired "$label, key event to new page on screen (p50)" us "$WORK/keys.ours" \
    "$WORK/keys.theirs"
}

# Wake-ups a second of each thread of the process, and its processor time.
idle_at_menu() {
  "$BUILD/app/rpkview" --dir="$BUILD/demo" --scale=1 --keys="wait:100 x wait:13000 Enter" \
    >/dev/null 2>&1 &
  local pid=$!
  sleep 17  # the title plays its tune to the end; a key later the main menu waits
  snapshot() {
    for task in /proc/$pid/task/*; do
      printf '%s %s %s %s\n' "${task##*/}" "$(tr ' ' _ <"$task/comm")" \
        "$(awk '/^voluntary_ctxt_switches|^nonvoluntary_ctxt_switches/ { s += $2 } END { print s }' "$task/status")" \
        "$(awk '{ print $1 }' "$task/schedstat")"
    done
  }
  snapshot >"$WORK/before"
  sleep "$SECONDS_MEASURED"
  snapshot >"$WORK/after"
  kill $pid
  wait $pid 2>/dev/null || true
  echo "  the viewer at the sample's main menu, $SECONDS_MEASURED s:"
  join <(sort "$WORK/before") <(sort "$WORK/after") | awk -v s="$SECONDS_MEASURED" '
    { wakeups = ($6 - $3) / s; cpu += $7 - $4
      printf "    thread %-8s %-16s %7.1f wake-ups a second\n", $1, $2, wakeups }
    END { printf "    processor time: %.3f%% of a core\n", 100 * cpu / 1e9 / s }'
}

own_display 1280x1024
echo "a window of 640 x 480 ($DISPLAY):"
alternate_keys "640 x 480" --scale=1 --
idle_at_menu
own_display 1920x1080
echo "full screen on 1920 x 1080 ($DISPLAY):"
alternate_keys "full screen, the page 1440 x 1080" --fullscreen -- --width=1440 --height=1080
