#!/bin/sh
# cmake --install into a DESTDIR (prefix /usr) gives exactly the expected
# files, and the installed programs and plugin work from where they are.
#   install_test.sh BUILD DESTDIR PLUGIN_DIR PLUGIN_TEST SAMPLE [PRIVATE_LIBRARY...]
set -eu
build=$1 dest=$2 plugins=$3 plugin_test=$4 sample=$5
shift 5

rm -rf "$dest"
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null

expected=$(mktemp) actual=$(mktemp) work=$(mktemp -d)
trap 'rm -rf "$expected" "$actual" "$work"' EXIT
{
    echo usr/bin/zovconv
    echo usr/bin/zovview
    [ -z "$plugins" ] || echo "usr/$plugins/libzovqt.so"
    for library in "$@"; do echo "usr/lib/zovview/$library"; done
    cat <<LIST
usr/share/applications/zovview.desktop
usr/share/bash-completion/completions/zovconv
usr/share/doc/zovview/changelog.gz
usr/share/doc/zovview/copyright
usr/share/icons/hicolor/scalable/apps/zovview.svg
usr/share/icons/hicolor/scalable/mimetypes/image-x-zov.svg
usr/share/man/man1/zovconv.1.gz
usr/share/man/man1/zovview.1.gz
usr/share/mime/packages/zovview.xml
usr/share/thumbnailers/zov.thumbnailer
LIST
} | sort >"$expected"
(cd "$dest" && find . ! -type d | sed 's|^\./||' | sort) >"$actual"
if ! diff -u "$expected" "$actual"; then
    echo "install_test: the installed files differ from the expected ones (- expected, + installed)" >&2
    exit 1
fi

# No path of the build tree survives in an installed binary; a run path,
# where there is one, is relative to the binary.
for file in $(cd "$dest" && find . -type f \( -path './usr/bin/*' -o -name '*.so' \)); do
    paths=$(readelf -d "$dest/$file" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
    case $paths in
        "" | '$ORIGIN'*) ;;
        *) echo "install_test: $file has the run path $paths" >&2; exit 1 ;;
    esac
done

# The manual pages format without a warning.
if command -v groff >/dev/null; then
    for page in "$dest"/usr/share/man/man1/*.1.gz; do
        warnings=$(gzip -dc "$page" | groff -man -ww -z -Tutf8 2>&1)
        [ -z "$warnings" ] || { echo "install_test: $page: $warnings" >&2; exit 1; }
    done
else
    echo "install_test: the manual pages not formatted: groff is not installed"
fi

# The installed converter finds whatever it loads from its own place: a zov
# file, a PNG written from it and the PNG encoded again.
zovconv=$dest/usr/bin/zovconv
"$zovconv" --version >/dev/null
"$zovconv" encode "$sample" "$work/a.zov" --quiet
"$zovconv" decode "$work/a.zov" "$work/a.png"
"$zovconv" encode "$work/a.png" "$work/b.zov" --quiet

# The installed plugin serves a Qt program.
if [ -n "$plugins" ]; then
    QT_PLUGIN_PATH=$dest/usr/${plugins%/imageformats} QT_QPA_PLATFORM=offscreen \
        "$plugin_test" --gtest_filter='QtPlugin.IsAnnounced*:QtPlugin.Reader*' --gtest_brief=1
fi
echo "install_test: $(wc -l <"$actual") files installed as expected"
