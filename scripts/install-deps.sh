#!/usr/bin/env bash
# Installs only the Debian packages that are missing; quick when all are present.
set -euo pipefail

packages=(
  g++ cmake ninja-build make
  qt6-base-dev            # Widgets, PrintSupport, Test (and moc)
  libgtest-dev
  fonts-liberation        # metric-compatible Arial, also stands in for MS Sans Serif
  poppler-utils           # pdftotext, to read printouts back in the tests
  libcups2-dev            # the printout goes to the spooler through libcups
  cups printer-driver-cups-pdf  # a private scheduler with a PDF queue in the tests
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
