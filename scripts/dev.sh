#!/usr/bin/env bash
# dev.sh run   - install what is missing, build, start the program
# dev.sh test  - install what is missing, build, run the whole test suite
# dev.sh build - install what is missing, build only
# dev.sh package - a program-only release build in build-package/ and its Debian package
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
mode="${1:-build}"
BUILD_DIR="${BUILD_DIR:-build}"
bash scripts/install-deps.sh
jobs="${JOBS:-$(nproc)}"
configure() { cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "${@:2}" >/dev/null; }
case "$mode" in
  # The programs alone: neither the tests nor the benchmarks are built first.
  run)   configure "$BUILD_DIR"; cmake --build "$BUILD_DIR" -j "$jobs" --target quiltmere quiltmere-sheet
         exec "$BUILD_DIR/quiltmere" ;;
  test)  configure "$BUILD_DIR" -DQM_TESTS=ON; cmake --build "$BUILD_DIR" -j "$jobs"
         cd "$BUILD_DIR" && ctest --output-on-failure -j "$jobs" --timeout 300 ;;
  build) configure "$BUILD_DIR"; cmake --build "$BUILD_DIR" -j "$jobs" ;;
  package)
         BUILD_TYPE="${BUILD_TYPE:-Release}" configure build-package -DQM_TESTS=OFF
         cmake --build build-package -j "$jobs"
         (cd build-package && cpack -G DEB) ;;
  *) echo "usage: $0 run|test|build|package" >&2; exit 2 ;;
esac
