#!/usr/bin/env bash
# Builds the Debian packages as `make package` does, in a Release build folder
# of its own, and checks what a user's machine gets: corvane-cli, the command
# line with no graphical library, and corvane, the windows on top of it. Their
# control fields, their files and modes, lintian's verdict, hardened binaries,
# one version, release date and home page everywhere, metadata that validates,
# and programs that start from the unpacked tree with nothing but what Depends
# brings. A second build of the same sources in other folders, under umask
# 077, must give the same bytes.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR VERSION HOMEPAGE (the version
# the packages': the project version, a hyphen, the Debian revision)
set -euo pipefail
. "$(dirname "$0")/support/xvfb.sh"
build=$1
source=$2
version=$3
homepage=$4
upstream_version=${version%-*}
id=org.corvane.Corvane
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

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
# in a fresh checkout, and their modes those of a checkout under umask 077.
# A checkout of another user's: that folder alone is trusted, by its name.
git() { command git -c safe.directory="$(realpath "$source")" -C "$source" "$@"; }
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" -ef "$source" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  mkdir -p "$work/b/src"
  git ls-files -z --cached --others --exclude-standard |
    tar -C "$source" --null -T - --ignore-failed-read -cf - 2>/dev/null |
    (umask 077 && tar -C "$work/b/src" --no-same-permissions -xmf -)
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
  (umask 077 && bash "$work/b/src/scripts/build-package.sh" "$work/b/src" "$work/b/build" "$work/b") >"$work/b.log" 2>&1 &
  second=$!
  pids+=("$second")
fi
if ! wait "${pids[0]}"; then
  cat "$work/a.log" >&2
  echo "FAIL: the package build" >&2
  exit 1
fi
cli_deb=$work/a/corvane-cli_${version}_$arch.deb
windows_deb=$work/a/corvane_${version}_$arch.deb
debs=("$cli_deb" "$windows_deb")
made=$(cd "$work/a" && ls -- *.deb | tr '\n' ' ')
if [ "$made" != "$(basename "$cli_deb") $(basename "$windows_deb") " ]; then
  echo "FAIL: cpack made '$made', not corvane-cli's and corvane's packages alone" >&2
  exit 1
fi
deb_of() { if [ "$1" = corvane-cli ]; then echo "$cli_deb"; else echo "$windows_deb"; fi; }
field() { dpkg-deb --field "$(deb_of "$1")" "$2"; }

