#!/usr/bin/env bash
# Builds everything and runs every test: native unit tests, then the Windows
# tests under Wine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEL_BUILD:-$root/build}
"$root/scripts/setup.sh"
jobs=$(nproc)
rc=0
(cd "$build/native" && ctest --output-on-failure -j "$jobs" --timeout 300) || rc=1
(cd "$build/win" && ctest --output-on-failure -j "$jobs" --timeout 300) || rc=1
exit $rc
