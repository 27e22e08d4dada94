#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows viewer under wine in a real window on an X server of its own:
# the first card of the sample, in full screen at 1920 x 1080, must show the
# page the Linux viewer draws for it, pixel for pixel (read back from the X
# server by window_check).
# Usage: window_first_card.sh RPKVIEW_EXE LINUX_RPKVIEW WINDOW_CHECK DEMO_DIR
# Exit 77 (skipped) when Xvfb, xdotool or wine64 is not installed.
set -uo pipefail
export VIEWER_EXE=$1 CHECK=$3 DEMO=$4
linux_viewer=$2
source "$(dirname "$0")/../support/window_test.sh"
source "$(dirname "$0")/wine_prefix.sh"

"$linux_viewer" --headless --dir="$DEMO" --start=Tour/CardHeadland --keys="wait:300 snap:card x" \
  --snap-dir="$WORK" >/dev/null 2>&1
[[ -f $WORK/card.png ]] || { echo "FAIL: the Linux viewer left no picture of the card"; exit 1; }

cat >"$WORK/drive.sh" <<'DRIVE'
#!/usr/bin/env bash
"$WINE64" "$VIEWER_EXE" --fullscreen --dir="$DEMO" --start=Tour/CardHeadland /ns \
  >"$WORK/out" 2>"$WORK/err" &
viewer=$!
window=
for _ in $(seq 600); do
  window=$(xdotool search --name '^rpkview' 2>/dev/null | head -1)
  [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || { echo "FAIL: no window came up"; cat "$WORK/err"; kill $viewer; exit 1; }
sleep 2
status=0
if "$CHECK" check "$WORK/card.png" "$window" 1440 1080 crisp >"$WORK/check"; then
  echo "ok: the first card in full screen: $(tr '\n' ' ' <"$WORK/check")"
else
  echo "FAIL: the first card in full screen: $(tr '\n' ' ' <"$WORK/check")"
  status=1
fi
kill $viewer 2>/dev/null
wait $viewer 2>/dev/null
exit $status
DRIVE
chmod +x "$WORK/drive.sh"
xvfb-run -a -s "-screen 0 1920x1080x24" "$WORK/drive.sh"
