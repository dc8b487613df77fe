#!/usr/bin/env bash
# sheet_encode.sh BUILD_DIR[,BUILD_DIR...] CORPUS [RUNS] [CORES...]
# quiltmere-sheet's JPEG and PNG sheets of CORPUS (file names as captions, the default
# layout) against the parallel `djpeg -scale 1/8` decode floor, interleaved run by run so the
# machine's other load hits each alike: per build, per format, the median wall time of RUNS
# (default 3) and its ratio to the floor's median, on each core count of CORES (default: all
# cores, then 1; taskset, the floor with it). Several builds (e.g. before and after a change)
# take turns. Each row also gives the median CPU seconds (user + system, which a loaded machine
# changes far less than the wall time), and for the sheets where the wall time goes: the
# tool's own phase marks (QM_SHEET_PHASES) from the moment the run was started, in ms:
# loaded (the libraries linked, main), planned (listed, laid out, ready to decode), the first
# cell, the last cell, written (encoded, synced, renamed) and the end of the process. Last,
# ImageMagick's montage of the same sheet once, against the first build's JPEG.
# Needs Debian packages: libjpeg-turbo-progs, imagemagick, time.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR[,BUILD_DIR...] CORPUS [RUNS] [CORES...]" >&2; exit 2; }
IFS=, read -r -a BUILDS <<< "$1"
CORPUS=$(realpath "$2") RUNS=${3:-3}
shift $(( $# >= 3 ? 3 : 2 ))
CORES=("$@")
[ ${#CORES[@]} -gt 0 ] || CORES=("$(nproc)" 1)
for b in "${BUILDS[@]}"; do
  [ -x "$b/tools/sheet/quiltmere-sheet" ] || { echo "no $b/tools/sheet/quiltmere-sheet: build first" >&2; exit 1; }
done
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/peers/common.sh"
OUT=$(mktemp -d "${TMPDIR:-/tmp}/sheet-encode.XXXXXX")
trap 'rm -rf "$OUT"' EXIT
mapfile -t FILES < <(find "$CORPUS" -maxdepth 1 -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) | LC_ALL=C sort)
[ ${#FILES[@]} -gt 0 ] || { echo "no JPEGs in $CORPUS" >&2; exit 1; }
cat "${FILES[@]}" >/dev/null

wall() {  # wall NAME COMMAND...: runs it, appends its wall and CPU seconds to $OUT/NAME, $OUT/NAME.cpu
  local name=$1 t u s c start; shift
  start=$(date +%s.%N)
  QM_SHEET_PHASES=1 /usr/bin/time -f '%e %U %S' -o "$OUT/t" "$@" >/dev/null 2>"$OUT/log" ||
    { cat "$OUT/log" >&2; echo "$name failed" >&2; exit 1; }
  read -r t u s < "$OUT/t"
  c=$(awk "BEGIN{printf \"%.2f\", $u + $s}")
  echo "$t" >> "$OUT/$name"; echo "$c" >> "$OUT/$name.cpu"
  if grep -q '^quiltmere-sheet phase ' "$OUT/log"; then
    awk -v s="$start" '$2 == "phase" { t[$3] = ($4 - s) * 1000 }
      END { printf "%.0f %.0f %.0f %.0f %.0f %.0f\n", t["loaded"], t["planned"], t["first-cell"], t["last-cell"], t["written"], t["end"] }' \
      "$OUT/log" >> "$OUT/$name.phases"
  fi
  echo "$name $t s, $c cpu s"
}
# The median of each column of $1.
medians() { local k; for k in 1 2 3 4 5 6; do printf '%s ' "$(cut -d' ' -f"$k" "$1" | median)"; done; }
floor() { printf '%s\n' "${FILES[@]}" | xargs -d '\n' -P "$1" -n 1 djpeg -scale 1/8 -outfile /dev/null; }
export -f floor

echo "# ${#FILES[@]} pictures of $(basename "$CORPUS"); $(nproc) cores"
for c in "${CORES[@]}"; do
  set_cpus="0-$((c - 1))"
  for r in $(seq "$RUNS"); do
    for k in "${!BUILDS[@]}"; do
      for ext in jpg png; do
        wall "c$c.b$k.$ext" taskset -c "$set_cpus" "${BUILDS[$k]}/tools/sheet/quiltmere-sheet" "$CORPUS" \
          --caption name -o "$OUT/sheet.$ext"
      done
    done
    wall "c$c.floor" taskset -c "$set_cpus" bash -c "$(declare -p FILES); floor $c"
  done
done
echo
echo "| build | cores | JPEG s | / floor | PNG s | / floor | floor s | JPEG, PNG, floor cpu s |"
echo "|---|---|---|---|---|---|---|---|"
for c in "${CORES[@]}"; do
  f=$(median < "$OUT/c$c.floor") fc=$(median < "$OUT/c$c.floor.cpu")
  for k in "${!BUILDS[@]}"; do
    j=$(median < "$OUT/c$c.b$k.jpg") p=$(median < "$OUT/c$c.b$k.png")
    printf '| %s | %s | %s | %s | %s | %s | %s | %s, %s, %s |\n' "${BUILDS[$k]}" "$c" "$j" \
      "$(awk "BEGIN{printf \"%.2f\", $j / $f}")" "$p" "$(awk "BEGIN{printf \"%.2f\", $p / $f}")" "$f" \
      "$(median < "$OUT/c$c.b$k.jpg.cpu")" "$(median < "$OUT/c$c.b$k.png.cpu")" "$fc"
  done
done
if ls "$OUT"/*.phases >/dev/null 2>&1; then
  echo
  echo "Phase marks, median ms from the start of the run (builds without marks left out):"
  echo "| build | cores | sheet | loaded | planned | first cell | last cell | written | end |"
  echo "|---|---|---|---|---|---|---|---|---|"
  for c in "${CORES[@]}"; do
    for k in "${!BUILDS[@]}"; do
      for ext in jpg png; do
        [ -s "$OUT/c$c.b$k.$ext.phases" ] || continue
        printf '| %s | %s | %s | %s |\n' "${BUILDS[$k]}" "$c" "$ext" "$(medians "$OUT/c$c.b$k.$ext.phases" | sed 's/ $//; s/ / | /g')"
      done
    done
  done
fi
if command -v montage >/dev/null; then
  im_policy "$OUT/im"
  wall montage env MAGICK_CONFIGURE_PATH="$OUT/im" montage -define jpeg:size=424x324 \
    -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -pointsize 9 -label '%f' "${FILES[@]}" -tile 6x \
    -geometry 212x162+2+2 -bordercolor white -border 1 -shadow -background white -quality 90 "$OUT/montage.jpg"
  m=$(median < "$OUT/montage") j=$(median < "$OUT/c${CORES[0]}.b0.jpg")
  echo "montage ${m} s: $(awk "BEGIN{printf \"%.1f\", $m / $j}") x the first build's JPEG on ${CORES[0]} cores"
fi
