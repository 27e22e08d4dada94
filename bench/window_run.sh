#!/usr/bin/env bash
# Whole-run measurements of the window on an X server of its own (Xvfb), for
# this build and, when given, a baseline build, side by side with a trivial
# X client (bench/x_repaint.cpp) that repaints the same 640 x 480 area:
# - the processor time rpk_keyecho takes while it waits for a key with
#   nothing moving and while a tune plays, and the viewer's at the sample's
#   main menu;
# - the time from a key event to the new page on screen (rpk_keyecho --flip);
# - the time from the viewer's start to its first picture on screen (the
#   sample's title; bench/first_picture.cpp reads the window back);
# - the viewer's peak memory on a short walk through the sample in the window;
# - key to screen once more in full screen on a 1920 x 1080 screen;
# - for comparison, this build through SDL's software and OpenGL renderers.
# Usage: bench/window_run.sh BUILD_DIR [BASELINE_BUILD_DIR]
# The yardsticks come from BUILD_DIR/bench.
set -euo pipefail
export BUILD=$(realpath "${1:?build directory}")
export BASELINE=${2:+$(realpath "$2")}
export SECONDS_MEASURED=${SECONDS_MEASURED:-10}
export KEYS=${KEYS:-40}
export STARTS=${STARTS:-10}
export WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# Nothing remembered from other runs, and nothing left behind.
export XDG_CONFIG_HOME=$WORK/config

cat >"$WORK/run.sh" <<'RUN'
#!/usr/bin/env bash
set -u
# Processor time of every thread of a process, in nanoseconds.
cpu_ns() { cat /proc/$1/task/*/schedstat | awk '{ s += $1 } END { printf "%d", s }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

idle_cpu() {  # label, program, then its options; SETTLE seconds before measuring
  local label=$1 program=$2; shift 2
  "$program" --scale=1 "$@" >"$WORK/out" 2>/dev/null &
  local pid=$!
  sleep "${SETTLE:-2}"
  local before=$(cpu_ns $pid)
  sleep "$SECONDS_MEASURED"
  local after=$(cpu_ns $pid)
  kill $pid; wait $pid 2>/dev/null
  awk -v a="$after" -v b="$before" -v s="$SECONDS_MEASURED" -v l="$label" \
    'BEGIN { printf "  %s: %.3f%% of a core\n", l, 100 * (a - b) / 1e9 / s }'
}

key_to_screen() {  # window name, then the program and its options
  local name=$1; shift
  "$@" --count="$KEYS" >"$WORK/flip" 2>/dev/null &
  local pid=$!
  for _ in $(seq 100); do grep -q ready "$WORK/flip" 2>/dev/null && break; sleep 0.05; done
  local window=$(xdotool search --sync --name "$name" | head -1)
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 0.3
  for _ in $(seq "$KEYS"); do xdotool key a; sleep 0.1; done
  wait $pid
  sed -n 's/.*on_screen_after_us=//p' "$WORK/flip" | sort -n | awk '
    { v[NR] = $1 }
    END { printf "  key event to new page on screen: p50 %d us, p99 %d us, max %d us (%d keys)\n",
          v[int((NR + 1) * 0.5)], v[int(NR * 0.99)], v[NR], NR }'
}

first_picture() {  # the program and its options
  for _ in $(seq "$STARTS"); do
    "$BUILD/bench/first_picture" "$@" 2>/dev/null | sed -n 's/.*after \([0-9]*\) us/\1/p'
    sleep 0.2
  done | median | awk -v n="$STARTS" '{ printf "  first picture on screen after start: median %.1f ms (%d starts)\n", $1 / 1000, n }'
}

peak_memory() {  # the program and its options; it must end by itself
  /usr/bin/time -f "%M" -o "$WORK/rss" "$@" >/dev/null 2>&1
  awk '{ printf "  peak memory: %.1f MB\n", $1 / 1024 }' "$WORK/rss"
}

# The title, the main menu, two cards and back, then leave.
walk='wait:200 x wait:1500 Enter wait:600 Enter wait:800 PgDn wait:800 PgDn wait:600 Home wait:600 Down wait:400 Down wait:400 Alt-X wait:600 y'

measure_build() {  # label, build directory
  local label=$1 build=$2
  echo "$label ($build):"
  idle_cpu "waiting for a key, nothing moving" "$build/platform/rpk_keyecho"
  idle_cpu "waiting for a key, a tune playing" "$build/platform/rpk_keyecho" --tune
  # The title plays its tune to the end; a key later the main menu waits.
  SETTLE=17 idle_cpu "the viewer at the sample's main menu" "$build/app/rpkview" \
    --dir="$build/demo" --keys="wait:100 x wait:13000 Enter"
  key_to_screen rpkview "$build/platform/rpk_keyecho" --scale=1 --flip
  # The sample's title as the page (this build's rpk_keyecho shows pictures).
  if [[ $build == "$BUILD" ]] &&
    "$build/app/rpkview" --headless --dir="$build/demo" --keys="wait:100 snap:title x" \
      --snap-dir="$WORK/title" >/dev/null 2>&1; then
    echo "  the sample's title:"
    key_to_screen rpkview "$build/platform/rpk_keyecho" --scale=1 --flip \
      --picture="$WORK/title/title.png"
  fi
  first_picture "$build/app/rpkview" --dir="$build/demo" --scale=1
  peak_memory "$build/app/rpkview" --dir="$build/demo" --scale=1 --keys="$walk"
}

if [[ ${1:-} == full ]]; then
  # Full screen on a 1920 x 1080 screen: the page is 1440 x 1080.
  echo "full screen, 1920 x 1080:"
  for build in "$BUILD" $BASELINE; do
    echo " $build:"
    key_to_screen rpkview "$build/platform/rpk_keyecho" --fullscreen --flip
  done
  echo " yardstick, repainting 1440 x 1080:"
  key_to_screen x_repaint "$BUILD/bench/x_repaint" --width=1440 --height=1080
  exit 0
fi
measure_build "this build" "$BUILD"
[[ -n "$BASELINE" ]] && measure_build "baseline" "$BASELINE"
# The other ways of this build, which SDL_RENDER_DRIVER asks for (SDL's
# software renderer drawing into the X server's own window memory, as ours
# does, not into a GL texture).
for driver in software opengl; do
  echo "this build through SDL's $driver renderer:"
  export SDL_RENDER_DRIVER=$driver SDL_FRAMEBUFFER_ACCELERATION=0
  key_to_screen rpkview "$BUILD/platform/rpk_keyecho" --scale=1 --flip
  first_picture "$BUILD/app/rpkview" --dir="$BUILD/demo" --scale=1
  peak_memory "$BUILD/app/rpkview" --dir="$BUILD/demo" --scale=1 --keys="$walk"
  unset SDL_RENDER_DRIVER SDL_FRAMEBUFFER_ACCELERATION
done
echo "yardstick: a trivial X client repainting 640 x 480 ($BUILD/bench/x_repaint):"
key_to_screen x_repaint "$BUILD/bench/x_repaint"
first_picture "$BUILD/bench/x_repaint"
peak_memory "$BUILD/bench/x_repaint" --count=0
RUN
chmod +x "$WORK/run.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" "$WORK/run.sh"
xvfb-run -a -s "-screen 0 1920x1080x24" "$WORK/run.sh" full
