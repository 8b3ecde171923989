#!/usr/bin/env bash
# Runs every test: sets up the machine, builds the native core and tests, and runs them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# What the suites print also goes to a log, which the last line sums up.
log=$(mktemp)
exec 3>&1 4>&2
exec > >(tee "$log") 2>&1
tee_pid=$!
trap 'status=$?; exec 1>&3 2>&4; wait "$tee_pid"; tools/test-summary.sh "$log" "$status"; rm -f "$log"' EXIT
./tools/setup.sh
# Sources as clang-format makes them, and no compiler warning in any build.
./tools/check-format.sh
export TARNWICK_WERROR=ON
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_WERROR=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j2
# Short fuzz runs over every parser of untrusted bytes (clang, ASan + UBSan).
./tools/fuzz-smoke.sh
# The Windows program's GUI tests under Wine in Xvfb (skipped when wine or mingw-w64 is missing).
./tests/gui/run-gui-tests.sh
# The release: the i686 Tarnwick.exe (compiled and linked only; no 32-bit code runs here).
if command -v i686-w64-mingw32-g++ >/dev/null 2>&1; then
  ./tools/build-windows.sh --release-only
  (cd build-win32 && cpack >/dev/null) && echo "packages: $(ls build-win32/packages/*.zip)"
fi
# The .deb of tarnwick-cli.
(cd build && cpack >/dev/null) && echo "packages: $(ls build/packages/*.deb)"
