#!/usr/bin/env bash
# make-kinds.sh ROOT N [KIND...]
# Folders of N photos of one kind each, the way phones and cameras write them, all made from
# the photos of make-photos.sh (plasma fractal + grain, BASE_SIZE, default 4000 x 3000, q90
# 4:2:0), into ROOT/KIND. Without KIND: every kind but heic and heicgrid (slow to encode).
#   baseline       the corpus itself (hard links of ROOT/base)
#   progressive    jpegtran -progressive of the corpus (lossless)
#   orient         the corpus stored turned, with Exif orientation 6 and 8 alternately (the
#                  pixels turned by jpegtran, so that the upright picture is the corpus photo)
#   cmyk           CMYK JPEGs (libvips' CMYK profile, embedded), q90
#   mp24, mp48     the corpus generator at 6000 x 4000 and 8000 x 6000
#   progressive48  jpegtran -progressive of mp48
#   png8, png16    8- and 16-bit PNGs of the corpus
#   tiff           LZW TIFFs of the corpus
#   tiff16         16-bit LZW TIFFs of the corpus
#   webp           WebP q90 of the corpus
#   heic           HEIC q50 of the corpus (about 10 s of CPU a photo), one HEVC picture each
#   heicgrid       HEIC q50 as phones write it: a grid of 512 x 512 HEVC tiles (about 40 s of
#                  CPU a photo; written by the benchmarks' make_grid_heic, MAKE_GRID_HEIC names it)
#   mixed          hard links of every other photo of baseline, progressive, orient, cmyk,
#                  png8, png16, tiff and webp: 4N files
# A kind is a function kind_NAME below that writes one file: add a kind by adding one.
# MP24_SIZE and MP48_SIZE (default 6000x4000, 8000x6000) size the larger kinds.
# Existing files are kept (delete a folder to remake it). Names keep the corpus's mixed case.
# Needs: imagemagick, libjpeg-turbo-progs, libvips-tools, libimage-exiftool-perl (Debian).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 ROOT N [KIND...]" >&2; exit 2; }
ROOT=$1 N=$2
shift 2
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PHOTOS=$HERE/make-photos.sh
export MAKE_GRID_HEIC=${MAKE_GRID_HEIC:-$HERE/../../build/bench/make_grid_heic}
KINDS=("$@")
[ ${#KINDS[@]} -gt 0 ] || KINDS=(baseline progressive orient cmyk mp24 mp48 progressive48 png8 png16 tiff webp mixed)
for t in jpegtran:libjpeg-turbo-progs vips:libvips-tools exiftool:libimage-exiftool-perl convert:imagemagick; do
  command -v "${t%%:*}" >/dev/null || { echo "missing ${t%%:*}: apt-get install ${t#*:}" >&2; exit 1; }
done
mkdir -p "$ROOT"

# The corpus at SIZE in DIR (made once).
corpus() {  # corpus DIR SIZE
  [ "$(find "$1" -maxdepth 1 -type f 2>/dev/null | wc -l)" -ge "$N" ] || bash "$PHOTOS" "$1" "$N" "$2" >/dev/null
}

# Each kind_NAME SRC DEST_WITHOUT_EXTENSION I writes one file (its own extension).
kind_baseline() { ln -f "$1" "$2.${1##*.}"; }
kind_progressive() { jpegtran -progressive -copy all -outfile "$2.part" "$1" && mv "$2.part" "$2.${1##*.}"; }
kind_orient() {
  local o=$(( $3 % 2 ? 6 : 8 )) turn
  turn=$([ "$o" -eq 6 ] && echo 270 || echo 90)   # stored turned back, shown upright
  jpegtran -rotate "$turn" -trim -copy all -outfile "$2.part" "$1"
  exiftool -q -overwrite_original -n -Orientation="$o" "$2.part"
  mv "$2.part" "$2.${1##*.}"
}
kind_cmyk() { vips icc_transform "$1" "$2.part.jpg[Q=90]" cmyk && mv "$2.part.jpg" "$2.${1##*.}"; }
kind_mp24() { ln -f "$1" "$2.${1##*.}"; }
kind_mp48() { ln -f "$1" "$2.${1##*.}"; }
kind_progressive48() { kind_progressive "$@"; }
kind_png8() { vips copy "$1" "$2.part.png" && mv "$2.part.png" "$2.png"; }
kind_png16() { vips colourspace "$1" "$2.part.png" rgb16 && mv "$2.part.png" "$2.png"; }
kind_tiff() { vips copy "$1" "$2.part.tif[compression=lzw]" && mv "$2.part.tif" "$2.tif"; }
kind_tiff16() { vips colourspace "$1" "$2.part.tif[compression=lzw]" rgb16 && mv "$2.part.tif" "$2.tif"; }
kind_webp() { vips copy "$1" "$2.part.webp[Q=90]" && mv "$2.part.webp" "$2.webp"; }
kind_heic() { vips copy "$1" "$2.part.heic[Q=50]" && mv "$2.part.heic" "$2.heic"; }
kind_heicgrid() { "$MAKE_GRID_HEIC" "$1" "$2.part.heic" 50 && mv "$2.part.heic" "$2.heic"; }

source_of() {  # the corpus a kind is made from
  case $1 in
    mp24) echo "$ROOT/base24 ${MP24_SIZE:-6000x4000}" ;;
    mp48|progressive48) echo "$ROOT/base48 ${MP48_SIZE:-8000x6000}" ;;
    *) echo "$ROOT/base ${BASE_SIZE:-4000x3000}" ;;
  esac
}

one() {  # one KIND SRC_DIR DEST_DIR FILE I
  local stem=${4%.*}
  compgen -G "$3/$stem.*" >/dev/null && return 0
  "kind_$1" "$2/$4" "$3/$stem" "$5"
}
export -f one kind_baseline kind_progressive kind_orient kind_cmyk kind_mp24 kind_mp48 \
  kind_progressive48 kind_png8 kind_png16 kind_tiff kind_tiff16 kind_webp kind_heic kind_heicgrid

for kind in "${KINDS[@]}"; do
  dest=$ROOT/$kind
  mkdir -p "$dest"
  if [ "$kind" = mixed ]; then
    # Links into the other kinds' folders, round-robin, distinct names.
    parts=(baseline progressive orient cmyk png8 png16 tiff webp)
    bash "$0" "$ROOT" "$N" "${parts[@]}"
    for p in "${parts[@]}"; do
      i=0
      while IFS= read -r f; do
        i=$((i + 1))
        [ $((i % 2)) -eq 0 ] || continue   # every other photo of each kind: 4N in all
        ln -f "$f" "$dest/${p}_$(basename "$f")"
      done < <(find "$ROOT/$p" -maxdepth 1 -type f | LC_ALL=C sort)
    done
    echo "$(find "$dest" -maxdepth 1 -type f | wc -l) files in $dest"
    continue
  fi
  declare -F "kind_$kind" >/dev/null || { echo "unknown kind: $kind" >&2; exit 2; }
  read -r src size <<<"$(source_of "$kind")"
  corpus "$src" "$size"
  i=0
  while IFS= read -r f; do
    i=$((i + 1))
    printf '%s\0%s\0%s\0%s\0%s\0' "$kind" "$src" "$dest" "$(basename "$f")" "$i"
  done < <(find "$src" -maxdepth 1 -type f | LC_ALL=C sort) |
    xargs -0 -n 5 -P "${JOBS:-4}" bash -c 'one "$@"' _
  echo "$(find "$dest" -maxdepth 1 -type f | wc -l) files in $dest"
done
