#!/usr/bin/env bash
# dev.sh run   - install what is missing, build, start the program
# dev.sh test  - install what is missing, build, run the whole test suite
# dev.sh build - install what is missing, build only
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
mode="${1:-build}"
BUILD_DIR="${BUILD_DIR:-build}"
bash scripts/install-deps.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}"
case "$mode" in
  run)  exec "$BUILD_DIR/quiltmere" ;;
  test) cd "$BUILD_DIR" && ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 300 ;;
  build) ;;
  *) echo "usage: $0 run|test|build" >&2; exit 2 ;;
esac
