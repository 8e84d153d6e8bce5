#!/usr/bin/env bash
# Renders the drawn brand mark and hero into the WebP files the page ships.
# Needs Debian's librsvg2-bin (rsvg-convert) and webp (cwebp).
set -euo pipefail
cd "$(dirname "$0")"
out=../src/assets
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rsvg-convert -w 264 -h 264 l2-marlin-logo.svg -o "$tmp/logo.png"
rsvg-convert -w 1600 -h 900 aden-citadel-hero.svg -o "$tmp/hero.png"
cwebp -quiet -q 88 "$tmp/logo.png" -o "$out/l2-marlin-logo.webp"
cwebp -quiet -q 72 "$tmp/hero.png" -o "$out/aden-citadel-hero.webp"
