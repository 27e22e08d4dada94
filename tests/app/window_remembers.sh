#!/usr/bin/env bash
# What a reader's window remembers, under Xvfb: with LANG=ru_RU.UTF-8 and
# nothing remembered the sample starts in Russian; Alt-L goes on to
# Ukrainian, and the next start, in the same locale, is in Ukrainian again;
# --fresh starts in English, and so does a headless run, which neither reads
# nor writes any of it (both are seen one Alt-L later, in Spanish). The
# language on view is read from --view-state's file. A card read is offered
# at the next start (Enter: go on from it; Esc: from the title).
# Exit 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail
rpkview=$1
demo=$2
source "$(dirname "$0")/../support/window_test.sh"
book=$WORK/book
mkdir -p "$book"
cp "$demo"/*.rpk "$book"/
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_STATE_HOME=$WORK/state
unset LC_ALL LC_MESSAGES LANG

cat >"$WORK/run.sh" <<RUN
#!/usr/bin/env bash
# A window's run with the options given; keys typed after it waits; then
# SIGTERM, the orderly end. The language it was in goes to the file named.
run() {
  local out=\$1 keys=\$2; shift 2
  env LANG=ru_RU.UTF-8 "$rpkview" --scale=1 --view-state="$WORK/\$out" "\$@" "$book" >/dev/null 2>&1 &
  local viewer=\$!
  local window=\$(xdotool search --sync --name rpkview | head -1)
  xdotool windowfocus --sync "\$window" 2>/dev/null || true
  sleep 1.5
  [[ -n \$keys ]] && xdotool key --delay 300 \$keys
  sleep 0.5
  kill -TERM \$viewer; wait \$viewer 2>/dev/null
}
run first "Return alt+l"
run second ""
run fresh "Return alt+l" --fresh
run card "Return Return"
run resume "Return"
run decline "Escape"
exit 0
RUN
chmod +x "$WORK/run.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$WORK/run.sh"
LANG=ru_RU.UTF-8 "$rpkview" --headless --dir="$book" --keys="wait:400 Enter wait:300 Alt-L" --view-state="$WORK/headless" \
  >/dev/null 2>&1

failed=0
expect() {  # file, language
  local got
  got=$(grep '^language=' "$WORK/$1" 2>/dev/null)
  if [[ $got != "language=$2" ]]; then
    echo "FAIL: the $1 run was in '${got#language=}', expected $2"
    failed=1
  fi
}
expect first uk
expect second uk
expect fresh es      # English, then Alt-L
expect headless es
# The walk's first card, read in the card run, is offered at the next start:
# Enter goes on from it, Esc starts from the title.
card() {  # file, card
  local got
  got=$(grep '^card=' "$WORK/$1" 2>/dev/null)
  if [[ $got != "card=$2" ]]; then
    echo "FAIL: the $1 run showed card '${got#card=}', expected '$2'"
    failed=1
  fi
}
card card CardHeadland
card resume CardHeadland
card decline ""
kept=$(ls "$XDG_STATE_HOME/rpkview" 2>/dev/null | wc -l)
if ((kept != 1)); then
  echo "FAIL: $kept files remembered in $XDG_STATE_HOME/rpkview, expected 1"
  failed=1
fi
((failed == 0)) && echo "the locale's language, the remembered one, --fresh and headless are right"
exit $failed