# Every time stamp is the last commit's at the latest and root owns every
# member: ar's headers (60 bytes, the time at 16) and both tars. The files are
# in sorted order, not in that of the build folder's directories (the control
# members and the ar members are in the fixed order of CPack and of the
# format). Folders are 0755 and files 0644 but for the programs and the
# example script (0755), whatever the umask of the build.
latest=$(TZ=UTC date -d "@$SOURCE_DATE_EPOCH" '+%F %T')
for deb in "${debs[@]}"; do
  name=$(basename "$deb")
  size=$(stat -c %s "$deb")
  offset=8
  while [ "$offset" -lt "$size" ]; do
    header=$(dd if="$deb" iflag=skip_bytes,count_bytes skip="$offset" count=60 status=none)
    stamp=${header:16:12}
    member_size=${header:48:10}
    [ "${stamp// /}" -le "$SOURCE_DATE_EPOCH" ] || fail "$name: ar member ${header:0:16} is dated ${stamp// /}"
    offset=$((offset + 60 + ${member_size// /} + ${member_size// /} % 2))
  done
  for part in --ctrl-tarfile --fsys-tarfile; do
    dpkg-deb "$part" "$deb" | TZ=UTC tar -tv --full-time --numeric-owner >"$work/members"
    awk -v latest="$latest" '$2 != "0/0" || $4 " " $5 > latest { print }' "$work/members" >"$work/late"
    [ ! -s "$work/late" ] || fail "$name: dpkg-deb $part: not root's or later than $latest: $(cat "$work/late")"
  done
  awk '{ print $6 }' "$work/members" >"$work/names"
  LC_ALL=C sort -c "$work/names" 2>/dev/null || fail "$name: the files are not sorted: $(cat "$work/names")"
  awk '!($1 == "drwxr-xr-x" && $6 ~ /\/$/ || $1 == "-rw-r--r--" || $1 == "lrwxrwxrwx" ||
         $1 == "-rwxr-xr-x" && $6 ~ /^\.\/usr\/bin\/|\/examples\/.*\.py$/) { print $1, $6 }' "$work/members" >"$work/modes"
  [ ! -s "$work/modes" ] || fail "$name: modes: $(cat "$work/modes")"
done

# Control fields. Both name the one source and the project's home page.
while read -r package name expected; do
  [ "$(field "$package" "$name")" = "$expected" ] ||
    fail "$package: $name is '$(field "$package" "$name")', not '$expected'"
done <<FIELDS
corvane-cli Package corvane-cli
corvane-cli Version $version
corvane-cli Architecture $arch
corvane-cli Section utils
corvane-cli Source corvane
corvane-cli Homepage $homepage
corvane-cli Recommends
corvane Package corvane
corvane Version $version
corvane Architecture $arch
corvane Section utils
corvane Source corvane
corvane Homepage $homepage
corvane Recommends qt6-wayland
FIELDS
for package in corvane-cli corvane; do
  field $package Maintainer | grep -Eq '^[^<]+ <[^@>]+@[^>]+>$' ||
    fail "$package: Maintainer '$(field $package Maintainer)' is not 'Name <address>'"
  [ "$(field $package Description | wc -l)" -ge 2 ] || fail "$package: Description has no long text"
done
[ "$(field corvane-cli Description | head -1)" != "$(field corvane Description | head -1)" ] ||
  fail "the two packages have one summary: $(field corvane Description | head -1)"
address=$(field corvane-cli Maintainer | sed 's/.*<\(.*\)>/\1/')

# Depends: what dpkg-shlibdeps found in each program's libraries, nothing that
# only the tests link, and for corvane-cli no graphical or printing library.
# corvane needs corvane-cli of its own version, and the font that no linked
# library names. The platform plugins of qt6-qpa-plugins are not the
# program's: xcb comes with libqt6gui6.
[[ ", $(field corvane Depends), " == *", corvane-cli (= $version), "* ]] ||
  fail "corvane's Depends lacks 'corvane-cli (= $version)': $(field corvane Depends)"
[[ ", $(field corvane Depends), " == *", fonts-liberation | fonts-liberation2, "* ]] ||
  fail "corvane's Depends lacks 'fonts-liberation | fonts-liberation2': $(field corvane Depends)"
while read -r package rule names; do
  depends=" $(field "$package" Depends | sed 's/ *([^)]*)//g; s/[,|]/ /g') "
  for name in $names; do
    if [ "$rule" = names ]; then
      [[ $depends == *" $name "* ]] || fail "$package: Depends lacks $name: $(field "$package" Depends)"
    else
      [[ $depends != *" $name "* ]] || fail "$package: Depends names $name: $(field "$package" Depends)"
    fi
  done
done <<'DEPENDS'
corvane-cli names libc6 libstdc++6 libqt6core6
corvane-cli lacks libqt6gui6 libqt6widgets6 libqt6printsupport6 libcups2 fonts-liberation corvane
corvane names libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libcups2
corvane-cli lacks qt6-qpa-plugins libqt6test6 libgtest-dev libasan8 libubsan1
corvane lacks qt6-qpa-plugins libqt6test6 libgtest-dev libasan8 libubsan1
DEPENDS

# The file lists, exactly: nothing missing, nothing that belongs to the build.
# The examples are the playbook's folder of the sources.
if [ -d "$work/b/src" ]; then
  (cd "$work/b/src" && find examples/ansible -type f) >"$work/examples"
else
  (cd "$source" && find examples/ansible -type f ! -path '*/__pycache__/*') >"$work/examples"
fi
{
  echo ./usr/bin/corvane-cli
  echo ./usr/share/corvane/corvane-result.schema.json
  echo ./usr/share/doc/corvane-cli/changelog.Debian.gz
  echo ./usr/share/doc/corvane-cli/copyright
  sed 's|^|./usr/share/doc/corvane-cli/|' "$work/examples"
  echo ./usr/share/lintian/overrides/corvane-cli
  echo ./usr/share/man/man1/corvane-cli.1.gz
} | LC_ALL=C sort >"$work/expected.corvane-cli"
{
  echo ./usr/bin/corvane
  echo ./usr/share/applications/$id.desktop
  echo ./usr/share/doc/corvane/changelog.Debian.gz
  echo ./usr/share/doc/corvane/copyright
  for size in 16 32 48 64 128 256; do
    echo ./usr/share/icons/hicolor/${size}x${size}/apps/$id.png
  done
  echo ./usr/share/icons/hicolor/scalable/apps/$id.svg
  echo ./usr/lib/$multiarch/corvane/libcorvane-print.so
  echo ./usr/share/lintian/overrides/corvane
  echo ./usr/share/man/man1/corvane.1.gz
  echo ./usr/share/metainfo/$id.metainfo.xml
} | LC_ALL=C sort >"$work/expected.corvane"
# Both unpacked into one tree, as an install of both lays them out.
root=$work/root
for package in corvane-cli corvane; do
  dpkg-deb -x "$(deb_of $package)" "$root"
  dpkg-deb -c "$(deb_of $package)" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort >"$work/actual"
  diff -u "$work/expected.$package" "$work/actual" >&2 || fail "$package: file list"
done

# The files of the packages that a Depends brings, recursively, as this
# machine has them: of alternatives each one installed, of a virtual package
# each installed provider; corvane-cli's Depends from its package.
declare -A installed=() provider=()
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
# closure_files OUT DEPENDS
closure_files() {
  local out=$1 wanted=$2 name package names next
  local -A closure=()
  while [ -n "$wanted" ]; do
    read -ra names <<<"$(sed 's/([^)]*)//g; s/\[[^]]*\]//g; s/[,|]/ /g' <<<"$wanted")"
    wanted=""
    next=()
    for name in "${names[@]}"; do
      name=${name%%:*}
      if [ "$name" = corvane-cli ]; then
        [ -n "${closure[$name]:-}" ] || wanted+="$(field corvane-cli Depends), "
        closure[$name]=1
        continue
      fi
      for package in $([ -n "${installed[$name]:-}" ] && echo "$name") ${provider[$name]:-}; do
        [ -z "${closure[$package]:-}" ] || continue
        closure[$package]=1
        next+=("$package")
      done
    done
    [ ${#next[@]} -eq 0 ] || wanted+=$(dpkg-query -W -f='${Depends}, ${Pre-Depends}, ' "${next[@]}")
  done
  unset 'closure[corvane-cli]'
  dpkg-query -L "${!closure[@]}" 2>/dev/null | LC_ALL=C sort -u >"$out"
}
# mapped_from PID CLOSURE_FILES PROGRAM: every shared object the process has
# mapped is the unpacked tree's or a file of those packages (on the merged
# /usr, /usr/lib is also /lib); they are left in $work/mapped.
mapped_from() {
  local object
  awk '$6 ~ /\.so(\.[0-9]+)*$/ { print $6 }' "/proc/$1/maps" | LC_ALL=C sort -u >"$work/mapped"
  while read -r object; do
    [[ $object == "$root"/* ]] && continue
    grep -qxF -e "$object" -e "${object#/usr}" "$2" && continue
    fail "$3: $object, of $(dpkg -S "$object" 2>/dev/null || echo 'no package'), is none of its Depends"
  done <"$work/mapped"
}

# The unpacked command line runs a benchmark. In its first settle pause, once
# the test file is full, all it loads is loaded: none of it graphical, and
# nothing but what corvane-cli's Depends bring. The run goes on beside the
# checks below, and is waited for at the end.
closure_files "$work/cli-files" "$(field corvane-cli Depends)"
mkdir -p "$work/drive"
env -i PATH="$PATH" HOME="$HOME" LANG=C.UTF-8 "$root/usr/bin/corvane-cli" --run --size 1mb --drive "$work/drive" \
  >"$work/cli.out" 2>"$work/cli.err" &
cli_pid=$!
pids+=("$cli_pid")
for _ in $(seq 600); do
  [ "$(stat -c %s "$work/drive/KORVA.\$\$\$" 2>/dev/null)" = 1048576 ] && break
  kill -0 "$cli_pid" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$cli_pid" 2>/dev/null; then
  mapped_from "$cli_pid" "$work/cli-files" corvane-cli
  ! grep -E '/lib(Qt6(Gui|Widgets|PrintSupport|DBus)|X11|xcb|GL|EGL|cups)[.-]' "$work/mapped" >&2 ||
    fail "corvane-cli has mapped a graphical or printing library"
  echo "corvane-cli running: $(wc -l <"$work/mapped") shared objects mapped, of the tree and its Depends"
else
  fail "the unpacked corvane-cli's run ended before its first pause: $(cat "$work/cli.err")"
fi

for size in 16 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$png" ] || continue
  # Width and height, from the PNG's header chunk.
  read -r width height < <(od -An -tu4 --endian=big -j16 -N8 "$png") || true
  [ "$width $height" = "$size $size" ] || fail "$png is ${width}x$height"
done

# lintian, as a Debian packager runs it, on both at once: no error or
# warning, and every other tag that stays is overridden with its reason in
# the package. Its scratch files in the test's own folder, which goes with the test.
mkdir -p "$work/lintian-tmp"
TMPDIR=$work/lintian-tmp lintian -i -I --pedantic --show-overrides "${debs[@]}" >"$work/lintian" 2>&1 || true
cat "$work/lintian"
! grep -E '^[EWIPX]: ' "$work/lintian" >&2 || fail "lintian tags that are neither fixed nor overridden"

# Hardened as dpkg-buildflags (hardening=+all) asks, plus stack-clash and
# control-flow protection, in every compile and link of the programs.
# hardening-check sees these in the binary, all but the control-flow marking:
# Debian 12's crti.o and Scrt1.o carry none, so the linker marks no program here.
[ -s "$build/package/compile_commands.json" ] || fail "no compile commands in $build/package"
for flag in $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS) \
  $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS | sed 's/-g //; s/-ffile-prefix-map=[^ ]*//') \
  -fstack-clash-protection -fcf-protection; do
  grep '"command"' "$build/package/compile_commands.json" | grep -v -F -e " $flag " >"$work/without" || true
  [ ! -s "$work/without" ] || fail "compiled without $flag: $(head -1 "$work/without")"
done
for program in corvane-cli corvane; do
  binary=$root/usr/bin/$program
  hardening-check --nocfprotection "$binary" || fail "hardening-check $program"
  link=$(grep -A3 "^build $program:" "$build/package/build.ninja" | grep 'LINK_FLAGS') || true
  for flag in $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS); do
    [[ " $link " == *" $flag "* ]] || fail "$program linked without $flag: $link"
  done
  sections=$(readelf -SW "$binary" | grep -oE ' \.(comment|symtab|debug[a-z_]*|note) ' || true)
  [ -z "$sections" ] || fail "$program is not stripped, has:$sections"
  ! grep -aF -e "$source" -e "$build" "$binary" >/dev/null || fail "$program holds a path of the build"
done

# One version, one release date and one home page: the changelog's newest
# entry is the packages' version, the manual page and the AppStream data give
# its date, and the home page and the address for bugs are the same in the
# control files, the copyright files, --help and the manual page.
for package in corvane-cli corvane; do
  changelog=$root/usr/share/doc/$package/changelog.Debian.gz
  zcat "$changelog" | cmp -s - "$source/data/debian/changelog" ||
    fail "$package: changelog.Debian.gz is not data/debian/changelog"
  grep -qx "Source: $homepage" "$root/usr/share/doc/$package/copyright" ||
    fail "$package: the copyright file's $(grep '^Source:' "$root/usr/share/doc/$package/copyright")"
done
[ "$(zcat "$changelog" | dpkg-parsechangelog -l - -S Version)" = "$version" ] ||
  fail "the changelog's newest entry is not $version"
release_date=$(TZ=UTC date -d "$(zcat "$changelog" | dpkg-parsechangelog -l - -S Date)" +%F)
# The page documents the command line, in corvane-cli's package; corvane's
# is a link to it, which corvane's Depends keeps from dangling.
man_page=$root/usr/share/man/man1/corvane-cli.1.gz
[ "$(readlink "$root/usr/share/man/man1/corvane.1.gz")" = corvane-cli.1.gz ] ||
  fail "corvane.1.gz is not a link to corvane-cli.1.gz: $(ls -l "$root/usr/share/man/man1/")"
zcat "$man_page" | cmp -s - "$source/data/corvane.1" || fail "the man page is not data/corvane.1"
zcat "$man_page" | grep -qxF ".TH CORVANE 1 $release_date \"Corvane $upstream_version\" \"User Commands\"" ||
  fail "the man page's title line: $(zcat "$man_page" | grep '^\.TH')"
zcat "$man_page" | grep -qxF 'corvane, corvane\-cli \- disk throughput benchmark' ||
  fail "the man page's NAME: $(zcat "$man_page" | sed -n '/^\.SH NAME/{n;p}')"
grep -qF "<release version=\"$upstream_version\" date=\"$release_date\"/>" "$root/usr/share/metainfo/$id.metainfo.xml" ||
  fail "the AppStream release: $(grep '<release ' "$root/usr/share/metainfo/$id.metainfo.xml")"
report=$(zcat "$man_page" | mandoc -T lint -W warning 2>&1) || fail "mandoc -T lint: $report"
cmp -s "$root/usr/share/corvane/corvane-result.schema.json" "$source/data/corvane-result.schema.json" ||
  fail "the installed schema is not data/corvane-result.schema.json"
ends=$'Report bugs to: '$address$'\nCorvane home page: <'$homepage'>'
for program in corvane-cli corvane; do
  [ "$(timeout 5 "$root/usr/bin/$program" --help | tail -2)" = "$ends" ] ||
    fail "$program --help does not end with '$ends'"
done
zcat "$man_page" | tr '\n' ' ' | grep -qF "Report bugs to: $address .br Corvane home page: <$homepage>" ||
  fail "the man page does not give '$address' and '$homepage'"

# Desktop entry and AppStream data, validated where they are installed; the
# tree check also finds the desktop entry that the metainfo launches.
desktop=$root/usr/share/applications/$id.desktop
report=$(desktop-file-validate "$desktop" 2>&1) || true
[ -z "$report" ] || fail "desktop-file-validate: $report"
report=$(appstreamcli validate-tree --no-net "$root" 2>&1) || fail "appstreamcli validate-tree: $report"
grep -qx "Icon=$id" "$desktop" || fail "desktop entry's icon is not $id"
grep -qx "Exec=corvane" "$desktop" || fail "desktop entry does not start corvane"
grep -q "<id>$id</id>" "$root/usr/share/metainfo/$id.metainfo.xml" || fail "metainfo's id is not $id"

# The unpacked programs start with the system's libraries: --version prints
# the version, the copyright line of LICENSE and the licence, and ends.
copyright_line=$(grep -m1 '^Copyright (c) ' "$source/LICENSE")
for program in corvane-cli corvane; do
  started=$(timeout 5 "$root/usr/bin/$program" --version 2>/dev/null; echo "exit $?")
  [ "$(sed -n '1p;2p;$p' <<<"$started")" = "Corvane $upstream_version"$'\n'"$copyright_line"$'\nexit 0' ] ||
    fail "the unpacked $program, given --version: '$started'"
  grep -q '^License MIT: ' <<<"$started" || fail "$program --version names no licence: '$started'"
done

# The printout's library takes the symbols of the program's layers from the
# program that loads it: each of them resolves against the unpacked corvane.
preloaded=$(LD_BIND_NOW=1 LD_PRELOAD="$root/usr/lib/$multiarch/corvane/libcorvane-print.so" "$root/usr/bin/corvane" --version \
  2>&1 >/dev/null) || fail "libcorvane-print.so does not load into the unpacked corvane: $preloaded"

# On an X display, the windows start with that alone, and with the libraries
# that Qt loads only if it finds them and does without, where installed:
# libXcursor, for the cursor theme, in the xcb plugin; the image plugins of
# libqt6svg6 and qt6-image-formats-plugins, which Qt's icon reader tries. The
# window shows the built-in icon in every size, with no icon theme installed
# that holds it, and its class is the desktop entry's StartupWMClass.
closure_files "$work/windows-files" "$(field corvane Depends), libxcursor1, libqt6svg6, qt6-image-formats-plugins"
start_xvfb "$work" -screen 0 1280x1024x24 || exit 1
pids+=("$XVFB_PID")
# Nothing of the desktop session that would make Qt load more: a theme, plugin paths.
env -i PATH="$PATH" HOME="$HOME" LANG=C.UTF-8 XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-}" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
  "$root/usr/bin/corvane" >"$work/xcb.log" 2>&1 &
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
  # The icon follows the window's first paint.
  expected="Icon (16 x 16) Icon (32 x 32) Icon (48 x 48) Icon (64 x 64) Icon (128 x 128) Icon (256 x 256) "
  for _ in $(seq 100); do
    sizes=$(xprop -len 10000000 -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ') || true
    [ "$sizes" = "$expected" ] && break
    sleep 0.05
  done
  [ "$sizes" = "$expected" ] || fail "window icon sizes: '$sizes'"
  class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
  [ -n "$class" ] && grep -qxF "StartupWMClass=$class" "$desktop" ||
    fail "the window's class is '$class', the desktop entry's: $(grep StartupWMClass "$desktop" || echo none)"
  mapped_from "$pid" "$work/windows-files" corvane
  grep -q '/libqxcb\.so$' "$work/mapped" || fail "the xcb platform plugin is not loaded: $(cat "$work/mapped")"
  # The printout's library and the print stack come with the first printout.
  ! grep -E '/lib(corvane-print|Qt6PrintSupport|cups)\.so' "$work/mapped" >&2 ||
    fail "corvane has mapped the print stack before any printout"
  echo "corvane on xcb: $(wc -l <"$work/mapped") shared objects mapped, of the tree and its Depends"
fi
kill "$pid" 2>/dev/null || true
wait "$pid" || true

# The command line's run, to its end: the ten lines of its report and status 0.
if wait "$cli_pid"; then
  [ "$(grep -c $'\r$' "$work/cli.out")" -eq 10 ] || fail "the unpacked corvane-cli's report: $(cat "$work/cli.out")"
else
  fail "the unpacked corvane-cli's run: status $?, $(cat "$work/cli.err")"
fi

# The second build, of the same sources in other folders under umask 077,
# gives the same bytes.
if [ -n "$second" ]; then
  if wait "$second"; then
    for deb in "${debs[@]}"; do
      sums=$(cd "$work" && sha256sum "a/$(basename "$deb")" "b/$(basename "$deb")")
      echo "$sums"
      [ "$(cut -d' ' -f1 <<<"$sums" | uniq | wc -l)" -eq 1 ] || fail "$(basename "$deb"): two builds in two folders differ"
    done
  else
    cat "$work/b.log" >&2
    fail "the second package build"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "packages $(basename "$cli_deb") and $(basename "$windows_deb"): all checks passed"
