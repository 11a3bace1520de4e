#!/usr/bin/env bash
# Renders the PNG icons from the SVG; their output is committed, so the build
# needs no SVG renderer. Run again after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh librsvg2-bin

theme=data/icons/hicolor
svg=$theme/scalable/apps/org.corvane.Corvane.svg
for size in 16 32 48 64 128 256; do
  mkdir -p "$theme/${size}x${size}/apps"
  rsvg-convert --width "$size" --height "$size" "$svg" --output "$theme/${size}x${size}/apps/org.corvane.Corvane.png"
done
