#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs every test: the debug build, the same suites
# under address and undefined-behaviour sanitizers, the standing source
# checks, a short smoke run of each fuzz target, and the Debian package built
# from a clean clone and checked, and the Windows build tried under wine
# (scripts/test-windows.sh; --no-windows leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."
windows=1
for arg in "$@"; do
  case $arg in
    --no-windows) windows=0 ;;
    *) echo "usage: scripts/test.sh [--no-windows]" >&2; exit 2 ;;
  esac
done
scripts/install-deps.sh --test

jobs=$(nproc)
passed=0
failed=0

# Runs one CTest preset and adds its counts to the totals of the closing line.
run_suite() {
  local log
  log=$(mktemp)
  local status=0
  ctest --preset "$1" -j "$jobs" 2>&1 | tee "$log" || status=$?
  local total failures
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  failures=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
  rm -f "$log"
  passed=$((passed + ${total:-0} - ${failures:-0}))
  failed=$((failed + ${failures:-0}))
  if ((status != 0)); then
    echo "tests: $passed passed, $failed failed"
    exit "$status"
  fi
}

echo "== source checks"
scripts/check-sources.sh

echo "== debug build and tests"
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
run_suite debug

echo "== sanitizer build and tests"
cmake --preset asan-ubsan >/dev/null
cmake --build --preset asan-ubsan -j "$jobs"
run_suite asan-ubsan

echo "== web build and browser test"
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
if /usr/bin/python3 tests/web/web_e2e.py build/debug/app/rpkview build/debug/tools/rpk \
  build/web/site content/demo &&
  /usr/bin/python3 tests/web/web_a11y.py build/debug/tools/rpk build/web/site content/demo \
    build/npm/node_modules/axe-core/axe.min.js; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "tests: $passed passed, $failed failed"
  exit 1
fi

echo "== fuzz smoke runs"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
scripts/fuzz.sh smoke

echo "== Debian package"
scripts/package.sh

if ((windows)); then
  echo "== Windows build under wine"
  log=$(mktemp)
  status=0
  scripts/test-windows.sh 2>&1 | tee "$log" || status=$?
  windows_passed=$(sed -n 's/^windows: \([0-9]*\) passed.*/\1/p' "$log" | tail -n 1)
  windows_failed=$(sed -n 's/^windows: [0-9]* passed, \([0-9]*\) failed.*/\1/p' "$log" | tail -n 1)
  rm -f "$log"
  passed=$((passed + ${windows_passed:-0}))
  failed=$((failed + ${windows_failed:-1}))
  if ((status != 0)); then
    echo "tests: $passed passed, $failed failed"
    exit "$status"
  fi
fi

echo "tests: $passed passed, $failed failed"
