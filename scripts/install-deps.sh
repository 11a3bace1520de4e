#!/usr/bin/env bash
# Installs only the Debian packages that are missing; quick when all are present.
# Usage: install-deps.sh [--test] [PACKAGE...]
set -euo pipefail

# What building and running need: make run, make install, make man, make package.
packages=(
  g++ cmake ninja-build make
  qt6-base-dev            # Widgets, PrintSupport, Test (and moc)
  libcups2-dev            # the printout goes to the spooler through libcups
  liburing-dev            # io_uring: the queued passes of the transfer profiles
  fonts-liberation        # metric-compatible Arial, also stands in for MS Sans Serif
  dpkg-dev file           # dpkg-shlibdeps and file: CPack finds the package's Depends with them
  git                     # the package's time stamps are the last commit's
)
# What the tests and the bench need beside it (make test, make bench: --test).
testing=(
  libgtest-dev
  poppler-utils           # pdftotext, to read printouts back in the tests
  lintian mandoc          # the package and its manual page as Debian checks them
  devscripts              # hardening-check
  desktop-file-utils      # desktop-file-validate
  appstream               # appstreamcli validate
  xvfb x11-utils          # Xvfb, xwininfo and xprop: the unpacked program's window
  xdotool                 # keys for a program on an Xvfb display
  libxcb-damage0-dev      # the bench watches windows map and draw on its own Xvfb
  cups printer-driver-cups-pdf  # a private scheduler with a PDF queue in the tests
  qt6-gtk-platformtheme   # the GNOME and Xfce desktops' theme, which the window tests run under too
  bindfs                  # a FUSE folder: the test-file claim where locks stay on this machine
  ansible-core            # the fleet playbook of examples/ansible, run against localhost
  python3-jsonschema      # the JSON records checked against data/corvane-result.schema.json
  qt6-svg-dev             # the tests read the SVG pictures back with Qt's renderer
  ntfs-3g exfat-fuse exfatprogs fusefat dosfstools  # FUSE drivers of disk filesystems, on loop devices in the tests
  xfsprogs btrfs-progs    # the benchmark's xfs and btrfs on loop devices; a btrfs quota group in the error tests
  dmsetup                 # a device that fails its reads, for the error tests, where the kernel has device-mapper
  dbus-daemon dbus-session-bus-common at-spi2-core python3-pyatspi  # the windows over AT-SPI, as screen readers read them
  g++-aarch64-linux-gnu   # the sources syntax-checked for arm64 too
)
if [ "${1:-}" = --test ]; then
  packages+=("${testing[@]}")
  shift
fi
# A script with needs of its own names them as arguments.
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
# Another install in progress (a second checkout's build) is waited for.
lock=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock[@]}" update
DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y --no-install-recommends "${missing[@]}"
