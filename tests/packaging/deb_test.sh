#!/bin/sh
# CPack makes the Debian package with its dependencies, and lintian reports
# no error on it.
#   deb_test.sh BUILD WORK VERSION SAMPLE
set -eu
build=$1 work=$2 version=$3 sample=$4
for tool in dpkg-deb dpkg-shlibdeps file; do
    if ! command -v $tool >/dev/null; then
        echo "deb_test: SKIPPED: $tool is not installed (Debian packages dpkg-dev, file)"
        exit 77
    fi
done
rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$work/zovview_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "deb_test: no $deb; cpack made: $(ls "$work")" >&2; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libc6 libstdc++6 libqt6gui6 libqt6widgets6; do
    echo "$depends" | grep -q "$needed (" || { echo "deb_test: Depends lacks $needed: $depends" >&2; exit 1; }
done
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/zovconv ./usr/bin/zovview ./usr/share/mime/packages/zovview.xml; do
    echo "$contents" | grep -q " $file\$" || { echo "deb_test: the package lacks $file" >&2; exit 1; }
done
# The packaged (stripped) converter runs from the unpacked tree, with
# whatever it loads found there.
dpkg-deb -x "$deb" "$work/unpacked"
"$work/unpacked/usr/bin/zovconv" encode "$sample" "$work/a.zov" --quiet
"$work/unpacked/usr/bin/zovconv" decode "$work/a.zov" "$work/a.png"
"$work/unpacked/usr/bin/zovconv" encode "$work/a.png" "$work/b.zov" --quiet
echo "deb_test: $deb, Depends: $depends"

if ! command -v lintian >/dev/null; then
    echo "deb_test: SKIPPED the lintian check: lintian is not installed"
    exit 77
fi
status=0
report=$(lintian --fail-on error "$deb" 2>&1) || status=$?
echo "$report" | grep -v '^running with root privileges' || true
[ "$status" -eq 0 ] || { echo "deb_test: lintian reports errors (exit $status)" >&2; exit 1; }
echo "deb_test: lintian reports no error"
