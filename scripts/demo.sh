#!/usr/bin/env bash
# Builds everything, starts the server under Wine (headless) in a prefix of
# its own, shows what it publishes to clients, and stops it again.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEL_BUILD:-$root/build}
"$root/scripts/setup.sh"

prefix=$build/demo-prefix
rm -rf "$prefix"
cp -al "$build/wine-template" "$prefix"
for f in system.reg user.reg userdef.reg .update-timestamp; do cp --remove-destination "$build/wine-template/$f" "$prefix/$f"; done
export WINEPREFIX=$prefix WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="winealsa.drv,winepulse.drv,wineoss.drv,mscoree,mshtml=d"
trap 'wineserver -k >/dev/null 2>&1 </dev/null; wineserver -w >/dev/null 2>&1 </dev/null' EXIT
wineserver -p5 >/dev/null 2>&1 </dev/null

bin=$build/win/bin
echo "Starting Zel.exe under Wine..."
wine "$bin/Zel.exe" /s >"$prefix/zel.log" 2>&1 </dev/null &
wine "$bin/zelstatus.exe" /wait /quit >"$prefix/status.log" 2>&1 </dev/null || true
cat "$prefix/status.log"
wait || true
echo "Server stopped."
