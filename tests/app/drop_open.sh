#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A presentation dropped on the viewer (the key script's drop:PATH, the same
# way in as the window's drop event), while the sample's help window is open:
# the sample's run ends in order, leaving no swap file, and the viewer starts again on the dropped folder with the
# same options (but for the key script), so its first picture is the other
# presentation's title, exactly as a run of its own shows it. A path that
# names no presentation changes nothing.
# Usage: drop_open.sh RPKVIEW RPK DEMO_DIR
set -uo pipefail
rpkview=$(realpath "$1")
rpk=$(realpath "$2")
demo=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
"$rpk" new other >/dev/null 2>&1 && "$rpk" build other -o other-lib >/dev/null 2>build-err ||
  { echo "FAIL: rpk new or rpk build failed: $(cat build-err)"; exit 1; }
cp -r "$demo" sample
failed=0
"$rpkview" --headless --dir=sample --snap-dir=own >/dev/null 2>&1
"$rpkview" --headless --dir=other-lib --snap-dir=other >/dev/null 2>&1
"$rpkview" --headless --dir=sample --snap-dir=dropped \
  --keys="wait:400 Enter wait:300 F1 wait:300 drop:$work/other-lib/pictures.rpk" >out 2>err
status=$?
"$rpkview" --headless --dir=sample --snap-dir=ignored \
  --keys="wait:400 drop:$work/nothing-here Enter" >/dev/null 2>&1
if ((status != 0)); then echo "FAIL: the dropping run ended with $status: $(cat err)"; failed=1; fi
if cmp -s own/0001.png other/0001.png; then echo "FAIL: the two titles look alike"; failed=1; fi
# The new run numbers its pictures afresh: its first is the other's title.
if ! cmp -s dropped/0001.png other/0001.png || [[ ! -e dropped/0003.png ]]; then
  echo "FAIL: after the drop the first picture is not the other presentation's title"
  failed=1
fi
if [[ -e sample/~vemp~.swp || -s err ]]; then echo "FAIL: a swap file or messages were left: $(cat err)"; failed=1; fi
if ! cmp -s ignored/0001.png own/0001.png || [[ ! -e ignored/0002.png ]]; then
  echo "FAIL: a drop of something that is no presentation did not leave the run alone"
  failed=1
fi
((failed == 0)) && echo "the dropped presentation took over after the orderly end"
exit $failed
