#!/usr/bin/env bash
# Smoke test: the real program on a real X server (Xvfb) with the xcb platform plugin. It
# starts with a prepared settings file, its title names the start-up folder, its window has an
# icon, a screenshot is taken, and Ctrl+Q (the File menu's Exit) ends it and writes the
# settings file; nothing is left in its temporary folder.
# usage: smoke.sh PROGRAM    (SMOKE_OUT=folder keeps the screenshot there)
# Exits 0 when it passed, 1 when it failed, 2 for bad usage; whatever happens, the program,
# Xvfb, the D-Bus daemon and the work folder are gone when it returns.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 PROGRAM" >&2; exit 2; }
prog=$(realpath "$1")
[ -x "$prog" ] || { echo "FAIL: $prog is not a program"; exit 1; }
for tool in Xvfb xdotool xprop import; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool missing (bash scripts/install-deps.sh)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quiltmere-smoke.XXXXXX")
out_dir=${SMOKE_OUT:-}
app="" xvfb="" bus=""

# Ends a process we started: politely, then for good.
stop() {
  local pid=$1 n
  kill "$pid" 2>/dev/null || return 0
  for n in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}
# Runs on every way out. `set -e` is off in here: a failing kill or wait must neither skip
# the rest of the clean-up nor replace the script's own exit status (a killed child's 143).
cleanup() {
  local status=$?
  set +e
  trap - EXIT INT TERM HUP
  [ -n "$app" ] && stop "$app"
  [ -n "$bus" ] && stop "$bus"
  [ -n "$xvfb" ] && stop "$xvfb"
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
fail() { echo "FAIL: $*"; echo "--- program output:"; cat "$work/program.log" 2>/dev/null || true; exit 1; }

# Wait until a condition holds, at most $1 seconds of wall time (the checks themselves may be
# slow on a loaded machine, so the limit is a deadline, not a count of tries).
wait_for() {
  local deadline=$(( $(date +%s) + $1 )); shift
  while :; do
    "$@" && return 0
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
running() { kill -0 "$app" 2>/dev/null; }

home="$work/home"
folder="$home/Pictures Folder/"
config="$home/.config/Kestrelby/Quiltmere"
ini="$config/Quiltmere.ini"
tmp="$work/tmp"
runtime="$work/runtime"   # without it Qt makes one in the temporary folder
mkdir -p "$home/Desktop" "$folder" "$config" "$tmp"
mkdir -m 700 "$runtime"
printf '[Main Form]\nWidth=1100\nHeight=700\nLeft=10\nTop=20\nStartupFolder=%s\nState=0\n[MostRecentFolders]\n1=%s\n' \
  "$folder" "$folder" > "$ini"

# Xvfb picks a free display itself and writes its number once it accepts clients. The
# numbers are shared by the whole machine: an X server picking one while another is starting
# or shutting down on it can end up where clients reach the other one, or none. Runs of this
# test on one machine take turns (the lock goes with the script's end).
exec 5> /tmp/quiltmere-smoke-display.lock
flock -w 60 5 || fail "another smoke test kept the display lock for a minute"
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 5>&- &
xvfb=$!
exec 3>&-
wait_for 15 test -s "$work/display" || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$(head -n 1 "$work/display")"
# The server we started must be the one that answers there.
xvfb_alive() { kill -0 "$xvfb" 2>/dev/null && xprop -root _NET_SUPPORTED >/dev/null 2>&1; }
wait_for 15 xvfb_alive || { cat "$work/xvfb.log"; fail "Xvfb does not answer on $DISPLAY"; }

# A session bus of our own: otherwise the first D-Bus client autolaunches one that outlives
# the test.
if command -v dbus-daemon >/dev/null; then
  dbus-daemon --session --nofork --nopidfile --print-address=4 4>"$work/bus" >/dev/null 2>&1 5>&- &
  bus=$!
  wait_for 15 test -s "$work/bus" || fail "the D-Bus daemon did not start"
  export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
fi

# Only the settings, desktop, temporary and runtime folders of the throwaway home are used.
env -u XDG_CONFIG_HOME HOME="$home" TMPDIR="$tmp" XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb "$prog" </dev/null >"$work/program.log" 2>&1 5>&- &
app=$!

win=""
find_window() { win=$(xdotool search --onlyvisible --name '^Quiltmere' 2>/dev/null | head -n 1) && [ -n "$win" ]; }
wait_for 30 find_window || { running || fail "the program ended by itself"; fail "no window appeared"; }
want="Quiltmere - $folder"
title=$(xdotool getwindowname "$win")
[ "$title" = "$want" ] || fail "title '$title', expected '$want'"
running || fail "the program ended by itself"
# The icon property may land after the window is mapped. The output is read whole: with
# `| grep -q` under pipefail, grep's early exit could fail xprop with SIGPIPE.
has_icon() { local props; props=$(xprop -id "$win" _NET_WM_ICON 2>/dev/null) && [[ $props == *'CARDINAL) ='* ]]; }
wait_for 15 has_icon || fail "the window has no icon"

sleep 1   # let the first paint finish before the screenshot
shot="$work/smoke.png"
import -display "$DISPLAY" -window root "$shot" || fail "screenshot failed"
if [ -n "$out_dir" ]; then
  mkdir -p "$out_dir" && cp "$shot" "$out_dir/smoke.png" && echo "screenshot: $out_dir/smoke.png"
fi

rm -f "$ini"
ended() { ! running; }
# A key sent before the window has the focus is lost on a loaded machine: ask again.
for attempt in 1 2 3; do
  xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+q 2>/dev/null || true
  wait_for 10 ended && break
done
ended || fail "the program did not end after Ctrl+Q"
status=0; wait "$app" || status=$?
app=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"

expected=$(printf '[Main Form]\nWidth=1100\nHeight=700\nLeft=10\nTop=20\nStartupFolder=%s\nState=0\n[MostRecentFolders]\n1=%s' \
  "$folder" "$folder")
[ -f "$ini" ] || fail "settings file not written"
[ "$(cat "$ini")" = "$expected" ] || { echo "--- settings file:"; cat "$ini"; fail "settings file differs from the expected layout"; }
left=$(cd "$tmp" && find . -mindepth 1 | head -n 20)
[ -z "$left" ] || fail "left in the temporary folder after a clean exit: $left"
echo "smoke test passed"
