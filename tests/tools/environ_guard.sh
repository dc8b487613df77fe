#!/usr/bin/env bash
# The sheet tool under a preload that aborts when any thread but the main one changes the
# environment (libvips starts on a thread of its own beside Qt's start, which reads it).
#   environ_guard.sh GUARD.so QUILTMERE-SHEET PICTURE
set -euo pipefail
guard=$1 sheet=$2 picture=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Qt's runtime folder inside ours, not left behind in the temporary folder.
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" LD_PRELOAD="$guard" \
  "$sheet" -q -j 4 --caption name,size "$picture" "$picture" -o "$work/sheet.png"
[ -s "$work/sheet.png" ] || { echo "no sheet written"; exit 1; }
