#!/usr/bin/env bash
# What `cmake --install` puts in place is what a desktop looks for: the program, its .desktop
# entry, its AppStream metainfo and its icons at the standard places, the metadata valid, the
# file managers' sheet action, and the man pages, compressed.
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
for page in quiltmere quiltmere-sheet quiltmere-sheet-here; do expect "share/man/man1/$page.1.gz"; done
expect bin/quiltmere-sheet-here
expect share/kio/servicemenus/quiltmere-sheet.desktop
expect "share/quiltmere/nautilus-scripts/Make Contact Sheet"
expect share/applications/quiltmere.desktop
expect share/metainfo/com.kestrelby.Quiltmere.metainfo.xml
expect share/icons/hicolor/scalable/apps/quiltmere.svg
for side in 16 32 48 64 128 256; do expect "share/icons/hicolor/${side}x${side}/apps/quiltmere.png"; done
[ $status -eq 0 ] || exit 1

# The metainfo names the .desktop entry and the program that are really installed.
meta="$root/usr/share/metainfo/com.kestrelby.Quiltmere.metainfo.xml"
grep -q '<launchable type="desktop-id">quiltmere.desktop</launchable>' "$meta" || { echo "FAIL: launchable"; exit 1; }
entry="$root/usr/share/applications/quiltmere.desktop"
# Each line that a desktop reads: file managers offer "Open With" by the types, pass the
# selection with %F, and find the program by its keywords; its action makes a sheet.
for line in '^Exec=quiltmere %F$' '^Icon=quiltmere$' '^MimeType=.*inode/directory;' '^MimeType=.*image/jpeg;' \
            '^MimeType=.*image/png;' '^MimeType=.*image/tiff;' '^Keywords=.*contact sheet;' \
            '^Actions=MakeContactSheet;$' '^Exec=quiltmere-sheet-here %F$'; do
  grep -q -- "$line" "$entry" || { echo "FAIL: quiltmere.desktop lacks $line"; exit 1; }
done
# Every picture type declared is one the desktop's type database knows by that name.
if [ -d /usr/share/mime ]; then
  for type in $(sed -n 's/^MimeType=//p' "$entry" | tr ';' ' '); do
    [ -e "/usr/share/mime/$type.xml" ] || { echo "FAIL: unknown MIME type $type"; exit 1; }
  done
fi
menu="$root/usr/share/kio/servicemenus/quiltmere-sheet.desktop"
for line in '^MimeType=inode/directory;$' '^X-KDE-ServiceTypes=KonqPopupMenu/Plugin$' '^Exec=quiltmere-sheet-here %F$'; do
  grep -q -- "$line" "$menu" || { echo "FAIL: the service menu lacks $line"; exit 1; }
done
for prog in bin/quiltmere-sheet-here "share/quiltmere/nautilus-scripts/Make Contact Sheet"; do
  [ -x "$root/usr/$prog" ] || { echo "FAIL: usr/$prog is not executable"; exit 1; }
done
grep -q '<url type="homepage">https://' "$meta" || { echo "FAIL: metainfo homepage"; exit 1; }
grep -q '<screenshot type="default">' "$meta" || { echo "FAIL: metainfo screenshot"; exit 1; }
appstreamcli validate --no-net "$meta" || { echo "FAIL: appstreamcli validate"; exit 1; }
desktop-file-validate "$entry" || { echo "FAIL: desktop-file-validate"; exit 1; }
# The man pages read as such (no troff warnings).
if command -v man >/dev/null 2>&1; then
  for page in quiltmere quiltmere-sheet quiltmere-sheet-here; do
    warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || { echo "FAIL: man page $page: $warnings"; exit 1; }
  done
fi
echo "install layout OK"
