#!/usr/bin/env bash
# Draws Dovetome's application icon (a folded paper sheet on a teal tile) at the sizes the host installs.
set -euo pipefail
cd "$(dirname "$0")/.."
out=host/data/icons
mkdir -p "$out"
master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT
convert -size 512x512 xc:none \
  -fill '#1f6f78' -draw 'roundrectangle 24,24 488,488 96,96' \
  -fill '#ffffff' -draw 'polygon 148,104 308,104 372,168 372,408 148,408' \
  -fill '#b9dfe2' -draw 'polygon 308,104 372,168 308,168' \
  -fill '#1f6f78' -draw 'rectangle 188,216 332,236' -draw 'rectangle 188,268 332,288' \
  -draw 'rectangle 188,320 288,340' \
  "$master"
for size in 16 32 48 64 128 256; do
  convert "$master" -resize "${size}x${size}" -strip "PNG32:$out/dovetome-$size.png"
done
