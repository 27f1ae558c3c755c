#!/bin/sh
# The thumbnailer entry's command, run as a file manager runs it, writes a
# PNG of the requested size.
#   thumbnailer_test.sh DESTDIR ZOV_FILE WIDTH HEIGHT
set -eu
root=$1/usr zov=$2 width=$3 height=$4
size=64
if ! "$root/bin/zovconv" --help 2>&1 | grep -q thumbnail; then
    echo "thumbnailer_test: SKIPPED: this zovconv has no thumbnail command yet"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command=$(sed -n 's/^Exec=//p' "$root/share/thumbnailers/zov.thumbnailer" |
    sed -e "s|%s|$size|g" -e "s|%i|$zov|g" -e "s|%o|$work/thumbnail.png|g")
PATH=$root/bin:$PATH sh -c "$command"

# Width and height of a PNG: the big-endian words at bytes 16 and 20.
word() { od -An -tu1 -j"$1" -N4 "$work/thumbnail.png" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }'; }
[ "$(od -An -c -j1 -N3 "$work/thumbnail.png" | tr -d ' ')" = PNG ] || { echo "thumbnailer_test: not a PNG" >&2; exit 1; }
w=$(word 16) h=$(word 20)
# The longer side is the size asked for, the shorter one in proportion.
if [ "$width" -ge "$height" ]; then
    long=$w short=$h expected=$(( (size * height + width / 2) / width ))
else
    long=$h short=$w expected=$(( (size * width + height / 2) / height ))
fi
if [ "$long" -ne "$size" ] || [ "$short" -lt $((expected - 1)) ] || [ "$short" -gt $((expected + 1)) ]; then
    echo "thumbnailer_test: a $width x $height picture gave a $w x $h thumbnail at size $size" >&2
    exit 1
fi
echo "thumbnailer_test: $w x $h thumbnail"
