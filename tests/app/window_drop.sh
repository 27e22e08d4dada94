#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Presentations dropped on the viewer's window under Xvfb as a file manager
# drops them, through the X server's drag-and-drop protocol (xdnd_drop): one
# of a presentation's .rpk files on the window without a presentation, and a
# presentation's folder on the sample's help window. Each time the viewer starts
# again on the dropped presentation (its title names its folder), the run
# before ended in order (no swap file left); a dropped folder that holds no
# presentation changes nothing.
# Exit 77 (skipped) when Xvfb or xdotool is missing.
# Usage: window_drop.sh RPKVIEW DEMO_DIR XDND_DROP
set -uo pipefail
rpkview=$1
demo=$2
drop=$3
source "$(dirname "$0")/../support/window_test.sh"
book="$WORK/Harbour book"
mkdir -p "$book" "$WORK/first" "$WORK/empty" "$WORK/nothing"
cp "$demo"/*.rpk "$book"/
cp "$demo"/*.rpk "$WORK/first"/
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_STATE_HOME=$WORK/state

cat >"$WORK/run.sh" <<RUN
#!/usr/bin/env bash
# Waits for a window whose name holds the text and prints its name.
titled() {
  local title=
  for _ in \$(seq 100); do
    title=\$(xdotool search --name "\$1" getwindowname 2>/dev/null | head -1)
    [[ -n \$title ]] && break
    sleep 0.1
  done
  echo "\$title"
}

"$rpkview" --scale=1 --dir="$WORK/empty" >/dev/null 2>"$WORK/empty.err" &
viewer=\$!
window=\$(xdotool search --sync --name "no presentation here" | head -1)
sleep 0.5
"$drop" "\$window" "$book/pictures.rpk" >>"$WORK/drops" 2>&1; echo "library \$?" >>"$WORK/drops"
titled "Harbour book" >>"$WORK/titles"
kill \$viewer; wait \$viewer 2>/dev/null

"$rpkview" --scale=1 --heap-budget=140000 "$WORK/first" >/dev/null 2>"$WORK/first.err" &
viewer=\$!
window=\$(xdotool search --sync --name "first" | head -1)
xdotool windowfocus --sync "\$window" 2>/dev/null || true
sleep 1.5
xdotool key Return
titled "first — menu" >>"$WORK/titles"
"$drop" "\$window" "$WORK/nothing" >>"$WORK/drops" 2>&1; echo "nothing \$?" >>"$WORK/drops"
sleep 0.5
xdotool getwindowname "\$window" >>"$WORK/titles"
xdotool key F1
sleep 0.8
ls -a "$WORK/first" >"$WORK/first.during"
"$drop" "\$window" "$book" >>"$WORK/drops" 2>&1; echo "folder \$?" >>"$WORK/drops"
titled "Harbour book" >>"$WORK/titles"
ls -a "$WORK/first" >"$WORK/first.after"
kill -0 \$viewer 2>/dev/null && echo "same process" >>"$WORK/titles"
kill \$viewer; wait \$viewer 2>/dev/null
exit 0
RUN
chmod +x "$WORK/run.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$WORK/run.sh"

failed=0
# The new run's title names its folder at once, and its title screen soon.
expect_lines "$WORK/titles" "Harbour book — *rpkview" "first — menu — rpkview" \
  "first — menu — rpkview" "Harbour book — *rpkview" "same process"
for drop in "library 0" "nothing 0" "folder 0"; do
  if ! grep -qx "$drop" "$WORK/drops"; then
    echo "FAIL: the drop (${drop% *}) was not taken: $(cat "$WORK/drops")"
    failed=1
  fi
done
# With little memory the swap file is there while the sample's help is open,
# and gone once the drop ended the run.
if ! grep -q '\.swp$' "$WORK/first.during" || grep -q '\.swp$' "$WORK/first.after"; then
  echo "FAIL: the swap file before and after the drop: $(tr '\n' ' ' <"$WORK/first.during") / $(tr '\n' ' ' <"$WORK/first.after")"
  failed=1
fi
((failed == 0)) && echo "a library and a folder dropped through XDND opened after the orderly end, and a folder of nothing changed nothing"
((failed == 0)) || cat "$WORK/drops"
exit $failed
