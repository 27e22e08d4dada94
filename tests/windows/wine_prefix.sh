# SPDX-License-Identifier: MIT
# Sourced by the tests that run Windows programs: finds wine64 (skipping the
# test, exit 77, without it) and gives the run a wine prefix of its own in
# $WORK, made once and quietly (its Z: drive reaches the Linux paths the
# tests name).
WINE64=$(command -v wine64 || echo /usr/lib/wine/wine64)
if [[ ! -x $WINE64 ]]; then
  echo "wine64 missing: skipped"
  exit 77
fi
export WINE64
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=$WORK/wine
WINESERVER=$(dirname "$WINE64")/wineserver
[[ -x $WINESERVER ]] || WINESERVER=wineserver
export WINESERVER
# The prefix's processes end with the test, before its folder goes.
trap '"$WINESERVER" -k 2>/dev/null; rm -rf "$WORK"' EXIT
"$WINE64" wineboot -i >/dev/null 2>&1
# The prefix's own processes end before the test starts the program, so that
# none made without the test's display serves it.
"$WINESERVER" -w 2>/dev/null || true
