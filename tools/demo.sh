#!/usr/bin/env bash
# The main job on the default target: sets up the machine, builds, and shows Tarnwick on
# notepad.exe (a real 32-bit Windows program from Debian's libwine:i386, loaded with its
# DLLs without running it). With a display it opens the Windows program under Wine; without
# one it prints the annotated listing of notepad's code with tarnwick-cli, which needs only a
# compiler and CMake (no Wine, no cross compilers).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ -n "${DISPLAY:-}" ]; then
  ./tools/setup.sh windows
  exec ./tools/build-windows.sh --run
fi
./tools/setup.sh cli
./tools/fetch-testdata.sh
# The command line alone, in a build folder of its own (no tests, so no test libraries).
cmake -S . -B build-cli -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_TESTS=OFF >/dev/null
cmake --build build-cli --target tarnwick-cli
listing=build-cli/notepad.lst
./build-cli/src/cli/tarnwick-cli list --image testdata/wine-i386/notepad.exe --search testdata/wine-i386 \
  --module notepad.exe >"$listing"
head -n "${LINES_TO_SHOW:-80}" "$listing"
echo "... $(wc -l <"$listing") lines in all: $listing"
