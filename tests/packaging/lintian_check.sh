#!/usr/bin/env bash
# The Debian package of a build tree passes lintian without an error or a warning (the
# hardening, the copyright and changelog, compressed man pages, the description's lines).
# Skipped (77) without lintian.
# usage: lintian_check.sh BUILD_DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
command -v lintian >/dev/null || { echo "SKIP: no lintian"; exit 77; }
build=$(cd "$1" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir "$out/tmp"
(cd "$out" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >/dev/null)
deb=$(find "$out" -maxdepth 1 -name 'quiltmere_*.deb' | head -n 1)
[ -n "$deb" ] || { echo "FAIL: no package made"; exit 1; }
report=$(TMPDIR="$out/tmp" lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
if grep -q '^[EW]: ' <<<"$report"; then
  echo "FAIL: lintian:"
  echo "$report"
  exit 1
fi
echo "lintian OK${report:+ (}${report:+$report}${report:+)}"
