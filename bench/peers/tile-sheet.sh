#!/usr/bin/env bash
# peers.sh DIR OUTDIR
# The peers of the tile sheet on the pictures of DIR (JPEG and PNG, in name order), each on
# a warm page cache: the sheet is 6 columns of pictures fitted into 212 x 162 with a 1-pixel
# white border on white, saved as JPEG.
#   montage           ImageMagick, with its soft drop shadow (its pixel limits raised in
#                     OUTDIR, or Debian's policy stops it past about 500 pictures)
#   vips-one-process  vipsthumbnail over all files, then vips arrayjoin (no shadow: a cost anchor)
#   vips-parallel     the same with one single-threaded vipsthumbnail per core
#   floor-djpeg-seq   libjpeg-turbo at 1/8 scale, one file after another (JPEGs only)
#   floor-djpeg-par   the same, one djpeg per core
# RUNS timed runs each (default 3): a line per run (wall s, CPU s, peak resident MiB of the
# largest process), then "NAME median wall S s, P pictures/s", the line bench_tile_run reads.
# Needs imagemagick, libvips-tools, libjpeg-turbo-progs, time.
# shellcheck disable=SC2016  # the sh -c strings expand in the child
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 DIR OUTDIR" >&2; exit 2; }
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/common.sh"
DIR=$1 OUT=$2
need montage:imagemagick vipsthumbnail:libvips-tools vips:libvips-tools djpeg:libjpeg-turbo-progs /usr/bin/time:time
im_policy "$OUT/im-policy"
link_inputs "$DIR" "$OUT/in" -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.png'
echo "# $COUNT pictures, $P cores; columns: run, wall s, cpu s, peak RSS MiB"
SHEET='vips arrayjoin "$(ls "$OUT"/vt/*.v | tr "\n" " ")" "$OUT/sheet-$0.jpg[Q=90]" --across 6 --shim 4 --background 255'
measure montage sh -c 'MAGICK_CONFIGURE_PATH="$OUT/im-policy" montage -define jpeg:size=424x324 "$OUT"/in/* \
  -tile 6x -geometry 212x162+2+2 -bordercolor white -border 1 -shadow -background white -quality 90 "$OUT/sheet-montage.jpg"'
measure vips-one-process sh -c 'rm -f "$OUT"/vt/*; vipsthumbnail --size 212x162 -o "$OUT/vt/%s.v" "$OUT"/in/* && '"$SHEET" vips1
measure vips-parallel sh -c 'rm -f "$OUT"/vt/*; ls "$OUT"/in/* | VIPS_CONCURRENCY=1 xargs -P "$P" -n "$K" \
  vipsthumbnail --size 212x162 -o "$OUT/vt/%s.v" && '"$SHEET" vipsP
COUNT=$(find "$OUT/in" -name '*.jp*g' | wc -l)
[ "$COUNT" -gt 0 ] || exit 0
measure floor-djpeg-seq sh -c 'for f in "$OUT"/in/*.jp*g; do djpeg -scale 1/8 -outfile /dev/null "$f" || exit 1; done'
measure floor-djpeg-par sh -c 'ls "$OUT"/in/*.jp*g | xargs -P "$P" -n 1 djpeg -scale 1/8 -outfile /dev/null'
