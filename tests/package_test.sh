#!/usr/bin/env bash
# Builds the Debian package as `make package` does, in a Release build folder of
# its own, and checks what a user's machine gets: the control fields, the files,
# lintian's verdict, a hardened binary, one version and one release date
# everywhere, metadata that validates, and windows that start from the unpacked
# tree with nothing but what Depends brings. A second build of the same sources
# in other folders must give the same bytes.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR VERSION (the package's: the
# project version, a hyphen, the Debian revision)
set -euo pipefail
. "$(dirname "$0")/support/xvfb.sh"
build=$1
source=$2
version=$3
upstream_version=${version%-*}
id=org.corvane.Corvane
arch=$(dpkg --print-architecture)

work=$(mktemp -d "$build/package-test.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait
  rm -rf "$work"
}
trap cleanup EXIT
# What is started below gets a home of its own.
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Both builds take their time stamps from the last commit. The second one's
# sources are the files of the working tree that git tracks or would add, so
# that uncommitted changes do not tell the two apart; in a clean clone (CI,
# shallow or not) they are the last commit's. Their file times are today's, as
# in a fresh checkout.
git() { command git -c safe.directory='*' -C "$source" "$@"; }
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" -ef "$source" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  mkdir -p "$work/b/src"
  git ls-files -z --cached --others --exclude-standard |
    tar -C "$source" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$work/b/src" -xmf -
else
  echo "$source is no git checkout: no second build to compare with" >&2
  SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$source/data/debian/changelog" -S Timestamp)
fi
export SOURCE_DATE_EPOCH

# The two builds side by side: the first one in a folder that later runs
# reuse; the second one is compared with it once the checks below are done.
bash "$source/scripts/build-package.sh" "$source" "$build/package" "$work/a" >"$work/a.log" 2>&1 &
pids+=($!)
second=""
if [ -d "$work/b/src" ]; then
  bash "$work/b/src/scripts/build-package.sh" "$work/b/src" "$work/b/build" "$work/b" >"$work/b.log" 2>&1 &
  second=$!
  pids+=("$second")
fi
if ! wait "${pids[0]}"; then
  cat "$work/a.log" >&2
  echo "FAIL: the package build" >&2
  exit 1
fi
deb=$work/a/corvane_${version}_$arch.deb
if [ ! -f "$deb" ]; then
  echo "FAIL: no $(basename "$deb"); cpack made: $(ls "$work/a")" >&2
  exit 1
fi

