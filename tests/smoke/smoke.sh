#!/usr/bin/env bash
# Smoke test: the real program on a real X server (Xvfb). It starts with a prepared settings
# file, its title names the start-up folder, a screenshot is taken, and a close through the
# keyboard writes the settings file.
set -euo pipefail
prog=$(realpath "$1")
out_dir=${SMOKE_OUT:-$(mktemp -d)}
home=$(mktemp -d)
cleanup() { kill "${app:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$home"; }
trap cleanup EXIT

folder="$home/Pictures Folder/"
mkdir -p "$home/Desktop" "$folder" "$home/.config/Kestrelby/Quiltmere"
ini="$home/.config/Kestrelby/Quiltmere/Quiltmere.ini"
printf '[Main Form]\nWidth=1100\nHeight=700\nLeft=10\nTop=20\nStartupFolder=%s\nState=0\n' "$folder" > "$ini"

d=90; while [ -e /tmp/.X11-unix/X$d ] || [ -e /tmp/.X$d-lock ]; do d=$((d + 1)); done
Xvfb :$d -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$d ] && break; sleep 0.1; done
export DISPLAY=:$d
HOME=$home QT_QPA_PLATFORM=xcb "$prog" >"$home/program.log" 2>&1 & app=$!

want="Quiltmere With ImageEn- $folder"
win=""
for _ in $(seq 100); do
  win=$(xdotool search --name "^Quiltmere With ImageEn" 2>/dev/null | head -n 1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "FAIL: no window appeared"; cat "$home/program.log"; exit 1; }
title=$(xdotool getwindowname "$win")
[ "$title" = "$want" ] || { echo "FAIL: title '$title', expected '$want'"; exit 1; }
sleep 1
import -window root "$out_dir/smoke.png"
echo "screenshot: $out_dir/smoke.png"

rm -f "$ini"
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --window "$win" ctrl+q
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then echo "FAIL: program did not end"; exit 1; fi
grep -qx '\[Main Form\]' "$ini" || { echo "FAIL: settings not written"; exit 1; }
grep -qxF "StartupFolder=$folder" "$ini" || { echo "FAIL: StartupFolder not written"; cat "$ini"; exit 1; }
echo "smoke test passed"
