#!/usr/bin/env bash
# Builds the live Win32 backend's test program and the test of `tarnwick-cli changes` on a
# live process (and their helper processes) for x86_64 Windows and runs them under Wine:
#   tools/wine-live-test.sh [BUILD_DIR]      (default: build-wine-x86_64/)
# Exit code 77 (a skip for CTest) when wine64 or the x86_64 mingw-w64 compiler is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-wine-x86_64}
if [ ! -x /usr/lib/wine/wine64 ] || ! command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1; then
  echo "wine-live-test: skipped, wine64 or g++-mingw-w64-x86-64 is missing"
  exit 77
fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_TESTS=ON >/dev/null
if ! out=$(cmake --build "$dir" -j2 --target tarnwick_wine_live_test tarnwick_wine_helper \
  tarnwick_wine_changes_test 2>&1); then
  echo "$out" | grep -E -A3 "error|FAILED" | head -40 >&2
  echo "wine-live-test: the build failed" >&2
  exit 1
fi
exec "$root/tools/wine-run-tests.sh" "$dir/tests/wine/tarnwick_wine_live_test.exe" \
  "$dir/tests/wine/tarnwick_wine_changes_test.exe"
