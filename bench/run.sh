#!/usr/bin/env bash
# run.sh SET... [options]: makes the corpora a set needs inside the build folder (once; kept
# for the next run) and runs the set's benchmarks under nice, each with its peers or floor
# in the same invocation. `run.sh list` names the sets; README.md says what each measures.
#   --build DIR   the build folder (default: build beside this checkout's bench/)
#   --runs N      timed runs a row (default 3; --quick: 1)
#   --count N     photos in the set's corpus (default: the set's own, as RESULTS.md has them)
#   --size WxH    the photos' size (default 4000x3000; --quick: 640x480)
#   --cores LIST  everything under taskset -c LIST (the pools and the peers follow it)
#   --quick       a smoke run: tiny corpora, one run, the slow rows left out
# Benchmarks are built by `scripts/dev.sh test` (or cmake --build DIR).
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD=$HERE/../build RUNS="" COUNT="" SIZE="" CORES="" QUICK=0 SETS=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) BUILD=$2; shift 2 ;;
    --runs) RUNS=$2; shift 2 ;;
    --count) COUNT=$2; shift 2 ;;
    --size) SIZE=$2; shift 2 ;;
    --cores) CORES=$2; shift 2 ;;
    --quick) QUICK=1; shift ;;
    -h|--help) sed -n '2,/^[^#]/p' "$0" | grep '^#' | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
    *) SETS+=("$1"); shift ;;
  esac
