#!/usr/bin/env bash
# The test run's own temporary folder (TMPDIR of every test).
#   test_tmp.sh fresh DIR   - before the run: an empty folder, whatever an earlier run left
#   test_tmp.sh end DIR     - after the run: fails naming what the tests left behind, then
#                             removes the folder; a test killed by its timeout never ran its
#                             own clean-up, so this is where its folders and libvips files go
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 fresh|end DIR" >&2; exit 2; }
dir=$2
case "$1" in
  fresh) rm -rf "$dir"; mkdir -p "$dir" ;;
  end)
    left=""
    [ -d "$dir" ] && left=$(cd "$dir" && find . -mindepth 1 -maxdepth 2 | sort | head -n 40)
    rm -rf "$dir"
    [ -z "$left" ] || { echo "left in the tests' temporary folder:"; echo "$left"; exit 1; }
    ;;
  *) echo "usage: $0 fresh|end DIR" >&2; exit 2 ;;
esac
