#!/bin/sh
# Builds everything and runs every test through CTest.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600
