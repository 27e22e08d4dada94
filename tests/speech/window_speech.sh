#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Speech in the window: the sample opened on an X server of its own with
# SDL's disk audio driver as the sound device and the sound switched off
# (/ns), so that whatever the device plays is speech. F11 switches speech on
# (announced, and the title on view read after it) and off again; the
# device must have played the announcement.
# Exit 77 (skipped) when Xvfb or xdotool is not installed.
set -uo pipefail
viewer=$1
demo=$2
source "$(dirname "$0")/../support/window_test.sh"
work=$WORK

cat >"$work/run.sh" <<RUN
#!/usr/bin/env bash
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"
"$viewer" --dir="$demo" --scale=1 /ns --speech-log="$work/log" 2>"$work/err" &
pid=\$!
window=\$(xdotool search --sync --name rpkview | head -1)
xdotool windowfocus --sync "\$window" 2>/dev/null || true
sleep 1.5
xdotool key F11
sleep 2.5
xdotool key F11
sleep 1.5
kill \$pid
wait \$pid
RUN
chmod +x "$work/run.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/run.sh"

status=0
said=$(cut -f2- "$work/log" 2>/dev/null | tr '\t' ' ')
if [[ "$said" != "en speech on. The Lighthouse: "*$'Press any key to begin.\nen speech off' ]]; then
  echo "the speech requests were: $said"
  status=1
fi
# The loudest sample the device played (16-bit little-endian mono).
loudest=$(od -An -v -td2 -w2 "$work/audio.raw" 2>/dev/null |
  awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }')
if ((loudest < 1000)); then
  echo "the sound device played no speech (loudest sample $loudest)"
  status=1
fi
[[ -s "$work/err" ]] && { echo "stderr:"; cat "$work/err"; }
exit $status
