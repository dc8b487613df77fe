#!/usr/bin/env bash
# window_stall.sh BUILD_DIR[,BUILD_DIR...] CORPUS [RUNS] [LOADS] [MODES]
# Input-to-paint delay of the real program on Xvfb (the xcb platform, as a user's X11
# desktop) during a run: for each load in LOADS (default "0 <cores>": quiet, then that many
# busy processes beside it), each of RUNS runs (default 3) and each mode of MODES (a
# comma-separated list of tile, grid, flash, relayout and none; default tile), the program
# starts anew on CORPUS with a throwaway home (no caches), and bench_window_stall (of the
# first build) hovers its Exit button every 10 ms from the start of the run to its end. Mode
# none starts no run: the idle window under the same load, the floor a run is measured
# against. Several builds (a comma-separated list, e.g. before and after a change) take turns
# run by run. PROBE_ARGS goes to every probe (e.g. "--seconds 10 --delay 50"); with TRACE_DIR
# each probe writes its delays there, one file a run. One line per run, then a row per mode,
# load and build, with the CPU time the program's UI thread and the X server spent during each
# run and the megabytes the UI thread wrote, to the X server (their work for the same run, which
# the load moves less than the delays). Needs Xvfb and xdotool (scripts/install-deps.sh).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR[,BUILD_DIR...] CORPUS [RUNS] [LOADS] [MODES]" >&2; exit 2; }
IFS=, read -r -a BUILDS <<< "$1"
CORPUS=$(realpath "$2") RUNS=${3:-3} LOADS=${4:-"0 $(nproc)"}
IFS=, read -r -a MODES <<< "${5:-tile}"
read -r -a EXTRA <<< "${PROBE_ARGS:-}"
PROBE=$(realpath "${BUILDS[0]}")/bench/bench_window_stall
[ -x "$PROBE" ] || { echo "no $PROBE: build first" >&2; exit 1; }
for b in "${BUILDS[@]}"; do [ -x "$b/quiltmere" ] || { echo "no $b/quiltmere: build first" >&2; exit 1; }; done
work=$(mktemp -d "${TMPDIR:-/tmp}/window-stall.XXXXXX")
app="" xvfb=""
stop() { [ -n "$1" ] || return 0; kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }
cleanup() { set +e; stop "$app"; stop "$xvfb"; rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 150); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
cat "$CORPUS"/* >/dev/null   # the page cache holds the photos, as after a first look

echo "# $(find "$CORPUS" -maxdepth 1 -type f | wc -l) files in $(basename "$CORPUS"), $(nproc) cores, modes ${MODES[*]}, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for load in $LOADS; do
  for r in $(seq "$RUNS"); do
    for mode in "${MODES[@]}"; do
      for k in "${!BUILDS[@]}"; do
        home="$work/home"
        rm -rf "$home"
        mkdir -p "$home/Desktop" "$home/.config/Kestrelby/Quiltmere" "$home/tmp" "$home/run"
        chmod 700 "$home/run"
        printf '[Main Form]\nWidth=1200\nHeight=900\nLeft=0\nTop=0\nStartupFolder=%s/\nState=0\n' "$CORPUS" \
          > "$home/.config/Kestrelby/Quiltmere/Quiltmere.ini"
        env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$home" TMPDIR="$home/tmp" XDG_RUNTIME_DIR="$home/run" \
          QT_QPA_PLATFORM=xcb "${BUILDS[$k]}/quiltmere" </dev/null >"$work/program.log" 2>&1 &
        app=$!
        trace=()
        [ -n "${TRACE_DIR:-}" ] && trace=(--trace "$TRACE_DIR/$mode.load$load.build$k.run$r")
        line=$("$PROBE" --mode "$mode" --load "$load" --server-pid "$xvfb" "${EXTRA[@]}" "${trace[@]}") ||
          { cat "$work/program.log" >&2; echo "probe failed" >&2; exit 1; }
        echo "${BUILDS[$k]}: $line" | tee -a "$work/$mode.load$load.$k"
        stop "$app"; app=""
      done
    done
  done
done
echo
echo "| mode | build | busy processes | runs | median (ms) | p99 (ms) | worst (ms) | probes over 30 ms | UI thread CPU (ms) | X server CPU (ms) | UI thread wrote (MB) |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for mode in "${MODES[@]}"; do
  for load in $LOADS; do
    for k in "${!BUILDS[@]}"; do
      awk -v mode="$mode" -v load="$load" -v build="${BUILDS[$k]}" '{
          gsub(",", "")
          for (i = 1; i <= NF; ++i) {
            if ($i == "median") med = med (med == "" ? "" : " / ") $(i + 1)
            if ($i == "p99") p99 = p99 (p99 == "" ? "" : " / ") $(i + 1)
            if ($i == "worst") worst = worst (worst == "" ? "" : " / ") $(i + 1)
            if ($i == "ms:") over = over (over == "" ? "" : " / ") $(i + 1)
            if ($i == "UI" && $(i + 2) == "CPU") ui = ui (ui == "" ? "" : " / ") $(i + 3)
            if ($i == "server" && $(i + 1) == "CPU") xs = xs (xs == "" ? "" : " / ") $(i + 2)
            if ($i == "wrote") wr = wr (wr == "" ? "" : " / ") $(i + 1)
          }
          n++
        } END { printf "| %s | %s | %s | %d | %s | %s | %s | %s | %s | %s | %s |\n", mode, build, load, n, med, p99, worst, over, ui, xs, wr }' \
        "$work/$mode.load$load.$k"
    done
  done
done
