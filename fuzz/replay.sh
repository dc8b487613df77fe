#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (fuzzer coverage, ASan, UBSan) and runs each once
# over its seed corpus: a replay that catches regressions, not a fuzzing session.
#   fuzz/replay.sh            build into build-fuzz beside the sources, replay the seeds
#   BUILD_DIR=dir fuzz/replay.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${BUILD_DIR:-$root/build-fuzz}"
jobs="${JOBS:-$(nproc)}"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQM_FUZZ=ON -DQM_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_decode fuzz_cells fuzz_ini fuzz_cache_entry fuzz_sheet_options
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
for target in fuzz_decode fuzz_cells fuzz_ini fuzz_cache_entry fuzz_sheet_options; do
  echo "replaying $target over fuzz/corpus/$target"
  "$build/fuzz/$target" -rss_limit_mb=2048 -malloc_limit_mb=1024 "$here/corpus/$target"/*
done
echo "fuzz seed replay: all seeds ran clean"
