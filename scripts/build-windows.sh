#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds rpkview and rpk for 64-bit Windows on Debian 12 with mingw-w64.
#
# The libraries the programs need (SDL2, libpng, GoogleTest) are built from
# Debian's own sources into a sysroot under build/windows-sysroot/, which is
# reused while the versions of those sources stay the same; zlib comes ready
# from libz-mingw-w64-dev. The project is then configured with the `windows`
# preset (cmake/mingw-w64.cmake). wine64 runs the results in the tests.
#
#   scripts/build-windows.sh            sysroot (when needed), build, zip, installer
#   scripts/build-windows.sh --sysroot  only the sysroot
#   scripts/build-windows.sh --bench    also Google Benchmark (into the
#                                       sysroot) and build/windows-bench/
#                                       bench/bench_tick.exe, the tick's
#                                       benchmark
#
# RPK_JOBS limits the parallel jobs (all cores by default).
#
# What a Windows user downloads lands in build/windows/dist/:
# rpkview-VERSION-windows-x64.zip and rpkview-VERSION-windows-x64-setup.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
jobs=${RPK_JOBS:-$(nproc)}
sysroot=$top/build/windows-sysroot
sources=$top/build/windows-sources
host=x86_64-w64-mingw32

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  libz-mingw-w64-dev wine64 nsis cmake ninja-build pkg-config dpkg-dev googletest zip
  libespeak-ng-dev libtomlplusplus-dev libxxhash-dev librsvg2-bin python3 console-cyrillic)

install_missing() {
  local missing=()
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  echo "Installing: ${missing[*]}"
  local sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
}

