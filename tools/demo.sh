#!/usr/bin/env bash
# The main job on the default target: sets up the machine, builds, and shows Tarnwick on
# notepad.exe (a real 32-bit Windows program from Debian's libwine:i386, loaded with its
# DLLs without running it). With a display and Wine it opens the Windows program;
# otherwise it prints the annotated listing of notepad's code with tarnwick-cli.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./tools/setup.sh
if [ -n "${DISPLAY:-}" ] && [ -x /usr/lib/wine/wine64 ] && command -v x86_64-w64-mingw32-g++ >/dev/null; then
  exec ./tools/build-windows.sh --run
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tarnwick-cli
listing=build/notepad.lst
./build/src/cli/tarnwick-cli list --image testdata/wine-i386/notepad.exe --search testdata/wine-i386 \
  --module notepad.exe >"$listing"
head -n "${LINES_TO_SHOW:-80}" "$listing"
echo "... $(wc -l <"$listing") lines in all: $listing"
