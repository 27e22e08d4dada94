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

# Holds the lines of FILE against the patterns given, one for each line in
# order: each line that does not match is said, and failed is set to 1.
expect_lines() {
  local file=$1 i=0 pattern
  shift
  local -a lines=()
  mapfile -t lines <"$file"
  for pattern in "$@"; do
    # shellcheck disable=SC2053 # a pattern
    if [[ "${lines[$i]:-}" != $pattern ]]; then
      echo "FAIL: line $((i + 1)) of $(basename "$file") is \"${lines[$i]:-}\", expected \"$pattern\""
      failed=1
    fi
    i=$((i + 1))
  done
}
