#!/usr/bin/env bash
# peers-parallel.sh DIR OUTDIR: the peer that matters on every kind of file, in the format of
# ../shared/bench/peers.sh (which bench_tile_run reads): vipsthumbnail into 212 x 162, one
# process of one libvips thread per core, then arrayjoin into a sheet; any picture format
# libvips reads (JPEG, PNG, TIFF, WebP, HEIC). RUNS timed runs (default 3), then the median.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 DIR OUTDIR" >&2; exit 2; }
DIR=$1 OUT=$2 RUNS=${RUNS:-3} P=$(nproc)
mkdir -p "$OUT/in" "$OUT/vt"
rm -f "$OUT"/in/* "$OUT"/vt/*
N=0
while IFS= read -r f; do
  N=$((N + 1)); ext=${f##*.}
  ln -s "$(realpath "$f")" "$OUT/in/$(printf %06d "$N").${ext,,}"
done < <(find "$DIR" -maxdepth 1 -type f | LC_ALL=C sort)
[ "$N" -gt 0 ] || { echo "no pictures in $DIR" >&2; exit 1; }
cat "$OUT"/in/* >/dev/null
K=$(( (N + P - 1) / P ))
export OUT P K
walls=()
for ((r = 1; r <= RUNS; r++)); do
  /usr/bin/time -f '%e %U %S %M' -o "$OUT/time.txt" sh -c 'rm -f "$OUT"/vt/*; ls "$OUT"/in/* |
    VIPS_CONCURRENCY=1 xargs -P "$P" -n "$K" vipsthumbnail --size 212x162 -o "$OUT/vt/%s.v" &&
    vips arrayjoin "$(ls "$OUT"/vt/*.v | tr "\n" " ")" "$OUT/sheet.jpg[Q=90]" --across 6 --shim 4 --background 255' \
    >/dev/null 2>"$OUT/vips.log" || { echo "vips-parallel: failed, see $OUT/vips.log" >&2; exit 0; }
  read -r w u s m < "$OUT/time.txt"
  printf '%-20s run %d %8.2f %8.2f %8.0f\n' vips-parallel "$r" "$w" "$(awk "BEGIN{print $u + $s}")" "$((m / 1024))"
  walls+=("$w")
done
w=$(printf '%s\n' "${walls[@]}" | sort -n | awk '{v[NR] = $1} END {print (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2}')
printf '%-20s median wall %.2f s, %s pictures/s\n' vips-parallel "$w" "$(awk "BEGIN{printf \"%.1f\", $N / $w}")"
