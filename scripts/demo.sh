#!/usr/bin/env bash
# Builds everything, then starts the server under Wine (headless) in a prefix
# of its own with the tavrin driver and a simulated braille display on COM3:
# a demo client writes a line of braille, the display shows it here, and the
# keys pressed on the display come back to the client.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEL_BUILD:-$root/build}
"$root/scripts/setup.sh"
exec python3 "$root/tests/sim/demo.py" "$build/win" "$build/wine-template" "$build/demo-prefix"
