#!/usr/bin/env bash
# Runs every test: sets up the machine, builds the native core and tests, and runs them; then
# the Windows program's tests under Wine and the i686 release against 32-bit processes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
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
# The release: the i686 build, run as 32-bit code against real 32-bit processes through the
# 32-bit runner (tools/test32.sh builds it; where the runner cannot be set up it says so on
# one line and only the build is checked).
summary32=$(mktemp)
trap 'rm -f "$summary32"' EXIT
start32=$SECONDS
TARNWICK_SUMMARY="$summary32" ./tools/test32.sh
if grep -q '^test32: skipped' "$summary32" && command -v i686-w64-mingw32-g++ >/dev/null 2>&1; then
  ./tools/build-windows.sh --release-only
fi
echo "test.sh: passed in $SECONDS s (the 32-bit part $((SECONDS - start32)) s)."
echo "test.sh: $(cat "$summary32")"
