#!/usr/bin/env bash
# A fuzzing session of one target from a copy of its seeds (the seed folder is left as it is),
# ending with one line of figures: executions a second, coverage and features, peak resident
# memory and the crashes found (their inputs are kept in the work folder).
#   fuzz/session.sh TARGET SECONDS WORK [BUILD_DIR]   (BUILD_DIR: build-fuzz beside the sources)
# Extra libFuzzer flags go in FUZZ_FLAGS; ASAN_OPTIONS and UBSAN_OPTIONS as for replay.sh.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
target="$1" seconds="$2" work="$3"
build="${4:-$(dirname "$here")/build-fuzz}"
mkdir -p "$work/corpus" "$work/crashes"
cp -n "$here/corpus/$target"/* "$work/corpus/"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
log="$work/$target.log"
# A crash ends the session (the fuzzer's own rule); the figures are still those of its last line.
"$build/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 \
  -artifact_prefix="$work/crashes/" ${FUZZ_FLAGS:-} "$work/corpus" >"$log" 2>&1 || true
last="$(grep -E '^#[0-9]+' "$log" | tail -1)"
# The figures are printed again when the leak check at exit reports.
stat() { grep -o "stat::$1: *[0-9]*" "$log" | head -1 | grep -o '[0-9]*$' || true; }
execs="$(stat number_of_executed_units)"
rate="$(stat average_exec_per_sec)"
rss="$(stat peak_rss_mb)"
cov="$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")"
ft="$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$last")"
crashes="$(find "$work/crashes" -type f | wc -l)"
echo "$target: ${execs:-?} runs, ${rate:-?} exec/s, cov ${cov:-?}, ft ${ft:-?}, peak RSS ${rss:-?} MB, crashes $crashes"
