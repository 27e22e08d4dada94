#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's title and F12 on the sample, copied to a folder named "Harbour
# book", under Xvfb: the title names the folder and the kind of screen on
# view (title, menu, help, About, card, illustration, slide); F12 saves a 640 x 480 picture as the page is seen; in full screen the
# notice is written over the page's top left and the page's pixels are back
# a second later; with no presentation a window says how to open one, in
# its title and in centred lines on its page, until it is closed or Esc.
# Exit 77 (skipped) when Xvfb or xdotool is missing.
# Usage: window_title.sh RPKVIEW DEMO_DIR WINDOW_CHECK
set -uo pipefail
rpkview=$1
demo=$2
check=$3
source "$(dirname "$0")/../support/window_test.sh"
book="$WORK/Harbour book"
mkdir -p "$book" "$WORK/home/Pictures"
cp "$demo"/*.rpk "$book"/
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_STATE_HOME=$WORK/state

cat >"$WORK/run.sh" <<RUN
#!/usr/bin/env bash
name() { xdotool getwindowname "\$1" >>"$WORK/titles"; }
"$rpkview" --scale=1 "$book" >/dev/null 2>&1 &
viewer=\$!
window=\$(xdotool search --sync --name rpkview | head -1)
xdotool windowfocus --sync "\$window" 2>/dev/null || true
sleep 1.5
name "\$window"
xdotool key Return
sleep 1.5
name "\$window"
xdotool key F12
sleep 0.3
name "\$window"
sleep 1.2
# Each kind of screen: help and About over the menu, a card and its
# illustration, a slide.
for keys in F1 Escape alt+a Escape Return F5 Escape "Home Down Return"; do
  xdotool key --delay 300 \$keys
  sleep 0.8
  name "\$window"
done
kill \$viewer; wait \$viewer 2>/dev/null

# --fresh: the card the run before read is not offered to go on from.
"$rpkview" --fullscreen --fresh "$book" >/dev/null 2>&1 &
viewer=\$!
window=\$(xdotool search --sync --name rpkview | head -1)
xdotool windowfocus --sync "\$window" 2>/dev/null || true
sleep 1.5
"$check" grab "\$window" "$WORK/before.ppm"
xdotool key F12
sleep 0.3
"$check" grab "\$window" "$WORK/during.ppm"
sleep 1.5
"$check" grab "\$window" "$WORK/after.ppm"
kill \$viewer; wait \$viewer 2>/dev/null

# No presentation: a window that says how to open one, until it is closed
# (SIGTERM, as the window manager's close) or Esc is pressed.
mkdir -p "$WORK/empty"
"$rpkview" --scale=1 --dir="$WORK/empty" >"$WORK/empty.out" 2>&1 &
viewer=\$!
window=\$(xdotool search --sync --name rpkview | head -1)
sleep 1
name "\$window"
"$check" grab "\$window" "$WORK/empty.ppm"
kill -TERM \$viewer; wait \$viewer 2>/dev/null
echo \$? >"$WORK/empty.status"
"$rpkview" --scale=1 --dir="$WORK/empty" >"$WORK/escaped.out" 2>&1 &
viewer=\$!
window=\$(xdotool search --sync --name rpkview | head -1)
xdotool windowfocus --sync "\$window" 2>/dev/null || true
sleep 1
xdotool key Escape
for _ in \$(seq 50); do kill -0 \$viewer 2>/dev/null || break; sleep 0.1; done
kill -0 \$viewer 2>/dev/null && { echo "still open after Esc" >"$WORK/escaped.out"; kill \$viewer; }
wait \$viewer 2>/dev/null
exit 0
RUN
chmod +x "$WORK/run.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$WORK/run.sh"

failed=0
expect_lines "$WORK/titles" "Harbour book — title — rpkview" "Harbour book — menu — rpkview"
  "rpkview: screenshot saved as $HOME/Pictures/rpkview-0001.png"
  "Harbour book — help — rpkview" "Harbour book — menu — rpkview"
  "Harbour book — About — rpkview" "Harbour book — menu — rpkview"
  "Harbour book — card — rpkview" "Harbour book — illustration — rpkview"
  "Harbour book — card — rpkview" "Harbour book — slide — rpkview"
  "rpkview — no presentation here: drop a presentation's folder or one of its .rpk files on this window, or start rpkview FOLDER"
shape=$(file -b "$HOME/Pictures/rpkview-0001.png" 2>/dev/null)
if [[ $shape != *"640 x 480"* ]]; then
  echo "FAIL: F12's picture is \"$shape\", expected 640 x 480"
  failed=1
fi
# The notice covers part of the top left of the shown page (1024 x 768 in
# full screen, 1.6 times the page's width), and nothing else; then the
# screen is as it was.
python3 - "$WORK" <<'PY' || failed=1
import sys
def read(path):
    data = open(path, "rb").read()
    header = data.split(b"\n", 3)
    width, height = map(int, header[1].split())
    return width, height, header[3]
work = sys.argv[1]
w, h, before = read(work + "/before.ppm")
_, _, during = read(work + "/during.ppm")
_, _, after = read(work + "/after.ppm")
changed = [(i // 3) % w for i in range(0, len(before), 3) if before[i:i + 3] != during[i:i + 3]]
rows = [(i // 3) // w for i in range(0, len(before), 3) if before[i:i + 3] != during[i:i + 3]]
if not changed:
    sys.exit("FAIL: no notice was written over the page in full screen")
if max(rows) > 100:
    sys.exit("FAIL: the notice reached row %d of the screen" % max(rows))
if before != after:
    sys.exit("FAIL: the page's pixels did not come back after the notice")
print("ok: the notice covered rows %d..%d and went" % (min(rows), max(rows)))
PY
for ending in empty escaped; do
  if ! grep -qx "File PRESENT.RPK not found." "$WORK/$ending.out"; then
    echo "FAIL: ended ($ending), the window without a presentation printed: $(cat "$WORK/$ending.out")"
    failed=1
  fi
done
# Its page: lines of text, each centred, the first (the heading) in white
# and the rest in light grey, on black.
python3 - "$WORK/empty.ppm" <<'PY' || failed=1
import sys
data = open(sys.argv[1], "rb").read()
header = data.split(b"\n", 3)
w, h = map(int, header[1].split())
pixels = header[3]
def lit(x, y):
    i = 3 * (y * w + x)
    return max(pixels[i:i + 3])
bands, band = [], None
for y in range(h):
    xs = [x for x in range(w) if lit(x, y) > 40]
    if xs and band is None:
        band = [y, y, min(xs), max(xs), 0]
    if xs:
        band[1], band[2], band[3] = y, min(band[2], min(xs)), max(band[3], max(xs))
        band[4] = max([band[4]] + [lit(x, y) for x in xs])
    elif band is not None:
        bands.append(band)
        band = None
if len(bands) < 5:
    sys.exit("FAIL: the window without a presentation shows %d lines of text" % len(bands))
for top, bottom, left, right, brightest in bands:
    if abs((left + right + 1) - w) > 16:
        sys.exit("FAIL: the line at rows %d..%d is not centred (%d..%d)" % (top, bottom, left, right))
if bands[0][4] < 250 or any(b[4] > 180 for b in bands[1:]):
    sys.exit("FAIL: the heading is not white or the other lines not light grey: %s" %
             [b[4] for b in bands])
print("ok: %d centred lines under a white heading" % len(bands))
PY
((failed == 0)) && echo "the title, F12's picture, the notice in full screen and the window without a presentation are right"
exit $failed
