#!/usr/bin/env bash
# The one list of Debian packages the build, the tests, the benchmarks and CI need.
# Installs only what is missing; uses sudo only when not root.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config make
  qt6-base-dev qt6-base-dev-tools libqt6printsupport6 qt6-qpa-plugins libgl-dev
  libxkbcommon-x11-0
  libvips-dev libvips-tools libjpeg-dev liblcms2-dev libexif-dev libraw-dev libisal-dev libtiff-dev libgif-dev libwebp-dev
  libde265-dev libheif-dev
  libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils libx11-dev dbus-daemon
  fonts-dejavu-core fonts-liberation
  poppler-utils libjpeg-turbo-progs imagemagick libimage-exiftool-perl parallel
  appstream desktop-file-utils dpkg-dev lintian
  weston qt6-wayland
  clang libclang-rt-14-dev clang-format
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
