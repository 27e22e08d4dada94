#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a reader's window remembers, under Xvfb: with LANG=ru_RU.UTF-8 and
# nothing remembered the sample starts in Russian; Alt-L goes on to
# Ukrainian, and the next start, in the same locale, is in Ukrainian again;
# Alt-S's sound switch is kept as well; a card read is offered at the next
# start by its title (Enter: go on from it, the card as it was left, its
# translation shown, PgDn on through its sequence and past its end to the
# main menu; Esc: from the title). --fresh starts in English, and
# so does a headless run, which neither reads nor writes any of it (both are
# seen one Alt-L later, in Spanish, in --view-state's file).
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
# A window's run with the options given; keys typed after it waits; its
# title then, and what it remembered after SIGTERM, the orderly end.
run() {
  local out=\$1 keys=\$2; shift 2
  env LANG=ru_RU.UTF-8 "$rpkview" --scale=1 "\$@" "$book" >/dev/null 2>&1 &
  local viewer=\$!
  local window=\$(xdotool search --sync --name rpkview | head -1)
  xdotool windowfocus --sync "\$window" 2>/dev/null || true
  sleep 1.5
  [[ -n \$keys ]] && xdotool key --delay 300 \$keys
  sleep 1
  xdotool getwindowname "\$window" >"$WORK/\$out.title"
  kill -TERM \$viewer; wait \$viewer 2>/dev/null
  cat "$XDG_STATE_HOME"/rpkview/*.state >"$WORK/\$out.state" 2>/dev/null
}
run first "Return alt+l"
run second ""
run fresh "Return alt+l" --fresh --view-state="$WORK/fresh.view"
run card "Return Return Next Next F4"
run resume "Return"
run onward "Return Next"
run beyond "Return Next Next"
run decline "Escape"
run mute "Escape Return alt+s"
run muted "Escape"
exit 0
RUN
chmod +x "$WORK/run.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$WORK/run.sh"
LANG=ru_RU.UTF-8 "$rpkview" --headless --dir="$book" --keys="wait:400 Enter wait:300 Alt-L" \
  --view-state="$WORK/headless.view" >/dev/null 2>&1

failed=0
expect() {  # file, line
  if ! grep -qx "$2" "$WORK/$1" 2>/dev/null; then
    echo "FAIL: $1 holds $(tr '\n' ' ' <"$WORK/$1" 2>/dev/null), expected $2"
    failed=1
  fi
}
expect first.state language=uk
expect second.state language=uk
expect fresh.view language=es
expect headless.view language=es
expect card.state card=CardKeeper
expect card.state sequence=Tour
expect card.state "title=The keeper lives in the small house at the foot of the tower."
expect card.state translation=1
# Going on: the card as it was left, its translation shown again ...
expect resume.title "book — card — rpkview"
expect resume.state card=CardKeeper
expect resume.state translation=1
# ... PgDn to the next card of its sequence ...
expect onward.state card=CardStorm
# ... and past the sequence's last card, the main menu, as when the menu had
# led there.
expect beyond.title "book — menu — rpkview"
expect decline.title "book — title — rpkview"
expect mute.state sound=0   # Alt-S switched it off
expect muted.state sound=0  # and it started off
expect decline.state sound=1
kept=$(ls "$XDG_STATE_HOME/rpkview" 2>/dev/null | wc -l)
if ((kept != 1)); then
  echo "FAIL: $kept files remembered in $XDG_STATE_HOME/rpkview, expected 1"
  failed=1
fi
((failed == 0)) && echo "the locale's language, the remembered one and card, --fresh and headless are right"
exit $failed
