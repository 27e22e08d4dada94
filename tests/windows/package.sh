#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a Windows user downloads, tried in a clean wine prefix whose Z: drive
# (the whole Linux file system) is removed, so the programs see only what a
# Windows machine would: the installer installs silently for the current
# user, the installed viewer walks the sample headless and writes the same
# pictures and sound as the Linux viewer does, the Start-menu entry and the
# .rpk association are there, and the uninstaller leaves nothing of them;
# the zip, unpacked, runs the same walk, and its rpk.exe takes the sample
# apart and builds it again to the same libraries as the Linux rpk does.
# Usage: package.sh DIST_DIR LINUX_RPKVIEW LINUX_RPK
# Exit 77 (skipped) when wine64 is not installed.
set -uo pipefail
dist=$(realpath "$1")
linux_viewer=$(realpath "$2")
linux_rpk=$(realpath "$3")
WORK=$(mktemp -d)
source "$(dirname "$0")/wine_prefix.sh"
rm -f "$WINEPREFIX/dosdevices/z:"
drive_c=$WINEPREFIX/drive_c
status=0
fail() { echo "FAIL: $*"; status=1; }
ok() { echo "ok: $*"; }

setup=$(find "$dist" -maxdepth 1 -name 'rpkview-*-windows-x64-setup.exe' | head -n 1)
zip=$(find "$dist" -maxdepth 1 -name 'rpkview-*-windows-x64.zip' | head -n 1)
stage=$(find "$dist" -mindepth 1 -maxdepth 1 -type d -name 'rpkview-*-windows-x64' | head -n 1)
[[ -n $setup && -n $zip && -n $stage ]] || { echo "FAIL: no zip or installer in $dist"; exit 1; }

# The walk, and what the Linux viewer makes of it on the same libraries.
keys='wait:100 snap x wait:13000 Enter wait:400 Enter wait:800 F1 wait:600 Esc
wait:800 F4 wait:600 F4 wait:400 F5 wait:600 Enter wait:600 PgDn wait:1500 snap PgDn
wait:600 Alt-A wait:800 Esc wait:400 Alt-L wait:800 F1 wait:800 Esc wait:400 Alt-X wait:600 y'
printf '%s\n' "$keys" >"$drive_c/walk.keys"
mkdir -p "$WORK/linux"
"$linux_viewer" --headless --dir="$stage/demo" --keys="$drive_c/walk.keys" --snap-dir="$WORK/linux" \
  --wav="$WORK/linux/sound.wav" >/dev/null 2>&1 || fail "the Linux walk"

# Runs the installed or unpacked viewer (a C: path) on its own sample and
# compares what it wrote with the Linux walk.
walk() {  # what, the viewer's folder as a C: path, the same folder here
  local what=$1 folder=$2 here=$3
  rm -rf "$drive_c/snaps"
  mkdir -p "$drive_c/snaps"
  if [[ ! -f $here/rpkview.exe ]]; then
    fail "$what: no rpkview.exe in $here"
    return
  fi
  "$WINE64" "$folder\\rpkview.exe" --headless --dir="$folder\\demo" --keys='C:\walk.keys' \
    --snap-dir='C:\snaps' --wav='C:\snaps\sound.wav' >"$WORK/out" 2>&1 || true
  if diff -r "$WORK/linux" "$drive_c/snaps" >/dev/null; then
    ok "$what: $(ls "$drive_c/snaps" | wc -l) pictures and the sound as on Linux"
  else
    fail "$what: the walk differs from Linux"
    sed -n 1,5p "$WORK/out"
  fi
}

cp "$setup" "$drive_c/setup.exe"
"$WINE64" 'C:\setup.exe' /S /CurrentUser >/dev/null 2>&1
"$WINESERVER" -w
installed=$(find "$drive_c" -name rpkview.exe -not -path '*/zip/*' -printf '%h\n' | head -n 1)
if [[ -z $installed ]]; then
  fail "the installer installed no rpkview.exe"
else
  ok "installed in C:${installed#"$drive_c"}"
  windows_path="C:$(tr / '\\' <<<"${installed#"$drive_c"}")"
  walk "the installed viewer" "$windows_path" "$installed"
  menu=$(find "$drive_c/users" -path '*Start Menu/Programs/rpkview/rpkview.lnk' | head -n 1)
  [[ -n $menu ]] && ok "the Start-menu entry" || fail "no Start-menu entry"
  if "$WINE64" reg query 'HKCU\Software\Classes\.rpk' 2>/dev/null | grep -q io.github.rpkview.library &&
    "$WINE64" reg query 'HKCU\Software\Classes\io.github.rpkview.library\shell\open\command' 2>/dev/null |
    grep -q 'rpkview.exe'; then
    ok ".rpk files open with the viewer"
  else
    fail "no .rpk association"
  fi
  "$WINE64" "$windows_path\\uninstall.exe" /S /CurrentUser >/dev/null 2>&1
  "$WINESERVER" -w
  sleep 1  # the uninstaller finishes from a copy of itself
  "$WINESERVER" -w
  if [[ -e $installed || -n $(find "$drive_c/users" -path '*Start Menu/Programs/rpkview*') ]] ||
    "$WINE64" reg query 'HKCU\Software\Classes\io.github.rpkview.library' >/dev/null 2>&1; then
    fail "the uninstaller left something behind"
  else
    ok "uninstalled: no folder, no Start-menu entry, no association left"
  fi
fi

mkdir -p "$drive_c/zip"
(cd "$drive_c/zip" && unzip -q "$zip")
unpacked=$(find "$drive_c/zip" -mindepth 1 -maxdepth 1 -type d | head -n 1)
zipped="C:\\zip\\$(basename "$unpacked")"
walk "the unpacked zip" "$zipped" "$unpacked"

"$linux_rpk" decompile "$stage/demo" -o "$WORK/taken" >/dev/null 2>&1 &&
  "$linux_rpk" build "$WORK/taken" -o "$WORK/rebuilt" >/dev/null 2>&1 || fail "the Linux rpk's round trip"
"$WINE64" "$zipped\\rpk.exe" decompile "$zipped\\demo" -o 'C:\taken' >"$WORK/out" 2>&1 &&
  "$WINE64" "$zipped\\rpk.exe" build 'C:\taken' -o 'C:\rebuilt' >>"$WORK/out" 2>&1 ||
  { fail "rpk.exe could not take the sample apart and build it again"; sed -n 1,5p "$WORK/out"; }
if diff -r "$WORK/taken" "$drive_c/taken" >/dev/null && diff -r "$WORK/rebuilt" "$drive_c/rebuilt" >/dev/null; then
  ok "rpk.exe decompiles the sample and builds it again as the Linux rpk does"
else
  fail "rpk.exe's source tree or libraries differ from the Linux rpk's"
fi
exit $status
