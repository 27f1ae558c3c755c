#!/bin/sh
# The desktop entry and the thumbnailer entry of an installed tree are valid
# and consistent with it: their programs, icon and file type are installed.
#   desktop_test.sh DESTDIR
set -eu
root=$1/usr
entry=$root/share/applications/zovview.desktop
thumbnailer=$root/share/thumbnailers/zov.thumbnailer
fail() { echo "desktop_test: $*" >&2; exit 1; }

# A key's value in an entry file.
value() { sed -n "s/^$2=//p" "$1"; }

[ -x "$root/bin/$(value "$entry" Exec | cut -d' ' -f1)" ] || fail "Exec of $entry is not an installed program"
[ -x "$root/bin/$(value "$thumbnailer" TryExec)" ] || fail "TryExec of $thumbnailer is not an installed program"
[ -f "$root/share/icons/hicolor/scalable/apps/$(value "$entry" Icon).svg" ] || fail "Icon of $entry is not installed"
# The type the file type package defines is the thumbnailer's one and among
# the viewer's.
types=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$root/share/mime/packages/zovview.xml")
[ "$types" = image/x-zov ] || fail "the file type package defines '$types'"
[ "$(value "$thumbnailer" MimeType)" = "$types;" ] || fail "$thumbnailer names the types '$(value "$thumbnailer" MimeType)'"
case ";$(value "$entry" MimeType)" in
    *";$types;"*) ;;
    *) fail "$entry does not name $types" ;;
esac
[ -f "$root/share/icons/hicolor/scalable/mimetypes/$(echo "$types" | tr / -).svg" ] || fail "no icon for $types"

if ! command -v desktop-file-validate >/dev/null; then
    echo "desktop_test: SKIPPED the validation: desktop-file-validate is not installed (Debian package desktop-file-utils)"
    exit 77
fi
desktop-file-validate "$entry"
echo "desktop_test: $entry is valid"
