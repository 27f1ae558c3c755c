#!/bin/sh
# Rate and distortion of the quality scale against the per-mille rule on the
# corpus: file bytes and RGB PSNR of both at a range of settings, BD-rate and
# BD-PSNR per picture and their mean, the encode times of --quality, --size
# and --psnr against the per-mille encode, and a plot of the curves.
#
#   bench/rd.sh [BUILD_DIR] [OUT_DIR] [THREADS]   # default: ./build, bench/rd, 4
#
# Writes OUT_DIR/rd.tsv, OUT_DIR/bd.tsv and OUT_DIR/rd.png.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=${1:-$repo/build}
out=${2:-$here/rd}
threads=${3:-4}
shared=${ZOV_SHARED_DIR:-$repo/../shared}
[ -x "$build/bin/zov_rd" ] || { echo "rd.sh: no $build/bin/zov_rd; build first" >&2; exit 1; }
command -v gnuplot >/dev/null 2>&1 || { echo "rd.sh: gnuplot is missing (scripts/build.sh installs gnuplot-nox)" >&2; exit 1; }

mkdir -p "$out"
bitmaps="$build/corpus-bmp"
[ -f "$bitmaps/kleiber-4095x3391.bmp" ] || sh "$shared/corpus/make-bmp.sh" "$bitmaps" >/dev/null
pictures="astronaut-512x512 camera-grey-512x512 chelsea-palette-451x300 coffee-600x400 life-767x511
friends-1024x1536 seeding-1920x1080 storm-1920x1080 kleiber-4095x3391"
# shellcheck disable=SC2086
"$build/bin/zov_rd" --threads "$threads" --runs 5 "$bitmaps" "$out" $pictures

# One panel per picture: both curves, file bytes against PSNR.
script=$(mktemp)
trap 'rm -f "$script"' EXIT
{
    echo "set terminal png size 1500,1350 font ',10'"
    echo "set output '$out/rd.png'"
    echo "set multiplot layout 3,3 title 'file bytes against RGB PSNR: per-mille targets (L, L/10) and --quality'"
    echo "set datafile separator tab"
    echo "set logscale x"
    echo "set xlabel 'file bytes'"
    echo "set ylabel 'RGB PSNR, dB'"
    echo "set key bottom right"
    for p in $pictures; do
        echo "set title '$p'"
        echo "plot '$out/rd.tsv' using (strcol(1) eq '$p' && strcol(2) eq 'permille' ? \$4 : 1/0):5 with linespoints title 'per mille', \\"
        echo "     '$out/rd.tsv' using (strcol(1) eq '$p' && strcol(2) eq 'quality' ? \$4 : 1/0):5 with linespoints title 'quality'"
    done
    echo "unset multiplot"
} >"$script"
gnuplot "$script"
echo "rd.sh: $out/rd.tsv, $out/bd.tsv, $out/rd.png"
