#!/usr/bin/env bash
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

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$viewer" --dir="$demo" "$@"
fi

out=build/release/demo-run
rm -rf "$out"
mkdir -p "$out"
echo "No display found: running the presentation headless; screens and sound go to $out/"

# The title with its tune, the main menu, its first entry paged through with
# the translation and the illustration, home again, the next entries, the
# About window, a language change, the help, and the exit confirmation.
keys=$(
  cat <<'EOF'
wait:1500 Enter          # the title, once its tune has played
wait:300 Enter           # the main menu's first entry
wait:600 F4 wait:400 F4  # translation on and off
F5 wait:400 Enter        # the illustration, and back
PgDn wait:600 PgDn wait:600 PgUp
Home                     # back to the main menu
Down Enter wait:600 PgDn wait:600 Home
Down Down Enter wait:600 Home
Alt-A wait:400 Esc       # About
Alt-L wait:400           # the next language
Enter wait:600 F1 wait:400 Esc Home
Alt-X wait:300 Enter     # leave, confirmed
EOF
)
status=0
"$viewer" --headless --dir="$demo" --keys="$keys" --snap-dir="$out" --wav="$out/sound.wav" \
  "$@" || status=$?
shots=$(find "$out" -name '*.png' | wc -l)
echo "Wrote $shots screen pictures and sound.wav to $out/ (viewer exit status $status)"
exit "$status"
