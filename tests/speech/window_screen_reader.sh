#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Finding speech from the desktop, in a real window on an X server of its
# own: with GNOME's screen reader on (its setting kept in a key file of the
# test's own, through GSettings' keyfile backend) the viewer starts with
# speech on and says once how to switch it off; with it off, speech stays
# off. With the voices missing, F11 puts the reason in the window's title
# and says it once on stderr. Exit 77 (skipped) when Xvfb, xdotool or the
# GNOME schema is not installed.
set -uo pipefail
viewer=$1
demo=$2
source "$(dirname "$0")/../support/window_test.sh"
work=$WORK
if ! gsettings list-keys org.gnome.desktop.a11y.applications 2>/dev/null |
  grep -qx screen-reader-enabled; then
  echo "no org.gnome.desktop.a11y.applications schema: skipped"
  exit 77
fi

# One run in the window: $1 the screen reader's setting, $2 "voiceless" to
# hide the voices and press F11; the log, the window's title after F11 and
# stderr are left in $work/$1.$2.*.
run() {
  local name=$work/$1.$2
  mkdir -p "$name.config/glib-2.0/settings"
  printf '[org/gnome/desktop/a11y/applications]\nscreen-reader-enabled=%s\n' "$1" \
    >"$name.config/glib-2.0/settings/keyfile"
  mkdir -p "$work/empty/espeak-ng-data"
  cat >"$name.sh" <<RUN
#!/usr/bin/env bash
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$name.raw"
export GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME="$name.config"
[[ "$2" == voiceless ]] && export ESPEAK_DATA_PATH="$work/empty"
"$viewer" --dir="$demo" --scale=1 /ns --speech-log="$name.log" 2>"$name.err" &
pid=\$!
window=\$(xdotool search --sync --class rpkview | head -1)
xdotool windowfocus --sync "\$window" 2>/dev/null || true
sleep 1.5
if [[ "$2" == voiceless ]]; then
  xdotool key F11
  sleep 0.5
  xdotool getwindowname "\$window" >"$name.title"
fi
kill \$pid
wait \$pid
RUN
  chmod +x "$name.sh"
  xvfb-run -a -s "-screen 0 1024x768x24" "$name.sh"
}

status=0
fail() { echo "$*"; status=1; }

run true voiced
first=$(head -1 "$work/true.voiced.log" | cut -f2-)
[[ "$first" == $'en\tPress F11 to switch speech off. The Lighthouse: '*'Press any key to begin.' ]] ||
  fail "with the screen reader on, the first saying was: $first"
[[ $(grep -c "Press F11" "$work/true.voiced.log") -eq 1 ]] || fail "the hint was said more than once"

run false voiced
[[ -s "$work/false.voiced.log" ]] && fail "with the screen reader off, speech said: $(cat "$work/false.voiced.log")"

run false voiceless
grep -q "^rpkview: speech is unavailable: espeak-ng cannot load its voices" "$work/false.voiceless.title" ||
  fail "the window's title after F11 was: $(cat "$work/false.voiceless.title")"
[[ $(grep -c "speech is unavailable" "$work/false.voiceless.err") -eq 1 ]] ||
  fail "stderr was: $(cat "$work/false.voiceless.err")"
exit $status
