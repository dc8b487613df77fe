#!/usr/bin/env bash
# The real program under a headless Wayland compositor (weston): it connects, shows its
# window and keeps running; skipped (exit 77) where weston or Qt's Wayland plug-in is missing.
# usage: wayland.sh PROGRAM
set -uo pipefail
[ $# -eq 1 ] || { echo "usage: $0 PROGRAM" >&2; exit 2; }
prog=$1
command -v weston >/dev/null || { echo "SKIP: no weston"; exit 77; }
plugin=$(find /usr/lib/*/qt6/plugins/platforms -name 'libqwayland-generic.so' 2>/dev/null | head -n 1)
[ -n "$plugin" ] || { echo "SKIP: no Qt Wayland plug-in (qt6-wayland)"; exit 77; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- weston:"; tail -n 20 "$work/weston.log" 2>/dev/null
  echo "--- program:"; tail -n 20 "$work/program.log" 2>/dev/null
  exit 1
}
wait_for() {   # wait_for SECONDS COMMAND...
  local end=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $end ] || return 1; sleep 0.2; done
}
runtime="$work/runtime"; home="$work/home"
mkdir -p "$runtime" "$home/Desktop" "$home/Pictures"
chmod 700 "$runtime"
convert -size 320x200 "gradient:#204080-#e0c060" "$home/Pictures/a.jpg"
socket=wayland-qm
XDG_RUNTIME_DIR="$runtime" weston --backend=headless-backend.so --socket="$socket" --idle-time=0 \
  >"$work/weston.log" 2>&1 &
pids+=($!)
wait_for 20 test -S "$runtime/$socket" || fail "weston did not start"

env -u DISPLAY HOME="$home" TMPDIR="$work" XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" \
  QT_QPA_PLATFORM=wayland "$prog" "$home/Pictures/a.jpg" </dev/null >"$work/program.log" 2>&1 &
app=$!
pids+=("$app")
# A program that cannot reach the compositor ends at once: alive after a while means it runs.
sleep 4
kill -0 "$app" 2>/dev/null || fail "the program ended under Wayland"
! grep -qi "could not connect\|failed to create wl_display\|no Qt platform plugin" "$work/program.log" ||
  fail "the program did not reach the compositor"
echo "wayland smoke OK"
