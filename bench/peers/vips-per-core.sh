#!/usr/bin/env bash
# vips-per-core.sh DIR OUTDIR
# The peer that reads every kind of file the tile run takes (JPEG, PNG, TIFF, WebP, HEIC):
# vipsthumbnail into 212 x 162, one process of one libvips thread per core, then vips
# arrayjoin into a sheet; printed as tile-sheet.sh prints its rows (bench_tile_run reads
# them). RUNS timed runs (default 3), then the median.
# shellcheck disable=SC2016  # the sh -c strings expand in the child
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 DIR OUTDIR" >&2; exit 2; }
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/common.sh"
DIR=$1 OUT=$2
need vipsthumbnail:libvips-tools vips:libvips-tools /usr/bin/time:time
link_inputs "$DIR" "$OUT/in"
measure vips-parallel sh -c 'rm -f "$OUT"/vt/*; ls "$OUT"/in/* | VIPS_CONCURRENCY=1 xargs -P "$P" -n "$K" \
  vipsthumbnail --size 212x162 -o "$OUT/vt/%s.v" &&
  vips arrayjoin "$(ls "$OUT"/vt/*.v | tr "\n" " ")" "$OUT/sheet.jpg[Q=90]" --across 6 --shim 4 --background 255'
