# SPDX-License-Identifier: MIT
# Sourced by the whole-run benchmarks: medians and paired figures, and an X
# server (Xvfb) on a display number it picks for itself and hands back
# (-displayfd), so that no other server of the machine is measured by
# mistake.
# own_display WIDTHxHEIGHT: starts the server and exports DISPLAY. When the
# script ends the servers it started stop and its $WORK folder goes.
OWN_DISPLAY_PIDS=()
at_exit() {
  for pid in "${OWN_DISPLAY_PIDS[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  [[ -n ${WORK:-} ]] && rm -rf "$WORK"
}
trap at_exit EXIT

own_display() {
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  OWN_DISPLAY_PIDS+=($!)
  local number
  read -r number <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$number"
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "nan" }'; }

# "LABEL: median A, yardstick B, ratio A/B" from two files of samples.
paired() {  # label, unit, file of ours, file of the other side's, scale, the other's name
  local a b
  a=$(median <"$3")
  b=$(median <"$4")
  awk -v l="$1" -v u="$2" -v a="$a" -v b="$b" -v s="${5:-1}" -v o="${6:-yardstick}" \
    -v n="$(wc -l <"$3")" \
    'BEGIN { printf "  %s: median %.2f %s, %s %.2f %s, ratio %.2f (%d samples each, the sides alternated)\n",
             l, a / s, u, o, b / s, u, a / b, n }'
}
