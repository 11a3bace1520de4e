#!/usr/bin/env bash
# Builds the Debian packages: the programs alone, in a Release build folder of its
# own, packed by CPack with every time stamp set to SOURCE_DATE_EPOCH, so that
# one commit gives the same .debs in any folder at any time. SOURCE_DATE_EPOCH is
# the time of the last commit unless the caller sets it; a copy without its git
# history (a release tarball) takes the date of the changelog's newest entry.
# Usage: build-package.sh SOURCE_DIR BUILD_DIR OUTPUT_DIR
set -euo pipefail
# CPack gives the folders it makes and the .deb's own members the modes that
# the umask leaves (install() sets its files' itself): Debian's 0755 and 0644,
# and the same bytes, whatever the caller's umask.
umask 022
source=$(realpath "$1")
build=$(realpath -m "$2")
out=$(realpath -m "$3")

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  # A checkout that another user owns (root packing a user's clone) is read
  # as it is: that one folder is trusted, by its name, and nothing else.
  git() { command git -c safe.directory="$source" -C "$source" "$@"; }
  if [ "$(git rev-parse --show-toplevel 2>/dev/null)" -ef "$source" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  else
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$source/data/debian/changelog" -S Timestamp)
  fi
fi
export SOURCE_DATE_EPOCH

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCORVANE_WERROR=ON
fi
cmake --build "$build" --target corvane corvane-cli
(cd "$build" && cpack -G DEB -B "$out")
