#!/usr/bin/env bash
# The render, strip, output and run tests under ThreadSanitizer, in a build of their own.
#   BUILD_DIR=build-tsan bash scripts/tsan.sh
# Debian's Qt and GLib are not instrumented: TSan is told to ignore them and scripts/tsan.supp
# lists the hand-overs through them that it cannot see. Any other warning fails the test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
BUILD_DIR="${BUILD_DIR:-build-tsan}"
jobs="${JOBS:-$(nproc)}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_TSAN=ON -DQM_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$jobs" --target tests_render tests_widgets tests_imaging tests_output tests_app
export TSAN_OPTIONS="ignore_noninstrumented_modules=1 suppressions=$here/scripts/tsan.supp"
cd "$BUILD_DIR"
suites_of() { ./tests/"$1" --gtest_list_tests | grep -v '^ ' | tr -d '.' | paste -sd '|'; }
# Every test of the render library, of the widgets (the strip and its loader) and of output
# (print thumbnails and enhancement on threads), the cell decoders, and the runs through the window.
suites="$(suites_of tests_render)|$(suites_of tests_widgets)|$(suites_of tests_output)|CellDecode|CellDecodeBudgetTest|RawCell"
suites+='|FlashRun|GridRun|TileRun|LongRuns|ShutDown|HostileRun|ViewerToggle'
# Left out: a bound on peak memory, which TSan's shadow memory multiplies, and a measure of
# libjpeg's memory through glibc's mallinfo2, which TSan's own allocator leaves at zero.
skip='HostileRun\.HoldingTheSpinnersDownEndsWithTheLastSettings|CellDecodeBudgetTest\.AProgressiveCellIsAdmittedForWhatItsCoefficientsMayTake'
ctest --output-on-failure -j "$jobs" --timeout 600 -R "^($suites)\." -E "^($skip)\$"
