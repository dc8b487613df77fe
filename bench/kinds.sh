#!/usr/bin/env bash
# kinds.sh BUILD_DIR ROOT [RUNS] [KIND...]
# The tile run on each kind folder of corpus/make-kinds.sh (ROOT/KIND), each in one
# bench_tile_run invocation with its djpeg floor (JPEG kinds) and vipsthumbnail one process
# per core (peers/vips-per-core.sh), then one markdown table: our wall over each, the peak resident size
# during the first renders and the resident size 3 s after them. CORES=LIST runs under
# taskset -c LIST (the pool and the peers follow the affinity); PEERS=- leaves the peer out.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR ROOT [RUNS] [KIND...]" >&2; exit 2; }
BENCH=$1/bench/bench_tile_run ROOT=$2 RUNS=${3:-3}
shift $(( $# >= 3 ? 3 : 2 ))
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
KINDS=("$@")
[ ${#KINDS[@]} -gt 0 ] || KINDS=(baseline progressive orient cmyk mp24 mp48 progressive48 png8 png16 tiff webp heic mixed)
run=()
[ -n "${CORES:-}" ] && run=(taskset -c "$CORES")
field() { grep -E "$1" <<<"$2" | head -1 | sed -E "s/$3/\\1/" || true; }
rows=()
for kind in "${KINDS[@]}"; do
  [ -d "$ROOT/$kind" ] || { echo "skipped $kind: no $ROOT/$kind" >&2; continue; }
  out=$("${run[@]}" "$BENCH" "$ROOT/$kind" "${PEERS:-$HERE/peers/vips-per-core.sh}" "$RUNS" - --no-relayout)
  echo "$out" >&2
  n=$(find "$ROOT/$kind" -maxdepth 1 -type f | wc -l)
  ours=$(field '^quiltmere-tile +median' "$out" '.*median wall ([0-9.]+) s.*')
  peak=$(field '^quiltmere-tile +median' "$out" '.*peak resident ([0-9.]+) MiB.*')
  after=$(field '^quiltmere-tile +resident' "$out" '.*resident ([0-9.]+) MiB.*')
  floor=$(field '^floor-djpeg-par \(ours\) +median' "$out" '.*median wall ([0-9.]+) s.*')
  vips=$(field '^vips-parallel +median' "$out" '.*median wall ([0-9.]+) s.*')
  ratio() { [ -n "$2" ] && awk "BEGIN{printf \"%.2f\", $1 / $2}" || echo -; }
  rows+=("| $kind | $n | $ours | ${floor:--} | $(ratio "$ours" "$floor") | ${vips:--} | $(ratio "$ours" "$vips") | $peak | $after |")
done
echo "| kind | photos | ours, s | djpeg floor, s | ours / floor | vipsthumbnail per core, s | ours / it | peak MiB | after-run MiB |"
echo "|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