# apt-get with a private list of source archives: the system's own entries
# with Types: deb-src, read into lists of our own, so the machine's apt
# configuration is left exactly as it was.
apt_sources() {
  local state=$sources/apt
  mkdir -p "$state/lists/partial" "$state/parts"
  if [[ ! -f $state/sources.sources ]]; then
    local entries=(/etc/apt/sources.list.d/*.sources)
    [[ -e ${entries[0]} ]] || { echo "build-windows: no deb822 sources in /etc/apt/sources.list.d" >&2; exit 1; }
    sed 's/^Types:.*/Types: deb-src/' "${entries[@]}" >"$state/parts/debian-src.sources"
    touch "$state/sources.sources"
  fi
  apt-get -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$state/parts" \
    -o Dir::State::Lists="$state/lists" "$@"
}

# The version apt would fetch for a source package, without fetching it.
source_version() {
  apt_sources -qq showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | head -n 1
}

fetch_sources() {
  mkdir -p "$sources"
  apt_sources -qq update
  (cd "$sources" && apt_sources -qq source --download-only libsdl2 libpng1.6 >/dev/null)
  (cd "$sources" && for dsc in libsdl2_*.dsc libpng1.6_*.dsc; do
    dpkg-source -q -x "$dsc" >/dev/null 2>&1 || true
  done)
}

cross_cmake() {
  local src=$1 build=$2
  shift 2
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DRPK_WINDOWS_SYSROOT="$sysroot" \
    -DCMAKE_INSTALL_PREFIX="$sysroot" "$@" >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
  cmake --install "$build" >/dev/null
}

build_sysroot() {
  fetch_sources
  local sdl_dir png_dir
  sdl_dir=$(find "$sources" -maxdepth 1 -type d -name 'libsdl2-*' | head -n 1)
  png_dir=$(find "$sources" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)
  [[ -n $sdl_dir && -n $png_dir ]] || { echo "build-windows: the sources did not unpack" >&2; exit 1; }
  rm -rf "$sysroot" "$sources/build"
  mkdir -p "$sysroot"
  echo "== SDL2 for Windows"
  cross_cmake "$sdl_dir" "$sources/build/sdl2" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF
  echo "== libpng for Windows"
  cross_cmake "$png_dir" "$sources/build/png" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY="/usr/$host/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$host/include"
  # espeak-ng's header (the C interface is the same on every system): the
  # viewer opens espeak-ng's DLL at run time where it is installed.
  mkdir -p "$sysroot/include"
  cp -r /usr/include/espeak-ng "$sysroot/include/"
  # toml++ is used header-only, and xxHash inlined from its header.
  cp -r /usr/include/toml++ "$sysroot/include/"
  cp /usr/include/xxhash.h "$sysroot/include/"
  echo "== GoogleTest for Windows"
  cross_cmake /usr/src/googletest "$sources/build/gtest" -Dgtest_disable_pthreads=OFF
}

wanted_stamp() {
  printf 'sdl2 %s\npng %s\ngtest %s\ntoolchain %s\n' "$(source_version libsdl2)" \
    "$(source_version libpng1.6)" "$(dpkg-query -W -f='${Version}' googletest)" \
    "$(sha256sum cmake/mingw-w64.cmake | cut -c1-16)"
}

install_missing
apt_sources -qq update
stamp=$(wanted_stamp)
if [[ ! -f $sysroot/.versions || $(cat "$sysroot/.versions") != "$stamp" ]]; then
  build_sysroot
  echo "$stamp" >"$sysroot/.versions"
else
  echo "== the Windows sysroot is current ($sysroot)"
fi
[[ "${1:-}" == "--sysroot" ]] && exit 0

# Google Benchmark from Debian's source, only when asked for (its version is
# given, as a source package has no git history to read it from).
build_bench() {
  if [[ ! -f $sysroot/lib/libbenchmark.a ]]; then
    (cd "$sources" && apt_sources -qq source --download-only benchmark >/dev/null &&
      dpkg-source -q -x benchmark_*.dsc >/dev/null 2>&1 || true)
    local dir
    dir=$(find "$sources" -maxdepth 1 -type d -name 'benchmark-*' | head -n 1)
    [[ -n $dir ]] || { echo "build-windows: benchmark's sources did not unpack" >&2; exit 1; }
    local version=${dir##*/benchmark-}
    echo "== Google Benchmark for Windows"
    cross_cmake "$dir" "$sources/build/benchmark" -DBENCHMARK_ENABLE_TESTING=OFF \
      -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LIBPFM=OFF -DGIT_VERSION="$version"
  fi
  cmake -S . -B build/windows-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DRPK_WINDOWS_SYSROOT="$sysroot" \
    -DRPK_WERROR=ON -DRPK_BUILD_TESTS=OFF -DRPK_BUILD_BENCH=ON -DRPK_BUILD_DEMO=OFF \
    -DRPK_WEB_VIEWER=OFF >/dev/null
  cmake --build build/windows-bench -j "$jobs" --target bench_tick
  cp "$sysroot/bin/SDL2.dll" build/windows-bench/bench/
}
if [[ "${1:-}" == "--bench" ]]; then
  build_bench
  exit 0
fi

echo "== rpkview and rpk for Windows"
cmake --preset windows -DRPK_WINDOWS_SYSROOT="$sysroot" >/dev/null
cmake --build --preset windows -j "$jobs"
cp "$sysroot/bin/SDL2.dll" build/windows/app/

# The sample, compiled by rpk built for this machine.
echo "== the sample presentation"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target rpk >/dev/null
version=$(sed -n 's/^project(rpkview VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
dist=build/windows/dist
stage=$dist/rpkview-$version-windows-x64
rm -rf "$dist"
mkdir -p "$stage/demo"
build/release/tools/rpk build content/demo -o "$stage/demo" >/dev/null

echo "== zip and installer"
for program in rpkview rpk; do
  exe=$(find build/windows -maxdepth 3 -name "$program.exe" -path "*/$([[ $program == rpk ]] && echo tools || echo app)/*" | head -n 1)
  [[ -n $exe ]] && $host-strip -o "$stage/$program.exe" "$exe"
done
cp "$sysroot/bin/SDL2.dll" build/windows/windows/rpkview.ico "$stage/"
# The code page 866 fonts that rpk builds presentations with (public domain,
# from Debian's console-cyrillic), where rpk.exe looks for them.
mkdir -p "$stage/fonts"
cp /usr/share/console-cyrillic/866_8x8.psf /usr/share/console-cyrillic/866_8x14.psf \
  /usr/share/console-cyrillic/866_8x16.psf "$stage/fonts/"
sed 's/$/\r/' /usr/share/doc/console-cyrillic/copyright >"$stage/fonts/console-cyrillic-copyright.txt"
sed 's/$/\r/' data/windows/README.txt >"$stage/README.txt"
if [[ -f LICENSE ]]; then sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"; fi
(cd "$dist" && zip -qr "rpkview-$version-windows-x64.zip" "rpkview-$version-windows-x64")
makensis -V2 -DVERSION="$version" -DSTAGE="$(realpath "$stage")" \
  -DOUT="$(realpath "$dist")/rpkview-$version-windows-x64-setup.exe" data/windows/installer.nsi
ls -l "$dist"/*.zip "$dist"/*.exe
