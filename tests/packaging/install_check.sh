#!/usr/bin/env bash
# What `cmake --install` puts in place is what a desktop looks for: the program, its .desktop
# entry, its AppStream metainfo and its icons at the standard places, the metadata valid, and
# quiltmere-sheet with its man page.
# usage: install_check.sh BUILD_DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
status=0
expect() { [ -e "$root/usr/$1" ] || { echo "FAIL: not installed: usr/$1"; status=1; }; }
expect bin/quiltmere
expect bin/quiltmere-sheet
expect share/man/man1/quiltmere-sheet.1
expect share/applications/quiltmere.desktop
expect share/metainfo/com.kestrelby.Quiltmere.metainfo.xml
expect share/icons/hicolor/scalable/apps/quiltmere.svg
for side in 16 32 48 64 128 256; do expect "share/icons/hicolor/${side}x${side}/apps/quiltmere.png"; done
[ $status -eq 0 ] || exit 1

# The metainfo names the .desktop entry and the program that are really installed.
meta="$root/usr/share/metainfo/com.kestrelby.Quiltmere.metainfo.xml"
grep -q '<launchable type="desktop-id">quiltmere.desktop</launchable>' "$meta" || { echo "FAIL: launchable"; exit 1; }
grep -q '^Exec=quiltmere$' "$root/usr/share/applications/quiltmere.desktop" || { echo "FAIL: Exec"; exit 1; }
grep -q '^Icon=quiltmere$' "$root/usr/share/applications/quiltmere.desktop" || { echo "FAIL: Icon"; exit 1; }
appstreamcli validate --no-net "$meta" || { echo "FAIL: appstreamcli validate"; exit 1; }
desktop-file-validate "$root/usr/share/applications/quiltmere.desktop" || { echo "FAIL: desktop-file-validate"; exit 1; }
# The sheet tool's man page reads as one (no troff warnings).
if command -v man >/dev/null 2>&1; then
  warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/quiltmere-sheet.1" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || { echo "FAIL: man page: $warnings"; exit 1; }
fi
echo "install layout OK"
