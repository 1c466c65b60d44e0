#!/usr/bin/env bash
# Renders the program's icon (dravenly.svg) at the hicolor theme's fixed
# sizes into png/<size>.png. Run from anywhere after a change to the SVG;
# needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p png
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" dravenly.svg --output "png/$size.png"
done
