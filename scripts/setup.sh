#!/usr/bin/env bash
# Installs what is missing (Debian 12, as root), builds both trees and makes
# the Wine template prefix. Quick when everything is already there.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEL_BUILD:-$root/build}

need_pkgs=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }
for p in cmake ninja-build g++ g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 \
         googletest python3 liblouis-bin liblouis-data clang libclang-rt-14-dev xvfb xauth \
         libcapstone-dev; do
  have "$p" || need_pkgs+=("$p")
done
if [ ${#need_pkgs[@]} -gt 0 ]; then
  echo "setup: installing ${need_pkgs[*]}"
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need_pkgs[@]}" >/dev/null
fi

jobs=$(nproc)
if [ ! -f "$build/win/build.ninja" ]; then
  cmake -S "$root" -B "$build/win" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
fi
cmake --build "$build/win" -j "$jobs"
if [ ! -f "$build/native/build.ninja" ]; then
  cmake -S "$root" -B "$build/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_NATIVE=ON >/dev/null
fi
cmake --build "$build/native" -j "$jobs"

# The Wine template prefix every test run clones: null graphics driver (headless),
# crash dialogs and the debugger off, so a crashing process dies at once.
template=$build/wine-template
if [ ! -f "$template/.zel-ready" ]; then
  rm -rf "$template"
  export WINEPREFIX=$template WINEDEBUG=-all LANG=C.UTF-8
  export WINEDLLOVERRIDES="winealsa.drv,winepulse.drv,wineoss.drv,mscoree,mshtml=d"
  echo "setup: creating the Wine prefix"
  wineboot -i >/dev/null 2>&1 </dev/null
  wineserver -w
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 </dev/null
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f >/dev/null 2>&1 </dev/null
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 0 /f >/dev/null 2>&1 </dev/null
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 </dev/null
  wineserver -w
  touch "$template/.zel-ready"
fi
# Anything a stray run left in the template's C: drive would leak into every test.
find "$template/drive_c" -mindepth 1 -maxdepth 1 ! -name windows ! -name users ! -name ProgramData \
     ! -name 'Program Files' -exec rm -rf {} +
