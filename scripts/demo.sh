#!/bin/sh
# The main job: builds everything, converts the bundled sample photograph to
# zov at the default targets and back, printing the statistics; with a
# display, opens the viewer on the result.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh
sample=samples/coffee-600x400.bmp
out=build/demo
mkdir -p "$out"
build/bin/zovconv encode "$sample" "$out/coffee.zov"
build/bin/zovconv decode "$out/coffee.zov" "$out/coffee-decoded.bmp"
echo "wrote $out/coffee.zov and $out/coffee-decoded.bmp"
if [ -n "${DISPLAY:-}" ] && [ -x build/bin/zovview ]; then
    build/bin/zovview "$out/coffee.zov"
fi
