#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The page in rpk_keyecho's window on a 1920 x 1080 X server without a window
# manager, read back by window_check: in full screen it measures 1440 x 1080
# (1280 x 960 with --scaling=integer) and each page pixel's colour fills its
# place but for the one-pixel seams; in windows of several sizes it is the
# largest 4:3 rectangle, centred; Alt-Enter goes to full screen and back.
# The pictures: a page whose every pixel differs from its neighbours, and
# the sample's title when the viewer and the sample are given.
# Usage: window_scaling.sh KEYECHO WINDOW_CHECK [RPKVIEW DEMO_DIR]
# Exit 77 (skipped) when Xvfb or xdotool is not installed.
set -uo pipefail
export KEYECHO=$1 CHECK=$2
viewer=${3:-}
demo=${4:-}
source "$(dirname "$0")/../support/window_test.sh"
export XDG_CONFIG_HOME=$WORK/config

"$CHECK" pattern "$WORK/pattern.png" || exit 1
pictures=("$WORK/pattern.png")
if [[ -n "$viewer" ]]; then
  "$viewer" --headless --dir="$demo" --keys="wait:100 snap:title x" --snap-dir="$WORK" \
    >/dev/null 2>&1
  [[ -f $WORK/title.png ]] || { echo "FAIL: the viewer left no picture of the title"; exit 1; }
  pictures+=("$WORK/title.png")
fi
export PICTURES="${pictures[*]}"

cat >"$WORK/drive.sh" <<'DRIVE'
#!/usr/bin/env bash
status=0
start() {  # options of the window
  "$KEYECHO" --picture="$picture" "$@" >"$WORK/out" 2>>"$WORK/err" &
  echo_pid=$!
  for _ in $(seq 100); do grep -q ready "$WORK/out" 2>/dev/null && break; sleep 0.05; done
  window=$(xdotool search --sync --name rpkview | head -1)
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 0.5
}
stop() { kill $echo_pid; wait $echo_pid 2>/dev/null; }
expect() {  # what is tried, then the page's width and height, then crisp or nothing
  local what=$1; shift
  sleep 0.5
  if "$CHECK" check "$picture" "$window" "$@" >"$WORK/check"; then
    echo "ok: $what: $(tr '\n' ' ' <"$WORK/check")"
  else
    echo "FAIL: $what: $(tr '\n' ' ' <"$WORK/check")"
    status=1
  fi
}
for picture in $PICTURES; do
  echo "$(basename "$picture"):"
  start --fullscreen
  expect "full screen" 1440 1080 crisp
  stop
  start --fullscreen --scaling=integer
  expect "full screen, --scaling=integer" 1280 960 crisp
  stop
  start --scale=1
  expect "a 640 x 480 window" 640 480
  for size in "1400 1000 1333 1000" "1300 1060 1300 975" "700 800 700 525"; do
    set -- $size
    # Inside the screen, where the server can read all of it back.
    xdotool windowmove "$window" 0 0 windowsize "$window" "$1" "$2"
    crisp=""
    (($3 >= 1280 && $4 >= 700)) && crisp=crisp
    expect "a $1 x $2 window" "$3" "$4" $crisp
  done
  xdotool windowsize "$window" 640 480
  sleep 0.3
  xdotool key alt+Return
  expect "Alt-Enter: full screen" 1440 1080 crisp
  xdotool key alt+Return
  expect "Alt-Enter again: the window" 640 480
  stop
  start --scale=1 --scaling=integer
  xdotool windowmove "$window" 0 0 windowsize "$window" 1400 1000
  expect "a 1400 x 1000 window, --scaling=integer" 1280 960 crisp
  stop
done
exit $status
DRIVE
chmod +x "$WORK/drive.sh"
xvfb-run -a -s "-screen 0 1920x1080x24" "$WORK/drive.sh"
status=$?
if [[ -s "$WORK/err" ]]; then
  echo "FAIL: the window printed on stderr:"
  cat "$WORK/err"
  status=1
fi
exit $status
