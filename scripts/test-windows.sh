#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows build, tried under wine: cross-builds it (scripts/build-windows.sh),
# then checks what a Windows user downloads (tests/windows/package.sh: the
# installer and the zip in a clean prefix without the Z: drive, the walk of
# the sample byte for byte as on Linux) and the viewer's window under Xvfb
# (tests/windows/window_first_card.sh). Needs the Linux debug build (the
# viewer and window_check) for its yardsticks.
# Prints one "windows: N passed, N failed" line; exits non-zero on a failure.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/build-windows.sh || { echo "windows: 0 passed, 1 failed"; exit 1; }
passed=0
failed=0
run() {  # name, command...
  local name=$1
  shift
  echo "-- $name"
  "$@"
  local status=$?
  if ((status == 0)); then
    passed=$((passed + 1))
  elif ((status == 77)); then
    echo "(skipped)"
  else
    failed=$((failed + 1))
  fi
}
run "the Windows package" tests/windows/package.sh build/windows/dist build/debug/app/rpkview \
  build/debug/tools/rpk
run "the Windows window" tests/windows/window_first_card.sh build/windows/app/rpkview.exe \
  build/debug/app/rpkview build/debug/tests/platform/window_check build/debug/demo
echo "windows: $passed passed, $failed failed"
((failed == 0))
