#!/bin/bash
# Times zovconv against the JPEG, WebP and JPEG 2000 tools of Debian on the
# corpus, whole process, bitmap in and file out, and prints per picture the
# median milliseconds (hyperfine), megapixels per second, peak memory
# (/usr/bin/time -v), bits per pixel, PSNR and the ratio zov / peer, then the
# targets of the performance issue for kleiber-4095x3391.
#
#   bench/compare.sh [BUILD_DIR] [RUNS]      # default: ./build, 5 runs
#   ZOV_COMPARE_ONLY=REGEX bench/compare.sh  # only the pictures it matches
#
# Installs libjpeg-turbo-progs, libopenjp2-tools, webp and hyperfine when
# missing. cwebp of Debian 12 reads no bitmaps: it gets the same pixels as a
# binary PPM. PSNR is over the three 8-bit channels of the decoded bitmap
# (ImageMagick compare).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=${1:-$repo/build}
runs=${2:-5}
zov=$build/bin/zovconv
shared=${ZOV_SHARED_DIR:-$repo/../shared}
[ -x "$zov" ] || { echo "compare.sh: no $zov; build first" >&2; exit 1; }

need=()
for tool in cjpeg:libjpeg-turbo-progs opj_compress:libopenjp2-tools cwebp:webp hyperfine:hyperfine; do
    command -v "${tool%%:*}" >/dev/null 2>&1 || need+=("${tool#*:}")
