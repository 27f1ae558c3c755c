#!/bin/sh
# Runs one libFuzzer target for a given time and prints its figures.
#   fuzz/run.sh TARGET SECONDS      TARGET: container | subset | roundtrip | picture
# Environment: WORKERS (parallel processes, default 1; above 1 libFuzzer's
# fork mode shares one corpus), BUILD (default build-fuzz beside fuzz/).
# Builds the target with clang (FUZZ=ON, SANITIZE=ON) if needed. The growing
# corpus lives in BUILD/fuzz-corpus/TARGET (started from fuzz/seeds/TARGET),
# crash inputs in BUILD/fuzz-artifacts/TARGET, the log in BUILD/fuzz-logs.
# Exits 1 if the run left a crash, timeout or out-of-memory input.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
target=${1:?usage: run.sh TARGET SECONDS}
seconds=${2:?usage: run.sh TARGET SECONDS}
workers=${WORKERS:-1}
build=${BUILD:-$root/build-fuzz}

case $target in
    container) max_len=16384 ;;
    subset) max_len=4096 ;;
    roundtrip) max_len=8192 ;;
    picture) max_len=16384 ;;
    *) echo "unknown target $target" >&2; exit 2 ;;
esac

if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DFUZZ=ON -DSANITIZE=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build" -j6 "fuzz_$target" >/dev/null

corpus=$build/fuzz-corpus/$target
artifacts=$build/fuzz-artifacts/$target
logs=$build/fuzz-logs
mkdir -p "$corpus" "$artifacts" "$logs"
log=$logs/$target-$(date +%Y%m%d-%H%M%S).log

# A private copy of the binary: fork mode starts it again for every job, and
# a rebuild during a long run must not change what is being fuzzed.
bindir=$build/fuzz-bin/$$
bin=$bindir/fuzz_$target
mkdir -p "$bindir"
cp "$build/bin/fuzz_$target" "$bin"

# Memory cap per process, time cap per input; every input that breaks a cap
# is kept as an artifact like a crash.
set -- "$bin" "$corpus" "$here/seeds/$target" \
    -rss_limit_mb=2560 -malloc_limit_mb=2048 -timeout=20 -max_len=$max_len \
    -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/"
if [ "$workers" -gt 1 ]; then
    set -- "$@" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1
fi
# UBSan aborts on the first report; LeakSanitizer checks every input.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=suppressions=$here/lsan.supp
echo "command: $*" >"$log"
start=$(date +%s)
status=0
"$@" >>"$log" 2>&1 || status=$?
end=$(date +%s)
rm -rf "$bindir"

# Figures: the executions libFuzzer reports (fork mode: its last "#N:" line).
if [ "$workers" -gt 1 ]; then
    runs=$(grep -Eo '^#[0-9]+: cov' "$log" | tail -1 | tr -dc 0-9)
else
    runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | tail -1 | grep -Eo '[0-9]+$')
fi
found=$(find "$artifacts" -type f | wc -l)
printf 'target %s: %s executions in %s s (%s workers), exit %s, %s artifacts in %s\nlog %s\n' \
    "$target" "${runs:-?}" "$((end - start))" "$workers" "$status" "$found" "$artifacts" "$log"
[ "$found" -eq 0 ] && [ "$status" -eq 0 ]
