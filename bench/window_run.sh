#!/usr/bin/env bash
# Whole-run measurements of the window on an X server of its own (Xvfb):
# the processor time rpk_keyecho takes while it waits for a key with nothing
# moving and while a tune plays, and the time from a key event to the new
# page on screen. Usage: bench/window_run.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
export KEYECHO=$build/platform/rpk_keyecho
export SECONDS_MEASURED=10
export WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

cat >"$WORK/run.sh" <<'RUN'
#!/usr/bin/env bash
set -u
# Processor time of every thread of a process, in nanoseconds.
cpu_ns() { cat /proc/$1/task/*/schedstat | awk '{ s += $1 } END { printf "%d", s }'; }
measure() {  # label, then the program's options
  local label=$1; shift
  "$KEYECHO" --scale=1 "$@" >"$WORK/out" 2>/dev/null &
  local pid=$!
  sleep 2
  local before=$(cpu_ns $pid)
  sleep "$SECONDS_MEASURED"
  local after=$(cpu_ns $pid)
  kill $pid; wait $pid 2>/dev/null
  awk -v a="$after" -v b="$before" -v s="$SECONDS_MEASURED" -v l="$label" \
    'BEGIN { printf "%s: %.3f%% of a core\n", l, 100 * (a - b) / 1e9 / s }'
}
measure "waiting for a key, nothing moving"
measure "waiting for a key, a tune playing" --tune

"$KEYECHO" --scale=1 --flip --count=40 >"$WORK/flip" 2>/dev/null &
pid=$!
sleep 1
window=$(xdotool search --sync --name rpkview | head -1)
xdotool windowfocus --sync "$window" 2>/dev/null || true
for _ in $(seq 40); do xdotool key a; sleep 0.1; done
wait $pid
sed -n 's/.*on_screen_after_us=//p' "$WORK/flip" | sort -n | awk '
  { v[NR] = $1 }
  END { printf "key event to new page on screen: p50 %d us, p99 %d us, max %d us (%d keys)\n",
        v[int(NR * 0.5)], v[int(NR * 0.99)], v[NR], NR }'
RUN
chmod +x "$WORK/run.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" "$WORK/run.sh"
