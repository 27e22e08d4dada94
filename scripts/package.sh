#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages, rpkview (the viewer, the sample and the web
# viewer) and rpk (the authoring tool), from a clean clone of the committed
# tree (or, with --worktree, from the files of the working tree as git sees
# them) and checks them: lintian finds no error, each package holds exactly
# the expected files, the desktop entry, metainfo and man pages are well
# formed, the packaged viewer shows the packaged sample headless, and the
# packaged rpk exports it for the web with the packaged viewer. Then, in a
# minimal Debian 12 made by mmdebstrap, apt-get installs rpk alone, which
# starts a presentation and builds it, and then the viewer, which shows what
# was built. The packages are left in build/package/.
#
#   scripts/package.sh [--worktree]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/package

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source_dir=$work/rpkview
if [[ "${1:-}" == "--worktree" ]]; then
  mkdir -p "$source_dir"
  git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$source_dir"
else
  git clone --quiet --no-local "$root" "$source_dir"
fi

fail() {
  echo "package: $*" >&2
  exit 1
}

echo "== building the package"
(
  cd "$source_dir"
  dpkg-checkbuilddeps
  DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1
) || {
  tail -n 40 "$work/build.log" >&2
  fail "dpkg-buildpackage failed"
}
deb=$(find "$work" -maxdepth 1 -name 'rpkview_*.deb' -print -quit)
[[ -n "$deb" ]] || fail "no rpkview_*.deb was made"
rpk_deb=$(find "$work" -maxdepth 1 -name 'rpk_*.deb' -print -quit)
[[ -n "$rpk_deb" ]] || fail "no rpk_*.deb was made"

echo "== lintian"
changes=$(find "$work" -maxdepth 1 -name 'rpkview_*.changes' -print -quit)
lintian_status=0
lintian --fail-on error "$changes" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v 'root privileges' "$work/lintian.log" || true
((lintian_status == 0)) || fail "lintian reports errors"

echo "== file lists"
# Checks that a package holds exactly the files listed on standard input.
check_files() {
  local package=$1 actual
  actual=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)
  if ! diff <(LC_ALL=C sort) <(echo "$actual") >"$work/files.diff"; then
    cat "$work/files.diff" >&2
    fail "$(basename "$package")'s files differ from the expected list (< expected, > found)"
  fi
  echo "$(basename "$package"): $(echo "$actual" | wc -l) files, as expected"
}
check_files "$deb" <<'EOF'
./usr/bin/rpkview
./usr/share/applications/io.github.rpkview.rpkview.desktop
./usr/share/bash-completion/completions/rpkview
./usr/share/doc/rpkview/README.md.gz
./usr/share/doc/rpkview/changelog.gz
./usr/share/doc/rpkview/copyright
./usr/share/doc/rpkview/faithfulness.md.gz
./usr/share/icons/hicolor/128x128/apps/io.github.rpkview.rpkview.png
./usr/share/icons/hicolor/16x16/apps/io.github.rpkview.rpkview.png
./usr/share/icons/hicolor/24x24/apps/io.github.rpkview.rpkview.png
./usr/share/icons/hicolor/256x256/apps/io.github.rpkview.rpkview.png
./usr/share/icons/hicolor/32x32/apps/io.github.rpkview.rpkview.png
./usr/share/icons/hicolor/48x48/apps/io.github.rpkview.rpkview.png
./usr/share/icons/hicolor/64x64/apps/io.github.rpkview.rpkview.png
./usr/share/icons/hicolor/scalable/apps/io.github.rpkview.rpkview.svg
./usr/share/man/man1/rpkview.1.gz
./usr/share/metainfo/io.github.rpkview.rpkview.metainfo.xml
./usr/share/mime/packages/io.github.rpkview.rpkview.xml
./usr/share/rpkview/demo/binary.rpk
./usr/share/rpkview/demo/pictures.rpk
./usr/share/rpkview/demo/present.rpk
./usr/share/rpkview/web/index.html
./usr/share/rpkview/web/rpkview-192.png
./usr/share/rpkview/web/rpkview-512.png
./usr/share/rpkview/web/rpkview-maskable.png
./usr/share/rpkview/web/rpkview-sound.js
./usr/share/rpkview/web/rpkview-sw.js
./usr/share/rpkview/web/rpkview.js
./usr/share/rpkview/web/rpkview.svg
./usr/share/rpkview/web/rpkview.wasm
./usr/share/rpkview/web/rpkview.webmanifest
EOF
check_files "$rpk_deb" <<'EOF'
./usr/bin/rpk
./usr/share/bash-completion/completions/rpk
./usr/share/doc/rpk/README.md.gz
./usr/share/doc/rpk/changelog.gz
./usr/share/doc/rpk/copyright
./usr/share/doc/rpk/format.md.gz
./usr/share/man/man1/rpk.1.gz
./usr/share/man/man5/rpk-presentation.5.gz
EOF

echo "== contents"
tree=$work/tree
dpkg-deb -x "$deb" "$tree"
dpkg-deb -x "$rpk_deb" "$tree"
desktop-file-validate "$tree"/usr/share/applications/*.desktop || fail "desktop entry"
grep -q "^Exec=rpkview /usr/share/rpkview/demo %f$" "$tree"/usr/share/applications/*.desktop ||
  fail "the desktop entry does not start the installed sample"
grep -q "^Exec=rpkview --speech /usr/share/rpkview/demo %f$" "$tree"/usr/share/applications/*.desktop ||
  fail "the desktop entry has no Read aloud action"
appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.xml >/dev/null || {
  appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.xml
  fail "metainfo"
}
for page in "$tree"/usr/share/man/man*/*.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null || true)
  [[ -z "$warnings" ]] || fail "$(basename "$page"): $warnings"