done
[ ${#SETS[@]} -gt 0 ] || { echo "usage: $0 SET... [options]; $0 list names the sets" >&2; exit 2; }
BUILD=$(realpath "$BUILD")
BIN=$BUILD/bench
CORPUS=$BUILD/bench-corpus
export MAKE_GRID_HEIC=$BIN/make_grid_heic
if [ "$QUICK" = 1 ]; then RUNS=${RUNS:-1} SIZE=${SIZE:-640x480}; else RUNS=${RUNS:-3} SIZE=${SIZE:-4000x3000}; fi
export RUNS

# Runs a command niced (and pinned with --cores), echoing it first so that a row can be
# made again from the log.
run() {
  local pin=()
  [ -n "$CORES" ] && pin=(taskset -c "$CORES")
  echo "\$ ${pin[*]:+${pin[*]} }$*" >&2
  nice -n 10 "${pin[@]}" "$@"
}
need_bin() { [ -x "$BIN/$1" ] || { echo "no $BIN/$1: build first (scripts/dev.sh test)" >&2; exit 1; }; }
# The photo corpus of N photos at the set's size; prints its folder.
photos() {  # photos N [WxH]
  local n=${COUNT:-$1} size=${2:-$SIZE} dir
  [ "$QUICK" = 1 ] && n=$(( n < 6 ? n : 6 ))
  dir=$CORPUS/photos-$size/c$n
  if [ "$(find "$dir" -maxdepth 1 -type f 2>/dev/null | wc -l)" -lt "$n" ]; then
    # Photo I is the same in every corpus of that size: take what a larger one has (hard links).
    local other f i
    mkdir -p "$dir"
    for other in "$CORPUS/photos-$size"/c*; do
      [ "$other" != "$dir" ] && [ -d "$other" ] || continue
      for f in "$other"/*; do
        [[ $f == *.part.* ]] && continue
        i=$(basename "$f" | sed -E 's/^[A-Za-z_-]+([0-9]+)\..*/\1/')
        [[ $i =~ ^[0-9]+$ ]] && [ "$i" -le "$n" ] && [ ! -e "$dir/$(basename "$f")" ] && ln "$f" "$dir/"
      done
    done
    bash "$HERE/corpus/make-photos.sh" "$dir" "$n" "$size" >&2
  fi
  echo "$dir"
}
last_core() { local c; c=$(taskset -pc $$ | sed 's/.*: //; s/.*[,-]//'); echo "${CORES:-$c}" | sed 's/.*[,-]//'; }

# Each set is a function set_NAME; the comment line above it is what `list` prints.

# the tile run (first render, re-layouts) beside montage, vipsthumbnail and the djpeg floor
set_tile() {
  need_bin bench_tile_run
  run "$BIN/bench_tile_run" "$(photos 200)" "$HERE/peers/tile-sheet.sh" "$RUNS" - --interleave
}

# the tile run at 50, 200 and 800 photos and on 1, 2, 4 cores against the djpeg floor
set_scaling() {
  need_bin bench_tile_run
  local n counts=()
  for n in 50 200 800; do
    n=$(basename "$(photos "$n")"); counts+=("${n#c}")
  done
  COUNTS="${counts[*]}" run bash "$HERE/tile_scaling.sh" "$BUILD" "$CORPUS/photos-$SIZE" "$RUNS"
}

# the vertical grid against the parallel djpeg 1/4 floor, and where one grid cell's CPU goes
set_grid() {
  need_bin bench_tile_run; need_bin bench_grid_cell
  local dir; dir=$(photos 50)
  run "$BIN/bench_tile_run" "$dir" - "$RUNS" - --grid 800x500 --no-relayout --interleave
  CORES=${CORES:-$(last_core)} run "$BIN/bench_grid_cell" "$dir" "$RUNS"
}

# live re-layouts (a column, a padding, a narrower tile) on decoded photos, offscreen host and real window
set_relayout() {
  need_bin bench_tile_run; need_bin bench_window_tile
  local dir; dir=$(photos 200)
  run "$BIN/bench_tile_run" "$dir" - "$RUNS" -
  run "$BIN/bench_window_tile" "$dir" "$RUNS"
}

# every kind of file (JPEG kinds, PNG, TIFF, WebP, HEIC, a mix) against djpeg and vipsthumbnail per core
set_kinds() {
  need_bin bench_tile_run
  local n=${COUNT:-50} kinds=(baseline progressive orient cmyk mp24 mp48 progressive48 png8 png16 tiff webp mixed)
  [ "$QUICK" = 1 ] && n=4 kinds=(baseline progressive cmyk png8 tiff webp)
  local root=$CORPUS/kinds-$SIZE-$n
  [ -n "${KINDS:-}" ] && read -r -a kinds <<<"$KINDS"
  BASE_SIZE=$SIZE bash "$HERE/corpus/make-kinds.sh" "$root" "$n" "${kinds[@]}" >&2
  run bash "$HERE/kinds.sh" "$BUILD" "$root" "$RUNS" "${kinds[@]}"
}

# camera raw folders (nine makes' names, DNGs inside) against djpeg over their previews
set_raw() {
  need_bin bench_tile_run; need_bin make_raw_corpus
  local src raw
  src=$(photos 50)
  raw=$CORPUS/raw-$SIZE/$(basename "$src")
  [ -d "$raw" ] || run "$BIN/make_raw_corpus" "$src" "$raw" mix >&2
  run "$BIN/bench_tile_run" "$raw" - "$RUNS" - --no-relayout --floor-dir "$src"
  run "$BIN/bench_tile_run" "$src" - "$RUNS" - --no-relayout
}

# peak memory: hostile folders in every mode (decode budget, address-space limit, none), the sheet tool on GIF bombs, heavy kinds
set_memory() {
  need_bin bench_memory_budget; need_bin bench_tile_run
  local modes=(strip viewer tile grid flash print all) folders="gif1 gif4 gif6 gif16 jpg3 jpg16"
  local n=${COUNT:-50} kinds=(heic heicgrid tiff16 webp mixed) sheet=$BUILD/tools/sheet/quiltmere-sheet
  [ "$QUICK" = 1 ] && modes=(tile) folders="gif1 gif6" n=2 kinds=(heic heicgrid tiff16 webp)
  FOLDERS=$folders run bash "$HERE/memory_budget.sh" "$BIN/bench_memory_budget" "$CORPUS/hostile" "${modes[@]}"
  if [ -x "$sheet" ]; then
    local gifs=gif16
    [ "$QUICK" = 1 ] && gifs=gif6
    # It refuses the bombs (exit 1); what counts is its time and peak.
    run /usr/bin/time -f "quiltmere-sheet on $gifs: %e s, peak %M kB, exit %x" \
      "$sheet" "$CORPUS/hostile/$gifs" -o "$CORPUS/hostile/$gifs-sheet.png" 2>&1 >/dev/null | tail -n 1 || true
  fi
  BASE_SIZE=$SIZE bash "$HERE/corpus/make-kinds.sh" "$CORPUS/kinds-$SIZE-$n" "$n" "${kinds[@]}" >&2
  run bash "$HERE/kinds.sh" "$BUILD" "$CORPUS/kinds-$SIZE-$n" "$RUNS" "${kinds[@]}"
}

# quiltmere-sheet beside montage, vipsthumbnail per core and the floor; cores, hostile folder, long PDFs; JPEG and PNG encoding
set_sheet() {
  [ -x "$BUILD/tools/sheet/quiltmere-sheet" ] || { echo "no quiltmere-sheet in $BUILD: build first" >&2; exit 1; }
  local pages="2000 10000" dir
  [ "$QUICK" = 1 ] && pages=20
  dir=$(photos 200)
  PAGES=$pages run bash "$HERE/sheet_tool.sh" "$BUILD" "$dir" "$RUNS"
  run bash "$HERE/sheet_encode.sh" "$BUILD" "$dir" "$RUNS"
}

# the thumbnail strip: fill of 10,000 files, thumbnails/s against vipsthumbnail, the UI's worst stall
set_strip() {
  need_bin bench_strip_fill; need_bin bench_strip_throughput; need_bin bench_strip_stall
  local mixes=jpeg,webp,heic,phone,camera
  [ "$QUICK" = 1 ] && mixes=jpeg,phone
  run "$BIN/bench_strip_fill" --mix "$mixes" "$RUNS"
  run "$BIN/bench_strip_throughput" "$(photos 150)" "$(nproc)" "$RUNS"
  run "$BIN/bench_strip_stall" "$(photos 1000 1200x900)" 1000
}

# the desktop's shared thumbnail cache: a strip's first and second start, the tile run off/cold/warm
set_shared() {
  need_bin bench_strip_shared; need_bin bench_tile_run
  run "$BIN/bench_strip_shared" "$(photos 1000 1600x1200)" "$RUNS"
  run "$BIN/bench_tile_run" "$(photos 200)" - "$RUNS" - --no-relayout --shared all
}

# the UI's worst stall: strip loading, the window's tile sheet offscreen, and input-to-paint on X11 quiet and loaded
# (idle, tile, grid, flash, re-layout)
set_stall() {
  need_bin bench_strip_stall; need_bin bench_window_tile; need_bin bench_window_stall
  local dir x11 loads="0 $(nproc)"
  dir=$(photos 200)
  x11=$dir
  # The probe must see the run going: a smoke run's six small photos are drawn before its first look.
  [ "$QUICK" = 1 ] && loads=0 x11=$(QUICK=0 photos 24 1600x1200)
  run "$BIN/bench_strip_stall" "$(photos 1000 1200x900)" 1000
  run "$BIN/bench_window_tile" "$dir" "$RUNS"
  # The idle window (none) under the same load is the floor each run's figure is read against.
  run bash "$HERE/window_stall.sh" "$BUILD" "$x11" "$RUNS" "$loads" none,tile,grid,flash,relayout
}

# 20,000 entries: fill, scroll, grid and tile runs with the worst stall and peak memory a phase
set_load() {
  need_bin bench_load
  local n=20000
  [ "$QUICK" = 1 ] && n=2000
  mkdir -p "$CORPUS/load"
  run "$BIN/bench_load" "$n" "$CORPUS/load/n$n"
}

# decode ways side by side on all cores (cell, general decoder, libvips, libjpeg) and the CMYK cell's orders
set_decode() {
  need_bin bench_decode_parallel; need_bin bench_cmyk_fit
  local n=${COUNT:-50}
  [ "$QUICK" = 1 ] && n=4
  run "$BIN/bench_decode_parallel" "$(photos 200)" "$(nproc)" "$RUNS"
  BASE_SIZE=$SIZE bash "$HERE/corpus/make-kinds.sh" "$CORPUS/kinds-$SIZE-$n" "$n" cmyk >&2
  CORES=${CORES:-$(last_core)} run "$BIN/bench_cmyk_fit" "$CORPUS/kinds-$SIZE-$n/cmyk" 240x190 "$RUNS"
}

# one photo into a tile and a grid cell against libjpeg-turbo's 1/8 decode, one core
set_thumbnail() {
  need_bin bench_thumbnail
  local dir reps=7 min=0.5
  dir=$(photos 4)
  [ "$QUICK" = 1 ] && reps=1 min=0.01
  CORES=${CORES:-$(last_core)} run "$BIN/bench_thumbnail" --photo="$(find "$dir" -maxdepth 1 -type f | LC_ALL=C sort | head -n 1)" \
    --benchmark_repetitions=$reps --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_min_time=$min
}

# saving: what the syncs cost a 24-megapixel save, and JPEG quality over five re-saves
set_save() {
  need_bin bench_save_sync; need_bin bench_save_chain
  local w=6000 h=4000 dir
  [ "$QUICK" = 1 ] && w=600 h=400
  mkdir -p "$CORPUS/save"
  run "$BIN/bench_save_sync" --width "$w" --height "$h" --runs "$RUNS" --dir "$CORPUS/save/sync"
  dir=$(photos 3 2000x1500)
  local first; first=$(find "$dir" -maxdepth 1 -iname '*.jp*g' | LC_ALL=C sort | head -n 1)
  [ -f "$CORPUS/save/q75.jpg" ] || vips copy "$first" "$CORPUS/save/q75.jpg[Q=75]"
  [ -f "$CORPUS/save/q97-444.jpg" ] || vips copy "$first" "$CORPUS/save/q97-444.jpg[Q=97,subsample-mode=off]"
  run "$BIN/bench_save_chain" --generations 5 "$first" "$CORPUS/save/q75.jpg" "$CORPUS/save/q97-444.jpg"
}

# AutoEnhance and Undo of a 24-megapixel picture against ImageMagick, and a full undo history's memory
set_enhance() {
  need_bin bench_enhance
  if [ "$QUICK" = 1 ]; then run "$BIN/bench_enhance" --width 600 --height 400 --history 3 --runs 1
  else run "$BIN/bench_enhance" --runs "$RUNS"; fi
}

list() {
  grep -B1 -E '^set_[a-z]+\(\)' "$0" | awk '/^# /{d=substr($0, 3)} /^set_/{sub(/\(\).*/, ""); printf "  %-10s %s\n", substr($0, 5), d}'
}

for set in "${SETS[@]}"; do
  if [ "$set" = list ]; then list; continue; fi
  declare -F "set_$set" >/dev/null || { echo "unknown set: $set ($0 list names them)" >&2; exit 2; }
  echo "# set $set: $(git -C "$HERE" log -1 --format='%h %s' 2>/dev/null || echo '?'), $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
  "set_$set"
done
