#!/usr/bin/env bash
# What an install costs a machine that has nothing yet: each set of .deb files
# is installed with apt-get, without and with Recommends, into its own copy of
# a minimal Debian 12 (debootstrap --variant=minbase bookworm), and the line
# says how many packages came with it, how many MB they take (apt's Installed-
# Size, in MB of 10^6 bytes as apt gives it) and whether libQt6Gui was among
# them. The minimal system is made once and kept in CHROOT_DIR.
# Usage (as root, with Debian's mirror in reach):
#   install-footprint.sh [--chroot CHROOT_DIR] DEB[,DEB...]...
# e.g. install-footprint.sh corvane-cli_1.12-1_amd64.deb corvane-cli_1.12-1_amd64.deb,corvane_1.12-1_amd64.deb
set -euo pipefail
base=/var/tmp/corvane-minbase
if [ "${1:-}" = --chroot ]; then
  base=$2
  shift 2
fi
[ "$(id -u)" -eq 0 ] || { echo "install-footprint.sh: needs root (debootstrap, chroot)" >&2; exit 2; }
[ $# -gt 0 ] || { echo "usage: install-footprint.sh [--chroot DIR] DEB[,DEB...]..." >&2; exit 2; }
mirror=http://deb.debian.org/debian
if [ ! -x "$base/usr/bin/apt-get" ]; then
  command -v debootstrap >/dev/null || { echo "install-footprint.sh: apt-get install debootstrap" >&2; exit 2; }
  debootstrap --variant=minbase bookworm "$base" "$mirror" >"$base.log" 2>&1 ||
    { cat "$base.log" >&2; exit 1; }
fi

work=$(mktemp -d /var/tmp/corvane-footprint.XXXXXX)
trap 'rm -rf "$work"' EXIT
installed() { chroot "$1" dpkg-query -W -f='${db:Status-Status} ${Package} ${Installed-Size}\n' | awk '$1 == "installed"'; }

printf '%-56s %-22s %8s %8s %s\n' "packages given" apt "packages" "MB" "libQt6Gui"
for set in "$@"; do
  IFS=, read -ra debs <<<"$set"
  for mode in --no-install-recommends --install-recommends; do
    root=$work/root
    cp -a "$base" "$root"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    names=()
    for deb in "${debs[@]}"; do
      cp "$deb" "$root/tmp/"
      names+=("/tmp/$(basename "$deb")")
    done
    installed "$root" >"$work/before"
    # A mount namespace of its own, so that the chroot's /proc goes with it.
    if ! unshare --mount --propagation private sh -c '
      root=$1 && shift && mount -t proc proc "$root/proc" &&
      chroot "$root" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 sh -c "apt-get update -qq && apt-get install -y -qq $*"
    ' sh "$root" "$mode" "${names[@]}" >"$work/apt.log" 2>&1; then
      cat "$work/apt.log" >&2
      echo "install-footprint.sh: apt-get install $mode ${names[*]} failed" >&2
      exit 1
    fi
    installed "$root" >"$work/after"
    read -r count kib < <(LC_ALL=C comm -13 <(sort "$work/before") <(sort "$work/after") |
      awk '{ n++; kib += $3 } END { print n + 0, kib + 0 }')
    gui=no
    grep -q ' libqt6gui6 ' "$work/after" && gui=yes
    given=$(for deb in "${debs[@]}"; do basename "$deb"; done | paste -sd+)
    printf '%-56s %-22s %8d %8.1f %s\n' "$given" "${mode#--}" "$count" "$(awk -v k="$kib" 'BEGIN { print k * 1024 / 1e6 }')" "$gui"
    rm -rf "$root"
  done
done
