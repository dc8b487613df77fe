#!/usr/bin/env bash
# sheet_tool.sh BUILD_DIR CORPUS [RUNS]
# quiltmere-sheet beside its peers on the same pictures, in one run (medians of RUNS):
#   1. the contact sheet of CORPUS (JPEGs; 6 columns, 240 x 190 tiles, file names under the
#      pictures) against ImageMagick's montage with the same layout and labels, vipsthumbnail one
#      process per core joined by vips arrayjoin (no labels, no shadow: a cost anchor), and the
#      parallel `djpeg -scale 1/8` decode floor;
#   2. the same sheet on 1 and 4 cores (taskset; the floor follows the affinity);
#   3. a hostile folder (16 copies of a 54-byte GIF that asks for a 19795 x 10922 canvas, 3 of
#      a 16000 x 16000 progressive JPEG, random bytes): exit 1 and peak memory;
#   4. multi-page A4 PDFs at 300 dpi of 2,000 and 10,000 pictures (links to CORPUS's files,
#      so the page cache holds them; PAGES="N..." for other counts): time and peak memory
#      against N.
# CORPUS can be made with corpus/make-photos.sh CORPUS 200 (run.sh sheet does).
# Needs Debian packages: imagemagick, libvips-tools, libjpeg-turbo-progs, time.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR CORPUS [RUNS]" >&2; exit 2; }
TOOL=$(realpath "$1")/tools/sheet/quiltmere-sheet CORPUS=$(realpath "$2") RUNS=${3:-3}
[ -x "$TOOL" ] || { echo "no $TOOL: build first" >&2; exit 1; }
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/peers/common.sh"
need montage:imagemagick vipsthumbnail:libvips-tools djpeg:libjpeg-turbo-progs /usr/bin/time:time
OUT=$(mktemp -d "${TMPDIR:-/tmp}/sheet-bench.XXXXXX")
trap 'rm -rf "$OUT"' EXIT
mkdir -p "$OUT/in" "$OUT/vt"
im_policy "$OUT/im-policy"
N=0
while IFS= read -r f; do
  N=$((N + 1))
  ln -s "$f" "$OUT/in/$(printf %06d "$N").jpg"
