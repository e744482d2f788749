#!/usr/bin/env bash
# Draws the application icon: writes OUT/tilebreaker.svg from the vector
# description below and renders it with ImageMagick to OUT/<N>/tilebreaker.png
# for the hicolor theme's sizes.
#
#   bash packaging/make_icon.sh OUT
#
# The picture: a terrain tile taken apart into its four quadrant candidates
# (grass, sand, water, rock), with a mask's diagonal edge across it.
set -euo pipefail
out=${1:?usage: make_icon.sh OUT}
mkdir -p "$out"
cat >"$out/tilebreaker.svg" <<'SVG'
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <rect x="8" y="8" width="240" height="240" rx="28" fill="#2f4f2e"/>
  <rect x="22" y="22" width="102" height="102" rx="6" fill="#79a94a"/>
  <rect x="132" y="22" width="102" height="102" rx="6" fill="#d8c07a"/>
  <rect x="132" y="132" width="102" height="102" rx="6" fill="#3d7dbd"/>
  <rect x="22" y="132" width="102" height="102" rx="6" fill="#8c8c86"/>
  <path d="M34 222 L222 34" stroke="#ffffff" stroke-width="12" stroke-linecap="round"/>
  <path d="M34 222 L222 34" stroke="#2f4f2e" stroke-width="4" stroke-linecap="round" stroke-dasharray="10 14"/>
</svg>
SVG
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$out/$size"
  convert -background none -density 96 "$out/tilebreaker.svg" -resize "${size}x${size}" \
    -strip "PNG32:$out/$size/tilebreaker.png"
done