done
if [ ${#need[@]} -gt 0 ]; then
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
    echo "compare.sh: installing ${need[*]}" >&2
    $sudo apt-get update >&2
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -o DPkg::Lock::Timeout=300 "${need[@]}" >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$shared/corpus/make-bmp.sh" "$work/bmp" >&2
# Sizes for the growth check: a 2048 x 2048 crop and a 4095 x 4095 picture
# (the 3391 rows and their first 704 rows mirrored below them).
big=$work/bmp/kleiber-4095x3391.bmp
/usr/bin/convert "$big" -crop 2048x2048+1024+672 +repage -type TrueColor BMP3:"$work/bmp/kleiber-crop-2048x2048.bmp"
/usr/bin/convert "$big" \( +clone -crop 4095x704+0+2687 +repage -flip \) -append -type TrueColor BMP3:"$work/bmp/kleiber-tall-4095x4095.bmp"

# median_ms JSON: the median of hyperfine's runs in milliseconds
median_ms() { python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["median"]*1000))' "$1"; }
time_cmd() {  # time_cmd NAME CMD...: prints "median_ms peak_kb"
    local name=$1; shift
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/$name.json" "$*" >/dev/null 2>&1
    local peak
    peak=$(/usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident/ {print $6}')
    echo "$(median_ms "$work/$name.json") $peak"
}
psnr() { /usr/bin/compare -metric PSNR "$1" "$2" null: 2>&1 | awk '{print $1}' || true; }

declare -A enc_ms enc_kb dec_ms dec_kb
echo "# zov against JPEG, WebP and JPEG 2000: whole process, median of $runs runs"
echo
echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC'); machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs); load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "- command: bench/compare.sh $* (zovconv $($zov --version 2>&1 | head -1 | awk '{print $2}'), $(cjpeg -version 2>&1 | head -1), cwebp $(cwebp -version), $({ opj_compress -h 2>&1 || true; } | grep -m1 -o 'openjp2 library v[0-9.]*[0-9]' || echo openjp2))"
echo "- zov: \`zovconv encode IN.bmp OUT.zov --quiet\` (targets 333/33/33, all cores unless noted), \`zovconv decode IN.zov OUT.bmp\`; jpeg: \`cjpeg -quality 90\` / \`djpeg -bmp\`; webp: \`cwebp -q 75\` (from PPM) / \`dwebp -bmp\`; jp2: \`opj_compress -r 20 -threads 1\` / \`opj_decompress -threads 1\`"
echo "- peak memory from /usr/bin/time -v (maximum resident set size), also per pixel; ratio = zov time / peer time"
echo
for bmp in "$work"/bmp/*.bmp; do
    name=$(basename "$bmp" .bmp)
    [[ "$name" =~ ${ZOV_COMPARE_ONLY:-.} ]] || continue
    read -r w h < <(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(26); print(*struct.unpack("<ii", d[18:26]))' "$bmp")
    h=${h#-}
    px=$((w * h))
    /usr/bin/convert "$bmp" "$work/$name.ppm"
    o=$work/$name
    declare -A encode=(
        [zov]="$zov encode $bmp $o.zov --quiet"
        [jpeg]="cjpeg -quality 90 -outfile $o.jpg $bmp"
        [webp]="cwebp -quiet -q 75 $work/$name.ppm -o $o.webp"
        [jp2]="opj_compress -i $bmp -o $o.jp2 -r 20 -threads 1"
    )
    declare -A decode=(
        [zov]="$zov decode $o.zov $o-zov.bmp"
        [jpeg]="djpeg -bmp -outfile $o-jpeg.bmp $o.jpg"
        [webp]="dwebp -quiet $o.webp -bmp -o $o-webp.bmp"
        [jp2]="opj_decompress -quiet -i $o.jp2 -o $o-jp2.bmp -threads 1"
    )
    declare -A coded=([zov]=$o.zov [jpeg]=$o.jpg [webp]=$o.webp [jp2]=$o.jp2)
    tools=(zov jpeg webp jp2)
    case $name in kleiber*)
        encode[zov-threads-1]="$zov encode $bmp $o-1.zov --quiet --threads 1"
        decode[zov-threads-1]="$zov decode $o-1.zov $o-zov-threads-1.bmp --threads 1"
        coded[zov-threads-1]=$o-1.zov
        tools+=(zov-threads-1)
        if [ "$name" = kleiber-4095x3391 ]; then
            encode[zov-plain]="$zov encode $bmp $o-p.zov --quiet --plain"
            decode[zov-plain]="$zov decode $o-p.zov $o-zov-plain.bmp --plain"
            coded[zov-plain]=$o-p.zov
            tools+=(zov-plain)
        fi;;
    esac
    echo "## $name ($w x $h, $(python3 -c "print('%.2f' % ($px/1e6))") MP)"
    echo
    echo "| tool | encode ms | MP/s | peak MB | B/px | decode ms | MP/s | peak MB | B/px | bpp | PSNR dB | enc zov/peer | dec zov/peer |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    for t in "${tools[@]}"; do
        read -r ems ekb < <(time_cmd "$name-$t-enc" ${encode[$t]})
        read -r dms dkb < <(time_cmd "$name-$t-dec" ${decode[$t]})
        enc_ms[$name,$t]=$ems; enc_kb[$name,$t]=$ekb; dec_ms[$name,$t]=$dms; dec_kb[$name,$t]=$dkb
        size=$(stat -c %s "${coded[$t]}")
        dec_bmp=$o-$t.bmp
        python3 - "$t" "$ems" "$ekb" "$dms" "$dkb" "$size" "$px" "$(psnr "$bmp" "$dec_bmp")" \
            "${enc_ms[$name,zov]}" "${dec_ms[$name,zov]}" <<'PY'
import sys
t, ems, ekb, dms, dkb, size, px, psnr, zenc, zdec = sys.argv[1:]
ems, ekb, dms, dkb, size, px, zenc, zdec = map(float, (ems, ekb, dms, dkb, size, px, zenc, zdec))
mp = px / 1e6
ratio = lambda z, p: "-" if t.startswith("zov") else "%.2f" % (z / p)
print("| %s | %.1f | %.1f | %.0f | %.1f | %.1f | %.1f | %.0f | %.1f | %.3f | %s | %s | %s |" % (
    t, ems, mp / (ems / 1000), ekb / 1024, ekb * 1024 / px, dms, mp / (dms / 1000), dkb / 1024, dkb * 1024 / px,
    size * 8 / px, psnr, ratio(zenc, ems), ratio(zdec, dms)))
PY
    done
    echo
done

k=kleiber-4095x3391
[ -n "${enc_ms[$k,zov]:-}" ] && [ -n "${enc_ms[kleiber-crop-2048x2048,zov]:-}" ] || exit 0
python3 - "${enc_ms[$k,zov]}" "${dec_ms[$k,zov]}" "${enc_ms[$k,jpeg]}" "${dec_ms[$k,jpeg]}" \
    "${enc_ms[$k,zov-threads-1]}" "${dec_ms[$k,zov-threads-1]}" "${enc_ms[$k,jp2]}" "${dec_ms[$k,jp2]}" \
    "${enc_ms[$k,zov-plain]}" "${enc_kb[$k,zov]}" "${dec_kb[$k,zov]}" \
    "${enc_ms[kleiber-tall-4095x4095,zov]}" "${enc_ms[kleiber-crop-2048x2048,zov]}" \
    "${dec_ms[kleiber-tall-4095x4095,zov]}" "${dec_ms[kleiber-crop-2048x2048,zov]}" <<'PY'
import sys
(ze, zd, je, jd, z1e, z1d, oe, od, zpe, zekb, zdkb, te, ce, td, cd) = map(float, sys.argv[1:])
px = 4095 * 3391
rows = [
    ("encode <= 2.0 x cjpeg -quality 90", ze / je, "<=", 2.0),
    ("decode <= 1.0 x djpeg -bmp", zd / jd, "<=", 1.0),
    ("--threads 1 encode >= 10 x faster than opj_compress", oe / z1e, ">=", 10.0),
    ("--threads 1 decode >= 10 x faster than opj_decompress", od / z1d, ">=", 10.0),
    ("encode >= 10 x faster than --plain", zpe / ze, ">=", 10.0),
    ("encode peak memory <= 32 bytes per pixel", zekb * 1024 / px, "<=", 32.0),
    ("decode peak memory <= 20 bytes per pixel", zdkb * 1024 / px, "<=", 20.0),
    ("encode time 4095x4095 / 2048x2048 <= 4.6", te / ce, "<=", 4.6),
    ("decode time 4095x4095 / 2048x2048 <= 4.6", td / cd, "<=", 4.6),
]
print("## Targets on kleiber-4095x3391\n")
print("| target | measured | met |")
print("|---|---:|---|")
for what, value, op, limit in rows:
    ok = value <= limit if op == "<=" else value >= limit
    print("| %s | %.2f | %s |" % (what, value, "yes" if ok else "**no**"))
PY
