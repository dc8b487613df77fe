#!/usr/bin/env bash
# Smoke test: the real program on a real X server (Xvfb) with the xcb platform plugin. It
# starts with a prepared settings file, its title names the start-up folder, a screenshot is
# taken, and Ctrl+Q (the File menu's Exit) ends it and writes the settings file.
# usage: smoke.sh PROGRAM    (SMOKE_OUT=folder keeps the screenshot there)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 PROGRAM" >&2; exit 2; }
prog=$(realpath "$1")
[ -x "$prog" ] || { echo "FAIL: $prog is not a program"; exit 1; }
for tool in Xvfb xdotool xprop import; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool missing (bash scripts/install-deps.sh)"; exit 1; }
done

work=$(mktemp -d)
out_dir=${SMOKE_OUT:-$work}
mkdir -p "$out_dir"
app="" xvfb=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  [ "$out_dir" = "$work" ] || rm -rf "$work"
  return 0
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- program output:"; cat "$work/program.log" 2>/dev/null || true; exit 1; }

# Wait for a condition, at most $1 tenths of a second.
wait_for() { local n=$1; shift; for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done; return 1; }

home="$work/home"
folder="$home/Pictures Folder/"
config="$home/.config/Kestrelby/Quiltmere"
ini="$config/Quiltmere.ini"
mkdir -p "$home/Desktop" "$folder" "$config"
printf '[Main Form]\nWidth=1100\nHeight=700\nLeft=10\nTop=20\nStartupFolder=%s\nState=0\n[MostRecentFolders]\n1=%s\n' \
  "$folder" "$folder" > "$ini"

# Xvfb picks a free display itself and writes its number once it accepts clients.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
  >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
wait_for 100 test -s "$work/display" || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$(head -n 1 "$work/display")"

# Only the settings and desktop folders of the throwaway home are used.
env -u XDG_CONFIG_HOME HOME="$home" QT_QPA_PLATFORM=xcb "$prog" </dev/null >"$work/program.log" 2>&1 &
app=$!

find_window() { win=$(xdotool search --onlyvisible --name '^Quiltmere With ImageEn' 2>/dev/null | head -n 1) && [ -n "$win" ]; }
win=""
wait_for 150 find_window || fail "no window appeared"
want="Quiltmere With ImageEn- $folder"
title=$(xdotool getwindowname "$win")
[ "$title" = "$want" ] || fail "title '$title', expected '$want'"
kill -0 "$app" 2>/dev/null || fail "the program ended by itself"
xprop -id "$win" _NET_WM_ICON 2>/dev/null | grep -q 'CARDINAL) =' || fail "the window has no icon"

sleep 1   # let the first paint finish before the screenshot
import -display "$DISPLAY" -window root "$out_dir/smoke.png" || fail "screenshot failed"
echo "screenshot: $out_dir/smoke.png"

rm -f "$ini"
xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
xdotool key --clearmodifiers ctrl+q
ended() { ! kill -0 "$app" 2>/dev/null; }
wait_for 100 ended || fail "the program did not end after Ctrl+Q"
status=0; wait "$app" || status=$?
app=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"

expected=$(printf '[Main Form]\nWidth=1100\nHeight=700\nLeft=10\nTop=20\nStartupFolder=%s\nState=0\n[MostRecentFolders]\n1=%s' \
  "$folder" "$folder")
[ -f "$ini" ] || fail "settings file not written"
[ "$(cat "$ini")" = "$expected" ] || { echo "--- settings file:"; cat "$ini"; fail "settings file differs from the expected layout"; }
echo "smoke test passed"