done < <(find "$CORPUS" -maxdepth 1 -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) | LC_ALL=C sort)
[ "$N" -gt 0 ] || { echo "no JPEGs in $CORPUS" >&2; exit 1; }
cat "$OUT"/in/* >/dev/null

# measure NAME COMMAND...: prints each run (wall s, cpu s, peak MiB) and sets MEDIAN, PEAK.
measure() {
  local name=$1 r w u s m walls=() peaks=(); shift
  for ((r = 1; r <= RUNS; r++)); do
    /usr/bin/time -f '%e %U %S %M' -o "$OUT/time.txt" "$@" >/dev/null 2>"$OUT/$name.log" ||
      { echo "$name: failed (see below)" >&2; cat "$OUT/$name.log" >&2; MEDIAN=nan PEAK=nan; return 0; }
    read -r w u s m < "$OUT/time.txt"
    printf '%-28s run %d %8.2f s %8.2f cpu s %7d MiB\n' "$name" "$r" "$w" "$(awk "BEGIN{print $u + $s}")" "$((m / 1024))"
    walls+=("$w"); peaks+=("$((m / 1024))")
  done
  MEDIAN=$(printf '%s\n' "${walls[@]}" | median)
  PEAK=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -n 1)
  printf '%-28s median %.2f s, peak %s MiB\n' "$name" "$MEDIAN" "$PEAK"
}
ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }

floor() {  # floor P: parallel djpeg at 1/8 over the corpus on P processes
  ls "$OUT"/in/*.jpg | xargs -P "$1" -n 1 djpeg -scale 1/8 -outfile /dev/null
}
export -f floor; export OUT

P=$(nproc)
echo "# $N pictures; $P cores; quiltmere-sheet $("$TOOL" --version | cut -d' ' -f2)"
measure quiltmere-sheet "$TOOL" "$OUT/in" --caption name -o "$OUT/sheet.jpg"; ours=$MEDIAN
measure floor-djpeg-par bash -c "floor $P"; fl=$MEDIAN
measure montage-labels sh -c 'MAGICK_CONFIGURE_PATH="$OUT/im-policy" montage -define jpeg:size=424x324 \
  -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -pointsize 9 -label "%f" "$OUT"/in/* -tile 6x -geometry 212x162+2+2 -bordercolor white -border 1 -shadow \
  -background white -quality 90 "$OUT/montage.jpg"'; mo=$MEDIAN
K=$(( (N + P - 1) / P ))
measure vipsthumbnail-per-core sh -c 'rm -f "$OUT"/vt/*; ls "$OUT"/in/* | VIPS_CONCURRENCY=1 xargs -P '"$P"' -n '"$K"' \
  vipsthumbnail --size 212x162 -o "$OUT/vt/%s.v" && vips arrayjoin "$(ls "$OUT"/vt/*.v | tr "\n" " ")" \
  "$OUT/vips.jpg[Q=90]" --across 6 --shim 4 --background 255'; vt=$MEDIAN
echo
echo "| run | wall s | / djpeg floor | montage / ours | vipsthumbnail per core / ours |"
echo "|---|---|---|---|---|"
printf '| sheet, %d photos, %d cores | %s | %s | %s | %s |\n' "$N" "$P" "$ours" "$(ratio "$ours" "$fl")" \
  "$(ratio "$mo" "$ours")" "$(ratio "$vt" "$ours")"
for c in 1 4; do
  [ "$c" -le "$P" ] || continue
  measure "quiltmere-sheet-$c-cores" taskset -c "0-$((c - 1))" "$TOOL" "$OUT/in" --caption name -o "$OUT/sheet.jpg"; o=$MEDIAN
  measure "floor-djpeg-$c-cores" taskset -c "0-$((c - 1))" bash -c "floor $c"; f=$MEDIAN
  printf '| sheet, %d photos, %d cores | %s | %s | | |\n' "$N" "$c" "$o" "$(ratio "$o" "$f")"
done

# A hostile folder: the decode budget bounds what the bombs may take.
mkdir -p "$OUT/hostile"
bomb=474946383961060004e6f10000ff0000aa00555500aa0000ff21f904b35b0100002c4d4d002a0600aa00000207841fa9c23d0f0b003b
for k in $(seq 1 16); do
  printf "$(sed 's/../\\x&/g' <<<"$bomb")" > "$OUT/hostile/bomb$k.gif"
done
vips black "$OUT/big.v" 16000 16000 --bands 3
vips jpegsave "$OUT/big.v" "$OUT/hostile/big1.jpg" --interlace --Q 50 && rm -f "$OUT/big.v"
for k in 2 3; do cp "$OUT/hostile/big1.jpg" "$OUT/hostile/big$k.jpg"; done
head -c 100000 /dev/urandom > "$OUT/hostile/random.jpg"
cp "$OUT/in/000001.jpg" "$OUT/hostile/ok.jpg"
set +e
/usr/bin/time -f '%e %M' -o "$OUT/time.txt" "$TOOL" "$OUT/hostile" --caption name -o "$OUT/hostile.png" 2>"$OUT/hostile.log"
code=$?
set -e
read -r w m < <(tail -n 1 "$OUT/time.txt")   # time puts "Command exited ..." first
printf '| hostile folder (16 GIF bombs, 3 x 16000^2 progressive, random bytes, 1 photo) | %s | exit %s | peak %s MiB | |\n' \
  "$w" "$code" "$((m / 1024))"

# Pages: N links to the corpus's files, an A4 PDF at 300 dpi; memory must not grow with N.
for n in ${PAGES:-2000 10000}; do
  mkdir -p "$OUT/many$n"
  for ((k = 1; k <= n; k++)); do ln -sf "$OUT/in/$(printf %06d $(( (k - 1) % N + 1 ))).jpg" "$OUT/many$n/$(printf %06d "$k").jpg"; done
  RUNS=1 measure "pdf-a4-300dpi-$n" "$TOOL" "$OUT/many$n" --page A4 --dpi 300 --caption name --title "Bench $n" \
    -o "$OUT/many$n.pdf"
  printf '| A4 PDF, 300 dpi, %d photos | %s | | peak %s MiB | %s pages, %s MB |\n' "$n" "$MEDIAN" "$PEAK" \
    "$(grep -c '/Type /Page$' "$OUT/many$n.pdf" 2>/dev/null || grep -ac '/Type /Page\b' "$OUT/many$n.pdf")" \
    "$(( $(stat -c %s "$OUT/many$n.pdf") / 1000000 ))"
  rm -rf "$OUT/many$n" "$OUT/many$n.pdf"
done
