#!/bin/sh
# With the installed file type in the MIME database, a zov file is image/x-zov.
#   mime_test.sh DESTDIR ZOV_FILE
set -eu
share=$1/usr/share zov=$2
for tool in update-mime-database xdg-mime mimetype; do
    if ! command -v $tool >/dev/null; then
        echo "mime_test: SKIPPED: $tool is not installed (Debian packages shared-mime-info, xdg-utils, libfile-mimeinfo-perl)"
        exit 77
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$zov" "$work/picture.zov"
mkdir -p "$work/home"

XDG_DATA_DIRS=$share update-mime-database "$share/mime"
# Only the DESTDIR's database, on no particular desktop.
query() {
    env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
        -u MATE_DESKTOP_SESSION_ID -u LXQT_SESSION_CONFIG -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR \
        XDG_DATA_HOME="$work/home" XDG_DATA_DIRS="$1" xdg-mime query filetype "$work/picture.zov"
}
type=$(query "$share")
[ "$type" = image/x-zov ] || { echo "mime_test: picture.zov is '$type', not image/x-zov" >&2; exit 1; }
# The system's own database alone does not know it.
other=$(query /usr/share || true)
[ "$other" != image/x-zov ] || { echo "mime_test: picture.zov is image/x-zov without our database" >&2; exit 1; }
echo "mime_test: picture.zov is $type (without our database: '$other')"
