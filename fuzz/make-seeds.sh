#!/bin/sh
# Rebuilds the committed seed corpora under fuzz/seeds/ from the shared corpus.
#   fuzz/make-seeds.sh BUILD_DIR   (a build holding bin/zov_make_seeds)
# Small crops of the corpus photographs: bitmap variants for the picture
# target, their zov files at several targets for the container target, raw
# pictures for the round-trip target and counted-subset streams for the
# subset target. Every seed stays below a few kilobytes.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: make-seeds.sh BUILD_DIR}
corpus=${ZOV_SHARED_DIR:-$here/../../shared}/corpus
IM=/usr/bin/convert
tool=$build/bin/zov_make_seeds
seeds=$here/seeds
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rm -rf "$seeds"
mkdir -p "$seeds/container" "$seeds/subset" "$seeds/roundtrip" "$seeds/picture"

# Crops: picture:geometry. Odd sides give 1-pixel and many-block tilings.
crops="astronaut:1x1+200+200 astronaut:3x1+200+200 coffee:7x5+300+200 camera-grey:16x16+250+250
chelsea-palette:33x17+200+120 life:31x29+400+250 storm:24x40+900+500"
for c in $crops; do
    pic=${c%%:*}; geo=${c#*:}
    src=$(ls "$corpus/$pic"-*.png)
    name=$pic-${geo%%+*}
    $IM "$src" -crop "$geo" +repage -type TrueColor "BMP3:$tmp/$name.bmp"
    for t in "333 33 33" "900 300 300" "50 5 5" "1 999 1"; do
        # shellcheck disable=SC2086
        "$tool" "$tmp/$name.bmp" "$seeds/container/$name-$(echo $t | tr ' ' '-').zov" $t
    done
    # A trimmed copy: the same word count, the zero tail left off (it reads
    # as zeros), so the fuzzer spends its mutations on the stream.
    zov=$seeds/container/$name-333-33-33.zov
    python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); b=d[4:].rstrip(b"\0"); open(sys.argv[2],"wb").write(d[:4]+b)' \
        "$zov" "$seeds/container/$name-333-33-33-trimmed.zov"
    # Round trip: width - 1, height - 1, three 16-bit targets, then pixels.
    w=${geo%%x*}; rest=${geo#*x}; h=${rest%%+*}
    python3 - "$tmp/$name.bmp" "$seeds/roundtrip/$name" "$w" "$h" <<'PY'
import struct, sys
bmp, out, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(bmp, 'rb').read()
offset = struct.unpack_from('<I', data, 10)[0]
pixels = data[offset:]
open(out, 'wb').write(bytes([w - 1, h - 1]) + struct.pack('<HHH', 333, 33, 33) + pixels)
PY
done

# Picture files of every kind the readers take, and the kinds they refuse.
src=$(ls "$corpus"/chelsea-palette-*.png)
$IM "$src" -crop 13x9+200+120 +repage "$tmp/p.png"
$IM "$tmp/p.png" -type TrueColor "BMP3:$seeds/picture/rgb24.bmp"
$IM "$tmp/p.png" -type Palette -colors 40 -compress None "BMP3:$seeds/picture/pal8.bmp"
$IM "$tmp/p.png" -type Palette -colors 40 "BMP3:$seeds/picture/rle8.bmp"
$IM "$tmp/p.png" -type Palette -colors 2 -compress None "BMP3:$seeds/picture/pal1.bmp"
$IM "$tmp/p.png" -type Palette -colors 12 -compress None "BMP3:$seeds/picture/pal4.bmp"
$IM "$tmp/p.png" -define bmp:subtype=RGB565 "BMP:$seeds/picture/rgb16.bmp"
$IM "$tmp/p.png" -alpha set -define bmp:format=bmp4 "BMP:$seeds/picture/argb32.bmp"
$IM "$tmp/p.png" "BMP:$seeds/picture/v5.bmp"
$IM "$tmp/p.png" -type TrueColor "BMP2:$seeds/picture/os2.bmp"
$IM "$tmp/p.png" "PNG:$seeds/picture/p.png"
$IM "$tmp/p.png" -quality 50 "JPEG:$seeds/picture/p.jpg"
$IM "$tmp/p.png" -define bmp:subtype=RGB555 "BMP:$seeds/picture/rgb555.bmp"
$IM "$tmp/p.png" -interlace PNG "PNG24:$seeds/picture/interlaced.png"
$IM "$tmp/p.png" -depth 16 "PNG48:$seeds/picture/rgb16.png"
$IM "$tmp/p.png" -colorspace Gray -define png:color-type=0 "PNG:$seeds/picture/grey.png"
$IM "$tmp/p.png" -type Bilevel -define png:color-type=0 -define png:bit-depth=1 "PNG:$seeds/picture/grey1.png"
$IM "$tmp/p.png" -alpha set -channel A -fx 'i/w' +channel "PNG32:$seeds/picture/rgba.png"
$IM "$tmp/p.png" -alpha set -channel A -fx 'j/h' +channel -colorspace Gray -define png:color-type=4 "PNG:$seeds/picture/greyalpha.png"
$IM "$tmp/p.png" -alpha set -channel A -fx 'i>6' +channel "PNG8:$seeds/picture/palette-trns.png"
$IM "$tmp/p.png" -quality 50 -interlace JPEG "JPEG:$seeds/picture/progressive.jpg"
$IM "$tmp/p.png" -quality 50 -colorspace Gray "JPEG:$seeds/picture/grey.jpg"
$IM "$tmp/p.png" -quality 50 -colorspace CMYK "JPEG:$seeds/picture/cmyk.jpg"
$IM "$tmp/p.png" -quality 50 -sampling-factor 2x1 "JPEG:$seeds/picture/422.jpg"
# The JPEG with an Exif block turning it a quarter (orientation 6).
python3 - "$seeds/picture/p.jpg" "$seeds/picture/exif6.jpg" <<'PY'
import struct, sys
jpeg = open(sys.argv[1], 'rb').read()
tiff = b'II*\0' + struct.pack('<IH', 8, 1) + struct.pack('<HHIHH', 0x0112, 3, 1, 6, 0) + struct.pack('<I', 0)
app1 = b'Exif\0\0' + tiff
open(sys.argv[2], 'wb').write(jpeg[:2] + b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1 + jpeg[2:])
PY
# RLE4 (ImageMagick writes none): runs, stored pixels, a move, row ends.
python3 - "$seeds/picture/rle4.bmp" <<'PY'
import struct, sys
table = bytes([1, 2, 3, 0, 10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0])
data = bytes([0, 5, 0x12, 0x31, 0x20, 0, 0, 0, 0, 2, 2, 0, 3, 0x33, 0, 0, 5, 0x23, 0, 1])
offset = 14 + 40 + len(table)
info = struct.pack('<IiiHHIIiiII', 40, 5, 3, 1, 4, 2, len(data), 2835, 2835, 4, 0)
head = b'BM' + struct.pack('<IHHI', offset + len(data), 0, 0, offset)
open(sys.argv[1], 'wb').write(head + info + table + data)
PY
# Kinds that are refused by name.
$IM "$tmp/p.png" "GIF:$seeds/picture/p.gif"
$IM "$tmp/p.png" "TIFF:$seeds/picture/p.tif"
printf 'RIFF\024\000\000\000WEBPVP8 \010\000\000\000\000\000\000\000\000\000\000\000' > "$seeds/picture/p.webp"
# Top-down 24-bit: rows flipped and the height negated.
$IM "$tmp/p.png" -flip -type TrueColor "BMP3:$tmp/flip.bmp"
python3 - "$tmp/flip.bmp" "$seeds/picture/topdown24.bmp" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
struct.pack_into('<i', data, 22, -struct.unpack_from('<i', data, 22)[0])
open(sys.argv[2], 'wb').write(data)
PY

# Subset streams: magnitude byte, 24 bits of n, then stream bits taken from
# a real zov stream (which decode as some set for most n).
python3 - "$seeds/subset" "$seeds/container/coffee-7x5-900-300-300.zov" <<'PY'
import struct, sys
out, zov = sys.argv[1], sys.argv[2]
stream = open(zov, 'rb').read()[4:4 + 256]
for n in (0, 1, 2, 4, 8, 10, 33, 34, 40, 477, 478, 2345, 2346, 46340, 46341, 65536, 4194304):
    e = max(0, n.bit_length() - 1)
    open(f'{out}/n{n}', 'wb').write(bytes([e]) + struct.pack('<I', n)[:3] + stream)
PY
du -sh "$seeds"/*
