#!/usr/bin/env bash
# real_program_memory.sh PROGRAM FOLDER [AS_LIMIT_BYTES]
# The real program on Xvfb, started in FOLDER (its settings' start-up folder), driven by mouse
# clicks as a person would: Fill, then Grid, Tile and Flash at once, then Print Thumbnails'
# preview. Prints its peak resident memory (GNU time) and whether it was still running at the
# end; with AS_LIMIT_BYTES it runs under that address-space limit (prlimit --as).
# The button places are those of the default layout in a 1200 x 800 window at (0, 0).
# Needs xvfb, xdotool, time.
set -uo pipefail
prog=$(realpath "$1"); folder=$(realpath "$2")/; limit=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/quiltmere-memory.XXXXXX")
app="" xvfb=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
config="$work/home/.config/Kestrelby/Quiltmere"
mkdir -p "$config" "$work/home/Desktop" "$work/tmp"
mkdir -m 700 "$work/runtime"
printf '[Main Form]\nWidth=1200\nHeight=800\nLeft=0\nTop=0\nStartupFolder=%s\nState=0\n[MostRecentFolders]\n1=%s\n' \
  "$folder" "$folder" > "$config/Quiltmere.ini"
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
cmd=("$prog")
[ -n "$limit" ] && cmd=(prlimit --as="$limit" "$prog")
env -u XDG_CONFIG_HOME HOME="$work/home" TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb \
  /usr/bin/time -v -o "$work/time" "${cmd[@]}" </dev/null >"$work/log" 2>&1 &
app=$!
win=""
for _ in $(seq 150); do
  win=$(xdotool search --onlyvisible --name '^Quiltmere' 2>/dev/null | head -n 1) && [ -n "$win" ] && break
  sleep 0.2
done
[ -n "$win" ] || { echo "no window"; exit 1; }
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; sleep "${3:-0.3}"; }
click 100 34 8              # Fill: the strip's loaders and the viewer
click 355 34 0.2            # Grid
click 397 34 0.2            # Tile
click 441 34 20             # Flash
click 441 34 1              # Flash off
click 489 34 10             # Print Thumbnails' preview
alive=$(kill -0 "$app" 2>/dev/null && echo "still running" || echo "DIED")
xdotool key --window "$win" Escape 2>/dev/null; sleep 1
# End the program itself (time's child), so that time reports it.
child=$(pgrep -P "$app" | head -n 1)
[ -n "$child" ] && kill "$child" 2>/dev/null
wait "$app" 2>/dev/null; app=""
peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
printf '%-8s peak %7d MiB  %s\n' "$(basename "$folder")" $(( ${peak:-0} / 1024 )) "$alive"
