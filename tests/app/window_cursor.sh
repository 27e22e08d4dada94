#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The pointer over the sample's window under Xvfb, as the X server shows
# it: there while it moves, hidden three seconds after it stopped, back at
# the next move; hidden at once in full screen, and there again while it
# moves there, until it has rested as long.
# Exit 77 (skipped) when Xvfb or xdotool is missing.
# Usage: window_cursor.sh RPKVIEW DEMO_DIR WINDOW_CHECK
set -uo pipefail
rpkview=$1
demo=$2
check=$3
source "$(dirname "$0")/../support/window_test.sh"
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_STATE_HOME=$WORK/state

cat >"$WORK/run.sh" <<RUN
#!/usr/bin/env bash
seen() { echo "\$1 \$("$check" cursor)" >>"$WORK/seen"; }
"$rpkview" --scale=1 --fresh "$demo" >/dev/null 2>&1 &
viewer=\$!
window=\$(xdotool search --sync --name rpkview | head -1)
xdotool windowfocus --sync "\$window" 2>/dev/null || true
sleep 1
xdotool mousemove --window "\$window" 300 200
sleep 0.5
seen moved
sleep 3.5
seen rested
xdotool mousemove --window "\$window" 320 220
sleep 0.5
seen moved-again
xdotool key alt+Return
sleep 1
seen full-screen
xdotool mousemove 400 300
sleep 0.5
seen moved-in-full-screen
sleep 3.5
seen rested-in-full-screen
kill \$viewer; wait \$viewer 2>/dev/null
exit 0
RUN
chmod +x "$WORK/run.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$WORK/run.sh"

expected="moved shown
rested hidden
moved-again shown
full-screen hidden
moved-in-full-screen shown
rested-in-full-screen hidden"
if [[ "$(cat "$WORK/seen" 2>/dev/null)" != "$expected" ]]; then
  echo "FAIL: the pointer was"
  cat "$WORK/seen"
  echo "expected"
  echo "$expected"
  exit 1
fi
echo "the pointer hides after resting and in full screen, and comes back when it moves"
