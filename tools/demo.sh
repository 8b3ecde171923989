#!/usr/bin/env bash
# The main job on the default target: sets up the machine, builds, and disassembles the
# code of notepad.exe (a real 32-bit Windows program from Debian's libwine:i386).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tarnwick-cli
./build/src/cli/tarnwick-cli sweep testdata/wine-i386/notepad.exe | head -n "${LINES_TO_SHOW:-60}"
