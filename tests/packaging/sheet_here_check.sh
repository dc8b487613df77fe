#!/usr/bin/env bash
# quiltmere-sheet-here, as the file managers call it: the sheet of each folder lands in the
# folder's parent under the folder's name, and the user is told where; a bad folder is named.
# usage: sheet_here_check.sh SCRIPT SHEET_TOOL
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 SCRIPT SHEET_TOOL" >&2; exit 2; }
script=$1
tooldir=$(cd "$(dirname "$2")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$work/Trip 2026" "$work/Empty" "$work/runtime"
chmod 700 "$work/runtime"
for n in a b c; do convert -size 64x48 "gradient:#3060a0-#e0c080" "$work/Trip 2026/$n.jpg"; done
# No desktop here: the note goes to the output. The tool comes from PATH.
run() { env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/runtime" PATH="$tooldir:$PATH" "$script" "$@"; }

out=$(cd "$work" && run "Trip 2026/") || fail "the sheet of a folder was not made: $out"
[ "$out" = "Contact sheet made: $work/Trip 2026.jpg" ] || fail "told '$out'"
[ "$(identify -format '%m' "$work/Trip 2026.jpg")" = JPEG ] || fail "no JPEG sheet beside the folder"
[ ! -e "$work/Trip 2026/Trip 2026.jpg" ] || fail "the sheet went into the folder itself"

set +e
out=$(run "$work/missing" "$work/Trip 2026"); rc=$?
set -e
[ $rc -eq 1 ] || fail "a missing folder among good ones exits $rc"
grep -qx "No contact sheet made: $work/missing is not a folder." <<<"$out" || fail "missing folder told '$out'"
grep -qx "Contact sheet made: $work/Trip 2026.jpg" <<<"$out" || fail "the good folder after a bad one: '$out'"

set +e
out=$(run "$work/Empty"); rc=$?
[ $rc -eq 1 ] || fail "a folder without pictures exits $rc"
out=$(run); rc=$?
set -e
[ $rc -eq 2 ] || fail "no folder exits $rc"
echo "sheet here OK"
