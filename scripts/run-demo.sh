#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything, compiles the sample presentation and shows it in a
# window. On a machine without a display the same presentation runs headless
# with a short key script that walks through it, and the pictures of its
# screens and its sound are written to a folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

viewer=build/release/app/rpkview
demo=build/release/demo
for library in present.rpk pictures.rpk binary.rpk; do
  if [[ ! -f "$demo/$library" ]]; then
    echo "run-demo: the build made no $demo/$library" >&2
    exit 1
  fi
done
echo "Built: the viewer $viewer, the tool build/release/tools/rpk, the sample in $demo/"

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$viewer" --dir="$demo" "$@"
fi

out=build/release/demo-run
rm -rf "$out"
mkdir -p "$out"
echo "No display found: running the presentation headless; screens and sound go to $out/"

# The title with its tune, the main menu, the walk through the cards (the
# card's help, the tune switched off and on, the translation, the
# illustration, the lens animation stopped and started again), the slide
# show, the night animation with the boat, the About window, the system menu,
# a language change with the menu's help, and the confirmed exit.
# A snap word takes a picture as the key after it arrives, for the screens
# that do not wait for a key (a key stops an animation, so the picture shows
# where it was then).
keys=$(
  cat <<'EOF'
wait:100 snap x            # the first title picture (the key is thrown away)
wait:13000 Enter           # the second one, once the title tune has played
wait:400 Enter             # the main menu: the walk through the lighthouse
wait:800 F1 wait:600 Esc   # the first card and its help
F2 wait:800 F2             # its tune off for a while, and on again
wait:800 F4 wait:600 F4    # its translation, on and off
wait:400 F5 wait:600 Enter # its illustration, and back
wait:600 PgDn              # the lantern with its flashing lens
wait:1500 snap F3          # stop the lens
wait:600 F3                # and let it turn again
wait:1500 snap PgDn        # the keeper
wait:800 PgDn wait:800 PgDn wait:800 PgDn  # the storm, the morning, the menu again
wait:400 Enter             # the slide show
wait:600 Enter wait:600 Enter wait:600 Enter wait:600 Enter
wait:400 Enter             # the light at night
wait:400 Enter             # watch the beacon
wait:5000 snap Esc         # stop it as the boat crosses; the menu does not take Esc
wait:600 Alt-A wait:800 Esc       # About
wait:400 Alt-F1 wait:800 Esc      # the system menu
wait:400 Alt-L wait:800 F1 wait:800 Esc  # Spanish, and the menu's help
wait:400 Alt-X wait:600 y         # leave, confirmed
EOF
)
status=0
"$viewer" --headless --dir="$demo" --keys="$keys" --snap-dir="$out" --snap-as-seen --wav="$out/sound.wav" \
  "$@" || status=$?
shots=$(find "$out" -name '*.png' | wc -l)
echo "Wrote $shots screen pictures and sound.wav to $out/ (viewer exit status $status)"
exit "$status"
