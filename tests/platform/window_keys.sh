#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Types keys with xdotool into rpk_keyecho's window on an X server of its own
# and checks the codes that arrive: first with a US layout, then Russian and
# Ukrainian ones (letters become code page 866 bytes; Alt-letters stay
# positional). Exit 77 (skipped) when Xvfb or xdotool is not installed.
set -uo pipefail
keyecho=$1
if ! command -v xvfb-run >/dev/null || ! command -v xdotool >/dev/null; then
  echo "xvfb-run or xdotool missing: skipped"
  exit 77
fi

# "xdotool key name" and the code the system must see, or "layout NAME".
cases=(
  "alt+l 0x226" "alt+F1 0x268" "F5 0x23F" "Next 0x251" "ctrl+s 0x13"
  "F1 0x23B" "F10 0x244" "Prior 0x249" "Home 0x247" "Up 0x248" "Down 0x250"
  "Left 0x24B" "Right 0x24D" "Return 0xD" "Escape 0x1B" "alt+x 0x22D"
  "alt+a 0x21E" "alt+q 0x210" "alt+s 0x21F" "ctrl+q 0x11" "ctrl+x 0x18"
  "ctrl+a 0x1" "ctrl+l 0xC" "a 0x61" "shift+a 0x41" "KP_Enter 0xD"
  "layout ru"
  "Cyrillic_zhe 0xA6" "Cyrillic_YA 0x9F" "Cyrillic_er 0xE0" "Cyrillic_io 0xF1"
  "alt+Cyrillic_de 0x226" "ctrl+Cyrillic_yeru 0x13"
  "layout ua"
  "Ukrainian_yi 0xF5" "Ukrainian_i 0x69" "Ukrainian_IE 0xF2" "alt+Cyrillic_de 0x226"
)

expected=()
for entry in "${cases[@]}"; do
  [[ $entry == layout* ]] || expected+=("$entry")
done

# A sanitizer build would report what the X and OpenGL libraries keep to
# the end of the process; leaks of the platform's own code are the unit
# tests' business.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config  # nothing remembered from other runs

{
  echo '#!/usr/bin/env bash'
  echo "\"$keyecho\" --scale=1 --count=${#expected[@]} >\"$work/out\" 2>\"$work/err\" &"
  echo 'echo=$!'
  echo "for _ in \$(seq 100); do grep -q ready \"$work/out\" 2>/dev/null && break; sleep 0.1; done"
  echo 'window=$(xdotool search --sync --name rpkview | head -1)'
  echo 'xdotool windowfocus --sync "$window" 2>/dev/null || true'
  echo 'sleep 0.3'
  for entry in "${cases[@]}"; do
    if [[ $entry == layout* ]]; then
      echo "setxkbmap ${entry#layout }; sleep 0.3"
    else
      echo "xdotool key --delay 40 ${entry%% *}; sleep 0.05"
    fi
  done
  echo 'for _ in $(seq 50); do kill -0 $echo 2>/dev/null || break; sleep 0.1; done'
  echo 'kill $echo 2>/dev/null; wait $echo 2>/dev/null; exit 0'
} >"$work/drive.sh"
chmod +x "$work/drive.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/drive.sh"

status=0
mapfile -t got < <(grep -v '^ready$' "$work/out")
for i in "${!expected[@]}"; do
  key=${expected[$i]%% *}
  want=${expected[$i]##* }
  have=${got[$i]:-nothing}
  if [[ "$have" != "$want" ]]; then
    echo "FAIL: $key gave $have, expected $want"
    status=1
  fi
done
if [[ -s "$work/err" ]]; then
  echo "FAIL: the window printed on stderr:"
  cat "$work/err"
  status=1
fi
if ((status == 0)); then echo "all ${#expected[@]} keys gave their codes"; fi
exit $status
