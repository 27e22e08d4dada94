#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A window's run points stderr at the null device, yet damage in a library
# is still told where the person who started it can see it: the sample
# presentation with its present.rpk cut short shows the title, says once on
# the stderr it started with that the directory is cut off, and ends with
# status 0 after a key. Exit 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail
rpkview=$1
demo=$2
source "$(dirname "$0")/../support/window_test.sh"
work=$WORK
cp "$demo"/present.rpk "$demo"/pictures.rpk "$demo"/binary.rpk "$work"/
size=$(stat -c %s "$work/present.rpk")
truncate -s $((size - 100)) "$work/present.rpk"

cat >"$work/run.sh" <<RUN
#!/usr/bin/env bash
"$rpkview" --scale=1 --dir="$work" >"$work/out" 2>"$work/err" &
viewer=\$!
window=\$(xdotool search --sync --name rpkview | head -1)
xdotool windowfocus --sync "\$window" 2>/dev/null || true
sleep 1
xdotool key Return
for _ in \$(seq 200); do kill -0 \$viewer 2>/dev/null || break; sleep 0.1; done
if kill -0 \$viewer 2>/dev/null; then kill -9 \$viewer; echo 99 >"$work/status"; exit 0; fi
wait \$viewer
echo \$? >"$work/status"
RUN
chmod +x "$work/run.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/run.sh"

status=$(cat "$work/status" 2>/dev/null || echo none)
expected="rpkview: present.rpk: no member can be looked up (\"Title.snd\" was the first): the directory runs to byte $size, the file ends at byte $((size - 100))"
failed=0
if [[ $status != 0 ]]; then echo "status $status, expected 0"; failed=1; fi
if [[ -s $work/out ]]; then echo "stdout not empty:"; cat "$work/out"; failed=1; fi
if [[ $(cat "$work/err") != "$expected" ]]; then
  echo "stderr:"; cat "$work/err"; echo "expected:"; echo "$expected"; failed=1
fi
exit $failed
