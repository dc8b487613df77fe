#!/usr/bin/env bash
# make-photos.sh DIR N [WIDTHxHEIGHT]
# N photo-like JPEGs in DIR: a plasma fractal with grain, quality 90, 4:2:0 chroma, about
# 4 MB each at the default 4000 x 3000. File I is seeded by I, so the same arguments give the
# same bytes on every machine with the same ImageMagick. Names cycle through the mixed case
# cameras write, with unpadded numbers (IMG_5.jpg, dsc1.JPG, Photo_2.jpeg, pic3.Jpg,
# Beach-4.jpg), so name order is not creation order; mtimes follow creation order.
# PNGS=K turns K of the N files (evenly spread) into 8-bit PNGs. Files already there are kept.
# Needs imagemagick.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 DIR N [WIDTHxHEIGHT]" >&2; exit 2; }
DIR=$1 N=$2 SIZE=${3:-4000x3000} PNGS=${PNGS:-0}
command -v convert >/dev/null || { echo "$0: needs convert: apt-get install imagemagick" >&2; exit 1; }
STEP=0
[ "$PNGS" -gt 0 ] && STEP=$(( N / PNGS > 0 ? N / PNGS : 1 ))
mkdir -p "$DIR"

photo() {  # photo I
  local i=$1 prefixes=(IMG_ dsc Photo_ pic Beach-) exts=(jpg JPG jpeg Jpg)
  local ext=${exts[i % 4]} format=(-quality 90 -sampling-factor 2x2)
  if [ "$STEP" -gt 0 ] && [ $((i % STEP)) -eq 0 ] && [ $((i / STEP)) -le "$PNGS" ]; then
    ext=png format=(-depth 8 -define "png:exclude-chunks=date,time")
  fi
  local file="$DIR/${prefixes[i % 5]}$i.$ext"
  [ -e "$file" ] && return 0
  convert -limit thread 1 -seed "$i" -size "$SIZE" plasma:fractal -attenuate 0.5 +noise Gaussian \
    "${format[@]}" "$file.part.$ext"
  mv "$file.part.$ext" "$file"
  touch -d "@$((1600000000 + i * 60))" "$file"
}
export -f photo
export DIR SIZE PNGS STEP
seq 1 "$N" | xargs -P "${JOBS:-$(nproc)}" -I{} bash -c 'photo {}'
echo "$N files in $DIR"
