#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows build, tried under wine: cross-builds it (scripts/build-windows.sh),
# runs the GoogleTest suites under wine64 (ctest's windows preset), then
# checks what a Windows user downloads (tests/windows/package.sh: the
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
# The suites' own wine prefix, made before ctest starts them side by side;
# the sample, compiled by the Linux rpk, for the suites that walk it.
export WINEPREFIX=$PWD/build/windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
suites() {
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || return 1
  build/debug/tools/rpk build content/demo -o build/windows/demo >/dev/null || return 1
  # A case that hangs under wine fails after five minutes instead of holding
  # the run.
  ctest --preset windows -j "${RPK_JOBS:-$(nproc)}" --timeout 300 --output-on-failure \
    >build/windows/ctest.log 2>&1
  local status=$?
  grep -E "tests passed|tests failed" build/windows/ctest.log
  ((status == 0)) || grep -E "\(Failed\)|\*\*\*(Failed|Timeout|Exception)" build/windows/ctest.log
  return $status
}
run "the GoogleTest suites under wine" suites
run "the Windows package" tests/windows/package.sh build/windows/dist build/debug/app/rpkview \
  build/debug/tools/rpk
run "the Windows window" tests/windows/window_first_card.sh build/windows/app/rpkview.exe \
  build/debug/app/rpkview build/debug/tests/platform/window_check build/debug/demo
echo "windows: $passed passed, $failed failed"
((failed == 0))
