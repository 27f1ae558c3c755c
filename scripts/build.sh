#!/bin/sh
# Installs the Debian packages the build needs (when missing) and builds
# everything into build/.  Usage: scripts/build.sh [extra cmake options]
set -eu
cd "$(dirname "$0")/.."

# Build tools and test frameworks.
packages="cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev imagemagick"
# Windows, picture files, the command line.
packages="$packages qt6-base-dev libspng-dev zlib1g-dev libjpeg62-turbo-dev libcli11-dev nlohmann-json3-dev"
# Translations of the viewer: lupdate, lrelease and Qt6LinguistTools.
packages="$packages qt6-tools-dev qt6-l10n-tools"
packages="$packages gnuplot-nox"   # bench/rd.sh plots
# Installation and package checks: desktop entry, file type, the .deb.
packages="$packages desktop-file-utils shared-mime-info xdg-utils libfile-mimeinfo-perl bash-completion dpkg-dev file lintian"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "build.sh: installing$missing" >&2
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq >&2
        apt-get install -y -q -o DPkg::Lock::Timeout=300 $missing >&2
    else
        echo "build.sh: missing packages; run as root:" >&2
        echo "  apt-get update && apt-get install -y$missing" >&2
        exit 1
    fi
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build build -j "$jobs"
