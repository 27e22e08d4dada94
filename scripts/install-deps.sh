#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages that building, running and testing need,
# asking apt only for those that are missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libpng-dev zlib1g-dev libtomlplusplus-dev
  libgtest-dev libgmock-dev libbenchmark-dev liblz4-dev
  console-cyrillic librsvg2-bin fonts-dejavu-core
  libespeak-ng-dev espeak-ng-data
)
# rpk build renders SVG pictures with librsvg and keys its cache with xxHash.
packages+=(librsvg2-dev libxxhash-dev)
# rpkview --video: FFmpeg's libraries (with the VP9, Opus, H.264 and AAC encoders).
packages+=(libavcodec-dev libavformat-dev libswscale-dev libswresample-dev libavutil-dev)
# The window asks the X server about direct rendering; the window benchmark's
# yardsticks are plain X clients.
packages+=(libx11-dev libxext-dev)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(clang libclang-rt-14-dev xvfb xauth xdotool sox)
  # The window tests read the cursor's image (is the pointer hidden?).
  packages+=(libxfixes-dev)
  # The Debian packages' build and checks (scripts/package.sh), the last in
  # a minimal Debian 12 that mmdebstrap makes.
  packages+=(debhelper lintian desktop-file-utils appstream man-db mmdebstrap)
  # The browser's build and its end-to-end test.
  packages+=(emscripten chromium chromium-driver python3-selenium)
  packages+=(ffmpeg)  # ffprobe reads back the videos the tests write
  # Speech found from the desktop (GNOME's screen reader setting), and the
  # web page's accessibility checked by axe-core (from npm).
  packages+=(gsettings-desktop-schemas libglib2.0-bin)
  # The desktop entry and MIME type opening presentations (gio open, xdg-open).
  packages+=(xdg-utils shared-mime-info)
  # Debian's npm, unless an npm is at hand already (one that came with
  # another Node.js, which Debian's package would conflict with).
  if ! command -v npm >/dev/null; then packages+=(npm); fi
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
if [[ "${1:-}" == "--test" ]]; then
  root=$(cd "$(dirname "$0")/.." && pwd)
  if [[ ! -f "$root/build/npm/node_modules/axe-core/axe.min.js" ]]; then
    mkdir -p "$root/build/npm"
    npm install --no-save --no-audit --no-fund --prefix "$root/build/npm" axe-core@4 >/dev/null
  fi
fi