done

echo "== the packaged viewer on the packaged sample"
demo=$tree/usr/share/rpkview/demo
mkdir "$work/snaps"
"$tree/usr/bin/rpkview" --headless --dir="$demo" --snap-dir="$work/snaps" \
  --keys="wait:13000 Enter wait:400 Enter wait:800 PgDn wait:600 Alt-X wait:600 y" ||
  fail "rpkview exited with status $?"
shots=$(find "$work/snaps" -name '*.png' | wc -l)
((shots >= 4)) || fail "the viewer showed only $shots screens of the sample"
"$tree/usr/bin/rpk" check "$demo/present.rpk" "$demo/pictures.rpk" "$demo/binary.rpk" ||
  fail "rpk check of the sample"

echo "== the packaged rpk exports the packaged sample with the packaged viewer"
web=$tree/usr/share/rpkview/web
site=$work/site
# The only viewer rpk can find is the package's: the tree it was built from
# has no web build of its own.
[[ ! -e "$source_dir/build/web/site" ]] || fail "the source tree holds a web build"
# Nor does it look anywhere in the temporary tree it was built in, which
# anyone could make again.
for program in rpk rpkview; do
  ! grep -qaF "$source_dir" "$tree/usr/bin/$program" || fail "$program names the tree it was built in"
done
"$tree/usr/bin/rpk" export --web "$demo" -o "$site" --title="The Lighthouse" ||
  fail "rpk export --web of the sample"
listed=$(cd "$site" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
[[ "$listed" == "./LICENSE.txt ./binary.rpk ./index.html ./pictures.rpk ./present.rpk ./rpkview-192.png ./rpkview-512.png ./rpkview-maskable.png ./rpkview-sound.js ./rpkview-sw.js ./rpkview.js ./rpkview.svg ./rpkview.wasm ./rpkview.webmanifest " ]] ||
  fail "the exported folder holds: $listed"
for name in rpkview.js rpkview.wasm rpkview-sound.js rpkview-sw.js rpkview.webmanifest; do
  cmp "$web/$name" "$site/$name" || fail "the exported $name is not the packaged one"
done
for name in present.rpk pictures.rpk binary.rpk; do
  cmp "$demo/$name" "$site/$name" || fail "the exported $name is not the packaged one"
done
# The page is the packaged one with the presentation's title in its head,
# followed by the line naming the library bytes its first screen reads.
grep -q '<title>The Lighthouse</title>' "$site/index.html" || fail "the exported page has no title"
grep -q '^<meta id="first-bytes" name="rpk-first-bytes" content="present.rpk [0-9]' "$site/index.html" ||
  fail "the exported page does not name its first screen's bytes"
sed -e 's|<title>The Lighthouse</title>|<title>rpkview</title>|' -e '/^<meta id="first-bytes" /d' \
  "$site/index.html" |
  cmp - "$web/index.html" || fail "the exported page is not the packaged one with its title"

echo "== the packages in a minimal Debian 12"
# rpk alone first, without what it only recommends: what it depends on is
# enough to start a presentation and build it, and export and shots say
# where the viewer comes from. Then the viewer, which shows what was built and lets
# rpk export it.
mkdir "$work/debs"
cp "$deb" "$rpk_deb" "$work/debs/"
cat >"$work/debs/in-chroot.sh" <<'EOF'
set -eu
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
apt-get install -y -qq --no-install-recommends /debs/rpk_*.deb >/dev/null
cd "$(mktemp -d)"
rpk new mybook
rpk build mybook -o out
rpk check out/present.rpk out/pictures.rpk out/binary.rpk
if rpk export --web out -o site 2>web.err; then
  echo "rpk export --web worked without the viewer's package" >&2
  exit 1
fi
grep -q "package rpkview" web.err || {
  echo "without the viewer's package, rpk export --web says: $(cat web.err)" >&2
  exit 1
}
if rpk shots out -o shots 2>shots.err; then
  echo "rpk shots worked without the viewer's package" >&2
  exit 1
fi
grep -q "package rpkview" shots.err || {
  echo "without the viewer's package, rpk shots says: $(cat shots.err)" >&2
  exit 1
}
apt-get install -y -qq --no-install-recommends /debs/rpkview_*.deb >/dev/null
rpkview --headless --dir=out --snap-dir=snaps \
  --keys="wait:13000 Enter wait:400 Enter wait:800 PgDn wait:600 Alt-X wait:600 y"
shown=$(find snaps -name '*.png' | wc -l)
[ "$shown" -ge 4 ] || {
  echo "the viewer showed only $shown screens of the built starter" >&2
  exit 1
}
rpk export --web out -o site >/dev/null
[ -f site/rpkview.wasm ] && [ -f site/present.rpk ]
echo "rpk new, rpk build, rpk check and rpk export --web work, and rpkview shows the build ($shown screens)"
EOF
mmdebstrap --variant=apt --quiet bookworm /dev/null \
  --customize-hook="copy-in $work/debs /" \
  --customize-hook='chroot "$1" sh /debs/in-chroot.sh' >"$work/chroot.log" 2>&1 || {
  tail -n 40 "$work/chroot.log" >&2
  fail "the packages do not work in a minimal Debian 12"
}
tail -n 1 "$work/chroot.log"

mkdir -p "$out"
rm -f "$out"/rpkview_*.deb "$out"/rpk_*.deb
cp "$deb" "$rpk_deb" "$out/"
echo "packages: $out/$(basename "$deb") and $(basename "$rpk_deb") ($shots screens of the sample shown headless)"
