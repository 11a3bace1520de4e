#!/usr/bin/env bash
# Builds the Debian package from this build folder, unpacks it as dpkg would
# and checks what a user's machine gets: the files, the control fields, desktop
# metadata that validates, and a program that starts from the unpacked tree.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
id=org.corvane.Corvane

work=$(mktemp -d "$build/package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The program that is started below gets a home of its own.
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Its own output folder, so that a `make package` beside it is not disturbed.
if ! (cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
deb=$work/out/corvane_1.12-1_$(dpkg --print-architecture).deb
if [ ! -f "$deb" ]; then
  echo "FAIL: no $(basename "$deb"); cpack made: $(ls "$work/out")" >&2
  exit 1
fi

# Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
while read -r name expected; do
  [ "$(field "$name")" = "$expected" ] || fail "$name is '$(field "$name")', not '$expected'"
done <<EOF
Package corvane
Version 1.12-1
Architecture $(dpkg --print-architecture)
Section utils
Recommends qt6-wayland
EOF
field Maintainer | grep -Eq '^[^<]+ <[^@>]+@[^>]+>$' || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
[ "$(field Description | wc -l)" -ge 2 ] || fail "Description has no long text: '$(field Description)'"

# Depends: the font and the platform plugins, which no linked library names,
# the libraries that dpkg-shlibdeps found, and nothing that only the tests link.
depends=" $(field Depends | sed 's/ *([^)]*)//g; s/,/ /g') "
for package in fonts-liberation qt6-qpa-plugins libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 \
  libqt6printsupport6; do
  [[ $depends == *" $package "* ]] || fail "Depends lacks $package: $(field Depends)"
done
for package in libqt6test6 libgtest-dev libasan8 libubsan1; do
  [[ $depends != *" $package "* ]] || fail "Depends names $package: $(field Depends)"
done

# The file list, exactly: nothing missing, nothing that belongs to the build.
root=$work/root
dpkg-deb -x "$deb" "$root"
{
  echo ./usr/bin/corvane
  echo ./usr/share/applications/$id.desktop
  echo ./usr/share/doc/corvane/copyright
  for size in 16 32 48 64 128 256; do
    echo ./usr/share/icons/hicolor/${size}x${size}/apps/$id.png
  done
  echo ./usr/share/icons/hicolor/scalable/apps/$id.svg
  [ ! -f "$source/data/corvane.1" ] || echo ./usr/share/man/man1/corvane.1.gz
  echo ./usr/share/metainfo/$id.metainfo.xml
} | LC_ALL=C sort >"$work/expected"
(cd "$root" && find . ! -type d | LC_ALL=C sort) >"$work/actual"
diff -u "$work/expected" "$work/actual" >&2 || fail "file list"

for size in 16 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$png" ] || continue
  # Width and height, from the PNG's header chunk.
  read -r width height < <(od -An -tu4 --endian=big -j16 -N8 "$png") || true
  [ "$width $height" = "$size $size" ] || fail "$png is ${width}x$height"
done
if [ -f "$root/usr/share/man/man1/corvane.1.gz" ]; then
  zcat "$root/usr/share/man/man1/corvane.1.gz" | cmp -s - "$source/data/corvane.1" || fail "man page differs"
fi

# Desktop entry and AppStream data, validated where they are installed; the
# tree check also finds the desktop entry that the metainfo launches.
desktop=$root/usr/share/applications/$id.desktop
report=$(desktop-file-validate "$desktop" 2>&1) || true
[ -z "$report" ] || fail "desktop-file-validate: $report"
report=$(appstreamcli validate-tree --no-net "$root" 2>&1) || fail "appstreamcli validate-tree: $report"
grep -qx "Icon=$id" "$desktop" || fail "desktop entry's icon is not $id"
grep -qx "Exec=corvane" "$desktop" || fail "desktop entry does not start corvane"
grep -q "<id>$id</id>" "$root/usr/share/metainfo/$id.metainfo.xml" || fail "metainfo's id is not $id"

# The unpacked program starts with the system's libraries: --version prints
# the version and ends.
program=$root/usr/bin/corvane
expected_start=$'Corvane 1.12\nexit 0'
started=$(timeout 5 "$program" --version 2>/dev/null; echo "exit $?")
[ "$started" = "$expected_start" ] || fail "the unpacked program, given --version: '$started'"

# On an X display its window shows the built-in icon in every size, with no
# icon theme installed that holds it. Xvfb picks a free display itself.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 600); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
DISPLAY=:$(cat "$work/display")
export DISPLAY
QT_QPA_PLATFORM=xcb "$program" >"$work/xcb.log" 2>&1 &
pid=$!
window=""
for _ in $(seq 600); do
  window=$(xwininfo -root -tree 2>/dev/null | awk '/"Corvane for Windows 95"/ && !found { print $1; found = 1 }') || true
  [ -n "$window" ] && [[ $(xwininfo -id "$window") == *IsViewable* ]] && break
  window=""
  sleep 0.05
done
if [ -z "$window" ]; then
  fail "no window on the X display: $(cat "$work/xvfb.log" "$work/xcb.log")"
else
  sizes=$(xprop -len 10000000 -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ') || true
  expected="Icon (16 x 16) Icon (32 x 32) Icon (48 x 48) Icon (64 x 64) Icon (128 x 128) Icon (256 x 256) "
  [ "$sizes" = "$expected" ] || fail "window icon sizes: '$sizes'"
fi
kill "$pid" 2>/dev/null || true
wait "$pid" || true

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "package $(basename "$deb"): all checks passed"
