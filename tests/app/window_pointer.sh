#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The mouse in a real window: on the sample, a click on the title goes on, a
# click on "Pictures of the coast" in the main menu opens it, the wheel turns
# to the next slide and the right button (Esc) to the one after. Every picture
# the window's run took must be the one a headless run with the same keys
# took. Exit 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail
rpkview=$1
demo=$2
source "$(dirname "$0")/../support/window_test.sh"
export XDG_CONFIG_HOME=$WORK/config XDG_STATE_HOME=$WORK/state

"$rpkview" --headless --dir="$demo" --snap-dir="$WORK/keys" \
  --keys="wait:400 Enter Down Enter Enter Esc" >/dev/null 2>&1

cat >"$WORK/run.sh" <<RUN
#!/usr/bin/env bash
"$rpkview" --scale=1 --dir="$demo" --snap-dir="$WORK/mouse" >/dev/null 2>&1 &
viewer=\$!
window=\$(xdotool search --sync --name rpkview | head -1)
# Waits for the n-th picture, that is for the viewer to wait for a key again.
pictures() {
  for _ in \$(seq 100); do
    (( \$(ls "$WORK/mouse" 2>/dev/null | wc -l) >= \$1 )) && { sleep 0.3; return; }
    sleep 0.1
  done
}
pictures 1
xdotool mousemove --window "\$window" 500 40 click 1  # the title
pictures 2
# The second item, page rows 162..185, is at rows 222..253 of a 640 x 480 window.
xdotool mousemove --window "\$window" 120 237 click 1
pictures 3
xdotool click 5  # the wheel, down
pictures 4
xdotool click 3  # the right button
pictures 5
kill \$viewer; wait \$viewer 2>/dev/null
exit 0
RUN
chmod +x "$WORK/run.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$WORK/run.sh"

# The headless run also took the menu with its highlight moved, which the
# click passes without waiting.
expected=(0001 0002 0004 0005 0006)
failed=0
for i in "${!expected[@]}"; do
  got=$WORK/mouse/$(printf %04d $((i + 1))).png
  want=$WORK/keys/${expected[$i]}.png
  if ! cmp -s "$got" "$want"; then
    echo "FAIL: picture $((i + 1)) of the mouse's run is not ${expected[$i]}.png of the keys' run"
    failed=1
  fi
done
extra=$(ls "$WORK/mouse" | wc -l)
if ((extra != ${#expected[@]})); then
  echo "FAIL: the mouse's run took $extra pictures, expected ${#expected[@]}"
  failed=1
fi
((failed == 0)) && echo "the clicks, the wheel and the right button chose what the keys chose"
exit $failed
