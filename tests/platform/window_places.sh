#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's places on an X server of its own: F12 saves the page in the
# pictures folder that user-dirs.dirs names and says so in the window's
# title for a second; the window's size, place and full screen are written
# to $XDG_CONFIG_HOME/rpkview/window.conf when it closes and used at the next
# start; a damaged settings file is ignored with one line on stderr.
# Usage: window_places.sh KEYECHO. Exit 77 (skipped) without Xvfb or xdotool.
set -uo pipefail
export KEYECHO=$1
source "$(dirname "$0")/../support/window_test.sh"
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config
mkdir -p "$HOME/Bilder" "$HOME/Pictures" "$XDG_CONFIG_HOME"
echo 'XDG_PICTURES_DIR="$HOME/Bilder"' >"$XDG_CONFIG_HOME/user-dirs.dirs"

cat >"$WORK/drive.sh" <<'DRIVE'
#!/usr/bin/env bash
status=0
fail() { echo "FAIL: $*"; status=1; }
start() {
  : >"$WORK/err"
  "$KEYECHO" "$@" >"$WORK/out" 2>"$WORK/err" &
  echo_pid=$!
  for _ in $(seq 100); do grep -q ready "$WORK/out" 2>/dev/null && break; sleep 0.05; done
  window=$(xdotool search --sync --name rpkview | head -1)
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 0.5
}
stop() { kill $echo_pid; wait $echo_pid 2>/dev/null; }
geometry() { xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
  /Width/ { w = $NF } /Height/ { h = $NF } END { print w "x" h "+" x "+" y }'; }
settings="$XDG_CONFIG_HOME/rpkview/window.conf"

start
xdotool key F12
sleep 0.3
title=$(xdotool getwindowname "$window")
[[ $title == *"saved as $HOME/Bilder/rpkview-0001.png"* ]] || fail "the title after F12 reads '$title'"
[[ -s $HOME/Bilder/rpkview-0001.png ]] || fail "no screenshot in the pictures folder"
[[ -z $(ls "$HOME/Pictures") ]] || fail "a screenshot went to ~/Pictures"
sleep 1.2
title=$(xdotool getwindowname "$window")
[[ $title == rpkview ]] || fail "a second later the title reads '$title'"
xdotool windowmove "$window" 50 60 windowsize "$window" 900 700
sleep 0.5
stop
grep -qx width=900 "$settings" && grep -qx height=700 "$settings" && grep -qx x=50 "$settings" &&
  grep -qx y=60 "$settings" && grep -qx fullscreen=0 "$settings" ||
  fail "the settings after a window of 900 x 700 at 50,60: $(tr '\n' ' ' <"$settings")"

start
[[ $(geometry) == 900x700+50+60 ]] || fail "the next start's window is $(geometry)"
xdotool key alt+Return
sleep 0.5
stop
grep -qx fullscreen=1 "$settings" && grep -qx width=900 "$settings" ||
  fail "the settings after full screen: $(tr '\n' ' ' <"$settings")"
start
[[ $(geometry) == 1280x1024+0+0 ]] || fail "the start after full screen: $(geometry)"
xdotool key alt+Return
sleep 0.5
[[ $(geometry) == 900x700+50+60 ]] || fail "out of full screen again: $(geometry)"
stop

printf 'width=900\nheight=lots\n' >"$settings"
start
[[ $(wc -l <"$WORK/err") == 1 ]] && grep -q "ignoring $settings" "$WORK/err" ||
  fail "a damaged settings file gave on stderr: $(cat "$WORK/err")"
[[ $(geometry) == 640x480+* ]] || fail "with damaged settings the window is $(geometry)"
stop
# --scale is a window of its own size, whatever was remembered.
start --scale=1
[[ $(geometry) == 640x480+* ]] || fail "--scale=1 after a remembered size gave $(geometry)"
stop
[[ $status == 0 ]] && echo "screenshot, notice and remembered window all as expected"
exit $status
DRIVE
chmod +x "$WORK/drive.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" "$WORK/drive.sh"
