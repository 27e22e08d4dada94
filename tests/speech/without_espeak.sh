#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The viewer without libespeak-ng: in a mount namespace of its own the
# library is hidden behind the null device, and a headless run with speech
# switched on by F11 must start, run to its end and say once on stderr that
# speech is unavailable. Exit 77 (skipped) when no mount namespace can be
# made (not root) or the library is not where it is looked for.
set -uo pipefail
viewer=$1
demo=$2
library=$(ldconfig -p 2>/dev/null | awk '/libespeak-ng\.so\.1 / { print $NF; exit }')
if [[ -z "$library" ]] || ! unshare -m true 2>/dev/null; then
  echo "no mount namespace or no libespeak-ng.so.1: skipped"
  exit 77
fi
library=$(readlink -f "$library")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unshare -m sh -c "mount --bind /dev/null '$library' &&
  exec '$viewer' --headless --dir='$demo' --speech-log='$work/log' \
    --keys='wait:100 x wait:13000 Enter wait:300 F11 wait:300 Down wait:300 Alt-X wait:100 y'" \
  >"$work/out" 2>"$work/err"
status=$?
if ((status != 0)); then
  echo "the viewer ended with $status"; cat "$work/err"; exit 1
fi
if [[ $(wc -l <"$work/err") -ne 1 ]] || ! grep -q "speech is unavailable: espeak-ng is not installed" "$work/err"; then
  echo "stderr was:"; cat "$work/err"; exit 1
fi
# What was asked is still recorded.
grep -q $'\ten\tspeech on' "$work/log" || { echo "no request recorded"; exit 1; }
