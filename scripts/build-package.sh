#!/usr/bin/env bash
# Builds the Debian package: the program alone, in a Release build folder of its
# own, packed by CPack with every time stamp set to SOURCE_DATE_EPOCH, so that
# one commit gives the same .deb in any folder at any time. SOURCE_DATE_EPOCH is
# the time of the last commit unless the caller sets it; a copy without its git
# history (a release tarball) takes the date of the changelog's newest entry.
# Usage: build-package.sh SOURCE_DIR BUILD_DIR OUTPUT_DIR
set -euo pipefail
source=$(realpath "$1")
build=$(realpath -m "$2")
out=$(realpath -m "$3")

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  # A clone that another user owns is still ours to read.
  git() { command git -c safe.directory='*' -C "$source" "$@"; }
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
