#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The desktop entry and the MIME type, installed in a private XDG data folder
# as a package installs them in /usr/share, let `gio open` and `xdg-open`
# open a presentation's library and its folder under Xvfb: each starts
# rpkview (from PATH, as the entry names it) with the file manager's path,
# and the window's title names the presentation's folder.
# Exit 77 (skipped) when Xvfb, xdotool, gio, xdg-open or the MIME and
# desktop database tools are missing.
# Usage: desktop_open.sh RPKVIEW DEMO_DIR DESKTOP_ENTRY MIME_XML
set -uo pipefail
rpkview=$1
demo=$2
entry=$3
mime=$4
source "$(dirname "$0")/../support/window_test.sh"
for tool in gio xdg-open update-mime-database update-desktop-database; do
  command -v "$tool" >/dev/null || { echo "$tool missing: skipped"; exit 77; }
done
book="$WORK/Harbour book"
share=$WORK/share
mkdir -p "$book" "$share/applications" "$share/mime/packages" "$WORK/bin"
cp "$demo"/*.rpk "$book"/
cp "$entry" "$share/applications/"
cp "$mime" "$share/mime/packages/"
update-mime-database "$share/mime" || exit 1
update-desktop-database "$share/applications" || exit 1
# The rpkview on PATH notes what it was started with, and its process.
cat >"$WORK/bin/rpkview" <<BIN
#!/bin/sh
printf '%s|' "\$@" >>"$WORK/arguments"; echo >>"$WORK/arguments"
echo \$\$ >"$WORK/pid"
exec "$rpkview" "\$@"
BIN
chmod +x "$WORK/bin/rpkview"
export PATH="$WORK/bin:$PATH" XDG_DATA_HOME=$share XDG_DATA_DIRS=/usr/share
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_STATE_HOME=$WORK/state
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION

cat >"$WORK/run.sh" <<RUN
#!/usr/bin/env bash
for opener in "gio open" xdg-open; do
  for target in "$book/pictures.rpk" "$book"; do
    rm -f "$WORK/pid"
    \$opener "\$target" >>"$WORK/openers" 2>&1 &
    title=
    for _ in \$(seq 100); do
      title=\$(xdotool search --name "Harbour book" getwindowname 2>/dev/null | head -1)
      [[ -n \$title ]] && break
      sleep 0.1
    done
    echo "\$opener: \$title" >>"$WORK/titles"
    for _ in \$(seq 50); do [[ -s "$WORK/pid" ]] && break; sleep 0.1; done
    [[ -s "$WORK/pid" ]] && kill "\$(cat "$WORK/pid")"
    while [[ -s "$WORK/pid" ]] && kill -0 "\$(cat "$WORK/pid")" 2>/dev/null; do sleep 0.1; done
  done
done
exit 0
RUN
chmod +x "$WORK/run.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$WORK/run.sh"

failed=0
[[ "$(gio info -a standard::content-type "$book/present.rpk" 2>/dev/null)" == *application/x-rpkview-library* ]] || {
  echo "FAIL: a .rpk file is not of the library's MIME type"
  failed=1
}
# The title names the folder at once, and the title screen soon.
expect_lines "$WORK/titles" "gio open: Harbour book — *rpkview" \
  "gio open: Harbour book — *rpkview" "xdg-open: Harbour book — *rpkview" \
  "xdg-open: Harbour book — *rpkview"
# The entry's Exec: the installed sample, then the path opened, which counts.
expect_lines "$WORK/arguments" "*/rpkview/demo|$book/pictures.rpk|" "*/rpkview/demo|$book|" \
  "*/rpkview/demo|$book/pictures.rpk|" "*/rpkview/demo|$book|"
((failed == 0)) || cat "$WORK/openers"
((failed == 0)) && echo "gio open and xdg-open open a presentation's library and its folder with the desktop entry"
exit $failed
