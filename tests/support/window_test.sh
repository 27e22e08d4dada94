# SPDX-License-Identifier: MIT
# Sourced by the tests that run a real window on an X server of their own:
# skips the test (exit 77) when Xvfb or xdotool is not installed, keeps a
# sanitizer build's leak report (of the X and sound libraries) out of the
# run, and makes a work folder, $WORK, that is removed at exit.
if ! command -v xvfb-run >/dev/null || ! command -v xdotool >/dev/null; then
  echo "xvfb-run or xdotool missing: skipped"
  exit 77
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
WORK=$(mktemp -d)
export WORK
trap 'rm -rf "$WORK"' EXIT
