#!/usr/bin/env bash
# tile_scaling.sh BUILD_DIR CORPUS_ROOT [RUNS]
# Scaling of the tile run: pictures per second and the ratio to the djpeg decode floor of the
# same run, at 50, 200 and 800 photos on all cores, at 200 photos on 1, 2, 4 and all cores
# (taskset: the decode pool and the floor both follow the affinity), and the vertical grid of
# 50 photos at an 800 x 500 extent. CORPUS_ROOT holds c50, c200 and c800, made for instance by
#   corpus/make-photos.sh CORPUS_ROOT/c800 800
# and hard links of its files numbered up to 50 and 200 into c50 and c200 (run.sh scaling
# makes them). COUNTS="A B C" takes cA, cB, cC instead (the cores rows on B, the grid on A).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR CORPUS_ROOT [RUNS]" >&2; exit 2; }
BENCH=$1/bench/bench_tile_run ROOT=$2 RUNS=${3:-3}
ALL=$(nproc)
read -r -a COUNTS <<<"${COUNTS:-50 200 800}"
SMALL=${COUNTS[0]} MID=${COUNTS[1]:-${COUNTS[0]}}
summary() {  # summary LABEL OUTPUT
  local ours floor stall peak canvas relayout
  ours=$(grep -E '^quiltmere-(tile|grid) +median' <<<"$2" | sed -E 's/.*, ([0-9.]+) pictures\/s;.*/\1/')
  stall=$(grep -E '^quiltmere-(tile|grid) +median' <<<"$2" | sed -E 's/.*worst stall ([0-9.]+) ms.*/\1/')
  peak=$(grep -E '^quiltmere-(tile|grid) +median' <<<"$2" | sed -E 's/.*peak resident ([0-9.]+) MiB.*/\1/')
  canvas=$(grep -E '^quiltmere-(tile|grid) +median' <<<"$2" | sed -E 's/.*the canvas ([0-9.]+) MiB.*/\1/')
  floor=$(grep -E '^floor-djpeg-par \(ours\) +median' <<<"$2" | sed -E 's/.*, ([0-9.]+) pictures\/s.*/\1/')
  # The three re-layouts (a column more, a padding more, a tile narrower): columns / padding / narrower.
  relayout=$(grep -E '^relayout-[a-z]+ +median' <<<"$2" | sed -E 's/.*; ([0-9.]+) x the first.*/\1/' | paste -sd/ | sed 's|/| / |g' || true)
  printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$1" "$ours" "$floor" \
    "$(awk "BEGIN{printf \"%.2f\", $floor / $ours}")" "${relayout:--}" "$stall" "$peak ($canvas)"
}
rows=()
for n in "${COUNTS[@]}"; do
  out=$("$BENCH" "$ROOT/c$n" - "$RUNS" -)
  echo "$out" >&2
  rows+=("$(summary "tile, $n photos, $ALL cores" "$out")")
done
for c in 1 2 4; do
  out=$(taskset -c "0-$((c - 1))" "$BENCH" "$ROOT/c$MID" - "$RUNS" - --no-relayout)
  echo "$out" >&2
  rows+=("$(summary "tile, $MID photos, $c cores" "$out")")
done
out=$("$BENCH" "$ROOT/c$SMALL" - "$RUNS" - --grid 800x500)
echo "$out" >&2
rows+=("$(summary "grid 800 x 500, $SMALL photos, $ALL cores" "$out")")
echo "| run | ours, pictures/s | djpeg floor, pictures/s | ours / floor (wall) | re-layout / first | worst stall ms | peak MiB (canvas) |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
