#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Standing rules that nothing else checks: SDL is included only by the SDL
# backend (and by the trivial SDL program that benchmarks measure against),
# the system reads time only through the platform's tick, and calls of Linux
# or POSIX alone stay in the platform's POSIX files.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
sdl=$(grep -rlE '#\s*include\s*[<"]SDL' --include='*.cpp' --include='*.h' \
      app library display ui input sound present tools tests bench fuzz platform \
      | grep -v -e '^platform/sdl/' -e '^bench/sdl_one_frame.cpp$' || true)
if [[ -n "$sdl" ]]; then
  echo "SDL included outside platform/sdl/:"; echo "$sdl"; status=1
fi
clock=$(grep -rnE 'steady_clock|system_clock|sleep_for|clock_gettime|usleep|\btime\(' \
        --include='*.cpp' --include='*.h' app library display ui input sound present speech || true)
if [[ -n "$clock" ]]; then
  echo "Time read outside platform/:"; echo "$clock"; status=1
fi
# Calls that only Linux (or only POSIX systems) have stay in the files that
# are built for them alone, so that another system's port adds files beside
# them instead of editing shared ones: platform/posix/, and the POSIX sides
# that the build picks in place of a Windows one (platform/files.cpp for
# platform/win32/files.cpp, tools/writer/output_files.cpp for its _win32
# twin) or leaves out on Windows (preview, its tree watch, shots, the video
# module). tools/compiler/build_cache.cpp reaches Windows through the
# stand-ins of platform/win32/posix_compat.h, which are allowed their names.
posix_only='\b(fork|vfork|inotify_init1?|inotify_add_watch|prctl|posix_spawnp?|iconv_open|iconv|dlopen|dlsym|flock|preadv|pwritev|pipe2|epoll_create1?|epoll_ctl|signalfd|eventfd|memfd_create|unshare|renameat2|getrandom|sendfile|copy_file_range|waitpid|sigaction|getpwuid)\s*\(|\bO_TMPFILE\b|#\s*include\s*<(sys/inotify|sys/prctl|sys/epoll|sys/wait|spawn|iconv|dlfcn|poll|pwd)\.h>'
posix_files='^(platform/posix/|platform/files\.cpp:|platform/headless/video_module\.cpp:|tools/writer/output_files\.cpp:|tools/rpk/(preview|tree_watch|shots)\.cpp:|tools/compiler/build_cache\.cpp:|platform/win32/posix_compat\.h:)'
linux=$(grep -rnE "$posix_only" --include='*.cpp' --include='*.h' \
        app library display ui input sound present speech platform tools |
        grep -vE '^[^:]*:[0-9]+:\s*//' | grep -vE "$posix_files" || true)
if [[ -n "$linux" ]]; then
  echo "Linux or POSIX calls outside the platform's POSIX files:"; echo "$linux"; status=1
fi
exit $status
