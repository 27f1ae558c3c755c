#!/bin/sh
# Times reading and writing kleiber as PNG, JPEG and BMP, and refusing a JPEG
# of 694 scans, with the zov_picture_bench of a build (one thread).
#   bench/picture-files.sh BUILD_DIR [INPUT_DIR]
# INPUT_DIR (default BUILD_DIR/picture-bench) gets kleiber.png from the
# corpus, kleiber.bmp (as make-bmp.sh makes it), kleiber.jpg (ImageMagick,
# quality 90) and scans.jpg (zov_many_scans) when they are missing; an
# older build without zov_many_scans can share the folder of a newer one.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: picture-files.sh BUILD_DIR [INPUT_DIR]}" && pwd)
inputs=${2:-$build/picture-bench}
corpus=${ZOV_SHARED_DIR:-$here/../../shared}/corpus
IM=/usr/bin/convert
mkdir -p "$inputs"
[ -e "$inputs/kleiber.png" ] || cp "$corpus/kleiber-4095x3391.png" "$inputs/kleiber.png"
[ -e "$inputs/kleiber.bmp" ] || $IM "$inputs/kleiber.png" -alpha off -type TrueColor -compress None "BMP3:$inputs/kleiber.bmp"
[ -e "$inputs/kleiber.jpg" ] || $IM "$inputs/kleiber.png" -quality 90 "JPG:$inputs/kleiber.jpg"
[ -e "$inputs/scans.jpg" ] || "$build/bin/zov_many_scans" "$inputs/scans.jpg"
ZOV_PICTURE_DIR=$inputs "$build/bin/zov_picture_bench" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.5