# Every time stamp is the last commit's at the latest and root owns every
# member: ar's headers (60 bytes, the time at 16) and both tars. The files are
# in sorted order, not in that of the build folder's directories (the control
# members and the ar members are in the fixed order of CPack and of the format).
size=$(stat -c %s "$deb")
offset=8
while [ "$offset" -lt "$size" ]; do
  header=$(dd if="$deb" iflag=skip_bytes,count_bytes skip="$offset" count=60 status=none)
  stamp=${header:16:12}
  member_size=${header:48:10}
  [ "${stamp// /}" -le "$SOURCE_DATE_EPOCH" ] || fail "ar member ${header:0:16} is dated ${stamp// /}"
  offset=$((offset + 60 + ${member_size// /} + ${member_size// /} % 2))
done
latest=$(TZ=UTC date -d "@$SOURCE_DATE_EPOCH" '+%F %T')
for part in --ctrl-tarfile --fsys-tarfile; do
  dpkg-deb "$part" "$deb" | TZ=UTC tar -tv --full-time --numeric-owner >"$work/members"
  awk -v latest="$latest" '$2 != "0/0" || $4 " " $5 > latest { print }' "$work/members" >"$work/late"
  [ ! -s "$work/late" ] || fail "dpkg-deb $part: not root's or later than $latest: $(cat "$work/late")"
done
awk '{ print $6 }' "$work/members" >"$work/names"
LC_ALL=C sort -c "$work/names" 2>/dev/null || fail "the files are not sorted: $(cat "$work/names")"

# Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
while read -r name expected; do
  [ "$(field "$name")" = "$expected" ] || fail "$name is '$(field "$name")', not '$expected'"
done <<EOF
Package corvane
Version $version
Architecture $arch
Section utils
Recommends qt6-wayland
EOF
field Maintainer | grep -Eq '^[^<]+ <[^@>]+@[^>]+>$' || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
[ "$(field Description | wc -l)" -ge 2 ] || fail "Description has no long text: '$(field Description)'"

# Depends: the font, which no linked library names, the libraries that
# dpkg-shlibdeps found, and nothing that only the tests link. The platform
# plugins of qt6-qpa-plugins are not the program's: xcb comes with libqt6gui6.
[[ ", $(field Depends), " == *", fonts-liberation | fonts-liberation2, "* ]] ||
  fail "Depends lacks 'fonts-liberation | fonts-liberation2': $(field Depends)"
depends=" $(field Depends | sed 's/ *([^)]*)//g; s/[,|]/ /g') "
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6; do
  [[ $depends == *" $package "* ]] || fail "Depends lacks $package: $(field Depends)"
done
for package in qt6-qpa-plugins libqt6test6 libgtest-dev libasan8 libubsan1; do
  [[ $depends != *" $package "* ]] || fail "Depends names $package: $(field Depends)"
done

# The file list, exactly: nothing missing, nothing that belongs to the build.
root=$work/root
dpkg-deb -x "$deb" "$root"
{
  echo ./usr/bin/corvane
  echo ./usr/bin/corvane-cli
  echo ./usr/share/applications/$id.desktop
  echo ./usr/share/doc/corvane/changelog.Debian.gz
  echo ./usr/share/doc/corvane/copyright
  for size in 16 32 48 64 128 256; do
    echo ./usr/share/icons/hicolor/${size}x${size}/apps/$id.png
  done
  echo ./usr/share/icons/hicolor/scalable/apps/$id.svg
  echo ./usr/share/lintian/overrides/corvane
  echo ./usr/share/man/man1/corvane-cli.1.gz
  echo ./usr/share/man/man1/corvane.1.gz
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

# lintian, as a Debian packager runs it: no error or warning, and every other
# tag that stays is overridden with its reason in the package.
# Its scratch files in the test's own folder, which goes with the test.
mkdir -p "$work/lintian-tmp"
TMPDIR=$work/lintian-tmp lintian -i -I --pedantic --show-overrides "$deb" >"$work/lintian" 2>&1 || true
cat "$work/lintian"
! grep -E '^[EWIPX]: ' "$work/lintian" >&2 || fail "lintian tags that are neither fixed nor overridden"

# Hardened as dpkg-buildflags (hardening=+all) asks, plus stack-clash and
# control-flow protection, in every compile and link of the program.
# hardening-check sees these in the binary, all but the control-flow marking:
# Debian 12's crti.o and Scrt1.o carry none, so the linker marks no program here.
program=$root/usr/bin/corvane
hardening-check --nocfprotection "$program" || fail "hardening-check"
readelf -d "$program"
[ -s "$build/package/compile_commands.json" ] || fail "no compile commands in $build/package"
for flag in $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS) \
  $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS | sed 's/-g //; s/-ffile-prefix-map=[^ ]*//') \
  -fstack-clash-protection -fcf-protection; do
  grep '"command"' "$build/package/compile_commands.json" | grep -v -F -e " $flag " >"$work/without" || true
  [ ! -s "$work/without" ] || fail "compiled without $flag: $(head -1 "$work/without")"
done
link=$(grep -A3 '^build corvane:' "$build/package/build.ninja" | grep 'LINK_FLAGS') || true
for flag in $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS); do
  [[ " $link " == *" $flag "* ]] || fail "linked without $flag: $link"
done
sections=$(readelf -SW "$program" | grep -oE ' \.(comment|symtab|debug[a-z_]*|note) ' || true)
[ -z "$sections" ] || fail "not stripped, has:$sections"
! grep -aF -e "$source" -e "$build" "$program" >/dev/null || fail "the program holds a path of the build"

# One version and one release date: the changelog's newest entry is the
# package's version, and the manual page and the AppStream data give its date.
changelog=$root/usr/share/doc/corvane/changelog.Debian.gz
zcat "$changelog" | cmp -s - "$source/data/debian/changelog" || fail "changelog.Debian.gz is not data/debian/changelog"
[ "$(zcat "$changelog" | dpkg-parsechangelog -l - -S Version)" = "$version" ] ||
  fail "the changelog's newest entry is not $version"
release_date=$(TZ=UTC date -d "$(zcat "$changelog" | dpkg-parsechangelog -l - -S Date)" +%F)
man_page=$root/usr/share/man/man1/corvane.1.gz
zcat "$man_page" | cmp -s - "$source/data/corvane.1" || fail "the man page is not data/corvane.1"
zcat "$man_page" | grep -qxF ".TH CORVANE 1 $release_date \"Corvane $upstream_version\" \"User Commands\"" ||
  fail "the man page's title line: $(zcat "$man_page" | grep '^\.TH')"
grep -qF "<release version=\"$upstream_version\" date=\"$release_date\"/>" "$root/usr/share/metainfo/$id.metainfo.xml" ||
  fail "the AppStream release: $(grep '<release ' "$root/usr/share/metainfo/$id.metainfo.xml")"
report=$(zcat "$man_page" | mandoc -T lint -W warning 2>&1) || fail "mandoc -T lint: $report"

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
expected_start=$'Corvane '$upstream_version$'\nexit 0'
started=$(timeout 5 "$program" --version 2>/dev/null; echo "exit $?")
[ "$started" = "$expected_start" ] || fail "the unpacked program, given --version: '$started'"

# The packages that Depends brings, recursively, as this machine has them: of
# alternatives each one installed, of a virtual package each installed provider.
# Also, where installed, the libraries that Qt loads only if it finds them and
# does without: libXcursor, for the cursor theme, in the xcb plugin; Qt's SVG
# image plugin, which reading any image loads (the tests read SVG with it).
declare -A installed=() provider=() closure=()
while read -r kind name virtual; do
  if [ "$kind" = package ]; then
    installed[$name]=1
  else
    provider[$virtual]+=" $name"
  fi
done < <(dpkg-query -W -f='${db:Status-Status}\t${Package}\t${Provides}\n' | awk -F '\t' '$1 == "installed" {
  print "package", $2
  n = split($3, virtuals, ",")
  for (i = 1; i <= n; i++) {
    sub(/\(.*\)/, "", virtuals[i])
    gsub(/ /, "", virtuals[i])
    if (virtuals[i] != "") print "provides", $2, virtuals[i]
  }
}')
wanted="$(field Depends), libxcursor1, libqt6svg6"
while [ -n "$wanted" ]; do
  next=()
  read -ra names <<<"$(sed 's/([^)]*)//g; s/\[[^]]*\]//g; s/[,|]/ /g' <<<"$wanted")"
  for name in "${names[@]}"; do
    name=${name%%:*}
    for package in $([ -n "${installed[$name]:-}" ] && echo "$name") ${provider[$name]:-}; do
      [ -z "${closure[$package]:-}" ] || continue
      closure[$package]=1
      next+=("$package")
    done
  done
  wanted=""
  [ ${#next[@]} -eq 0 ] || wanted=$(dpkg-query -W -f='${Depends}, ${Pre-Depends}, ' "${next[@]}")
done
dpkg-query -L "${!closure[@]}" 2>/dev/null | LC_ALL=C sort -u >"$work/closure-files"

# On an X display, the windows start with that alone: every shared object the
# running program has mapped is the unpacked tree's or a file of those
# packages (on the merged /usr, /usr/lib is also /lib). Its window shows the
# built-in icon in every size, with no icon theme installed that holds it.
start_xvfb "$work" -screen 0 1280x1024x24 || exit 1
pids+=("$XVFB_PID")
# Nothing of the desktop session that would make Qt load more: a theme, plugin paths.
env -i PATH="$PATH" HOME="$HOME" LANG=C.UTF-8 XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-}" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
  "$program" >"$work/xcb.log" 2>&1 &
pid=$!
pids+=("$pid")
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
  awk '$6 ~ /\.so(\.[0-9]+)*$/ { print $6 }' "/proc/$pid/maps" | LC_ALL=C sort -u >"$work/mapped"
  grep -q '/libqxcb\.so$' "$work/mapped" || fail "the xcb platform plugin is not loaded: $(cat "$work/mapped")"
  while read -r object; do
    [[ $object == "$root"/* ]] && continue
    grep -qxF -e "$object" -e "${object#/usr}" "$work/closure-files" && continue
    fail "$object, of $(dpkg -S "$object" 2>/dev/null || echo 'no package'), is none of Depends"
  done <"$work/mapped"
  echo "on xcb: $(wc -l <"$work/mapped") shared objects mapped, of the tree and ${#closure[@]} packages"
fi

kill "$pid" 2>/dev/null || true
wait "$pid" || true

# The second build, of the same sources in other folders, gives the same bytes.
if [ -n "$second" ]; then
  if wait "$second"; then
    sums=$(cd "$work" && sha256sum "a/$(basename "$deb")" "b/$(basename "$deb")")
    echo "$sums"
    [ "$(cut -d' ' -f1 <<<"$sums" | uniq | wc -l)" -eq 1 ] || fail "two builds in two folders differ"
  else
    cat "$work/b.log" >&2
    fail "the second package build"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "package $(basename "$deb"): all checks passed"
