#!/bin/sh
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan and runs the complete test suite there.
#   scripts/test-sanitized.sh        (JOBS: parallel build and test jobs, default 6;
#                                     BUILD: build folder, default build-asan)
# Any sanitizer report fails the test that produced it: UBSan does not
# recover, ASan aborts, LeakSanitizer runs at every exit.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-asan}
jobs=${JOBS:-6}
start=$(date +%s)

cmake -S "$root" -B "$build" -G Ninja -DSANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"
built=$(date +%s)

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=$?
end=$(date +%s)
echo "sanitized suite: build $((built - start)) s, tests $((end - built)) s, total $((end - start)) s, exit $status"
exit "$status"
