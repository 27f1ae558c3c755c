#!/bin/sh
# Mutation campaign: damaged copies of real zov files through `zovconv decode`
# from the sanitizer build, each outcome counted.
#   fuzz/mutate.sh [MUTANTS_PER_FILE]     (default 500)
# Environment: BUILD (default build-asan, configured like test-sanitized.sh
# when missing), JOBS (parallel decodes, default 6), THREADS (threads per
# decode, default 2), SEED (random seed, default 1), TIMEOUT (seconds per
# decode, default 60).
# Inputs: the small reference streams of the shared conformance folder
# (four pictures at 50/5/5, two at 333/33/33, one at 1/999/1) and the
# fuzz seeds of a 31 x 29 crop at four target sets. Mutations: bit flips,
# truncations, extensions (zeros or random bytes), random words, word
# counts. Outcomes:
#   decoded   exit 0, a picture written
#   damaged   exit 1 with a message naming a damaged zov file
#   refused   exit 1 with another message (listed; not a crash)
#   other     anything else: a signal, a sanitizer report, a timeout;
#             these inputs are kept in BUILD/mutate-other/ and must be 0.
# Every mutant is also decoded with --plain; a different exit status or
# picture counts as a mismatch (kept the same way, must be 0).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
per_file=${1:-500}
build=${BUILD:-$root/build-asan}
jobs=${JOBS:-6}
seed=${SEED:-1}
timeout_s=${TIMEOUT:-60}
threads=${THREADS:-2}
shared=${ZOV_SHARED_DIR:-$root/../shared}
conv=$build/bin/zovconv

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DSANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build" -j6 zovconv >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out" "$work/res"
other=$build/mutate-other
rm -rf "$other"
mkdir -p "$other"

set --
for f in astronaut-512x512-50-5-5 camera-grey-512x512-50-5-5 chelsea-palette-451x300-50-5-5 \
         coffee-600x400-50-5-5 chelsea-palette-451x300-333-33-33 camera-grey-512x512-333-33-33 \
         camera-grey-512x512-1-999-1; do
    set -- "$@" "$shared/conformance/$f.zov"
done
for t in 333-33-33 900-300-300 50-5-5 1-999-1; do
    set -- "$@" "$here/seeds/container/life-31x29-$t.zov"
done

python3 - "$work/in" "$per_file" "$seed" "$@" <<'PY'
import os, random, struct, sys
out, per_file, seed, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
rng = random.Random(seed)

def flips(d):
    d = bytearray(d)
    for _ in range(rng.choice([1, 1, 2, 3, 8, 32])):
        i = rng.randrange(len(d) * 8)
        d[i // 8] ^= 1 << (i % 8)
    return bytes(d)

def truncate(d):
    return d[:rng.randrange(len(d))]

def extend(d):
    n = rng.choice([1, 3, 4, 100, 4096, 65536])
    tail = bytes(n) if rng.random() < 0.5 else os.urandom(n)
    return d + tail

def words(d):
    d = bytearray(d)
    for _ in range(rng.choice([1, 2, 4, 16])):
        i = rng.randrange(max(1, len(d) // 4)) * 4
        d[i:i + 4] = struct.pack('<I', rng.getrandbits(32))[:len(d) - i]
    return bytes(d)

def count(d):
    n = rng.choice([0, 1, 2, 255, 256, 257, len(d) // 4, 0x7FFFFFFF, -1, -0x80000000, rng.getrandbits(31)])
    return struct.pack('<i', n) + d[4:]

kinds = [('flip', flips), ('trunc', truncate), ('extend', extend), ('word', words), ('count', count)]
for path in files:
    base = os.path.basename(path)[:-4]
    data = open(path, 'rb').read()
    for i in range(per_file):
        name, mutate = kinds[i % len(kinds)]
        m = mutate(data)
        if rng.random() < 0.1:   # now and then two mutations at once
            m = rng.choice(kinds)[1](m) if m else m
        open(os.path.join(out, f'{base}.{name}.{i}.zov'), 'wb').write(m)
PY

# One decode: the outcome and the exit status in res/NAME.
cat >"$work/one.sh" <<EOS
#!/bin/sh
in=\$1; name=\$(basename "\$in" .zov)
out=$work/out/\$name.bmp; err=$work/out/\$name.err
status=0
ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \\
    timeout $timeout_s "$conv" decode "\$in" "\$out" --threads $threads >/dev/null 2>"\$err" || status=\$?
plain=0
ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    timeout $timeout_s "$conv" decode "\$in" "\$out.plain.bmp" --plain >/dev/null 2>"\$err.plain" || plain=\$?
if grep -qE 'Sanitizer|runtime error|^SUMMARY' "\$err" "\$err.plain"; then
    kind=other
elif [ \$status -ne \$plain ] || { [ \$status -eq 0 ] && ! cmp -s "\$out" "\$out.plain.bmp"; }; then
    kind=mismatch
elif [ \$status -eq 0 ] && [ -s "\$out" ]; then
    kind=decoded
elif [ \$status -eq 1 ] && grep -q 'is damaged' "\$err"; then
    kind=damaged
elif [ \$status -eq 1 ] && [ -s "\$err" ]; then
    kind=refused
else
    kind=other
fi
echo "\$kind \$status \$(head -c 200 "\$err" | tr '\n' ' ')" >"$work/res/\$name"
# Both damaged but with different messages: counted for information.
if [ \$kind = damaged ] && ! cmp -s "\$err" "\$err.plain"; then
    { cat "\$err"; cat "\$err.plain"; } >"$work/res/\$name.msgdiff"
fi
case \$kind in other|mismatch) cp "\$in" "\$err" "$other/" ;; esac
rm -f "\$out" "\$err" "\$out.plain.bmp" "\$err.plain"
exit 0
EOS
chmod +x "$work/one.sh"

total=$(ls "$work/in" | wc -l)
start=$(date +%s)
find "$work/in" -name '*.zov' -print0 | xargs -0 -n 1 -P "$jobs" "$work/one.sh"
end=$(date +%s)

cat "$work/res"/*[!f] >"$build/mutate-results.txt"
msgdiff=$(find "$work/res" -name '*.msgdiff' | wc -l)
[ "$msgdiff" -gt 0 ] && cat "$work/res"/*.msgdiff >"$build/mutate-msgdiff.txt"
decoded=$(grep -c '^decoded' "$build/mutate-results.txt" || true)
damaged=$(grep -c '^damaged' "$build/mutate-results.txt" || true)
refused=$(grep -c '^refused' "$build/mutate-results.txt" || true)
others=$(grep -c '^other' "$build/mutate-results.txt" || true)
mismatches=$(grep -c '^mismatch' "$build/mutate-results.txt" || true)
echo "mutants $total from $# files in $((end - start)) s: decoded $decoded, damaged $damaged, refused $refused, other $others, plain mismatch $mismatches (damaged with another message under --plain: $msgdiff)"
if [ "$refused" -gt 0 ]; then
    echo "refusal messages:"; grep '^refused' "$build/mutate-results.txt" | cut -d' ' -f3- | sed 's/[0-9]\{3,\}/N/g' | sort | uniq -c
fi
echo "damage messages:"; grep '^damaged' "$build/mutate-results.txt" | sed 's/.*is damaged: //' | sort | uniq -c | sort -rn
[ "$others" -eq 0 ] && [ "$mismatches" -eq 0 ]
