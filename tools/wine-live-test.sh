#!/usr/bin/env bash
# Builds the live Win32 backend's test program and the test of `tarnwick-cli changes` on a
# live process (and their helper processes) for x86_64 Windows (the windows-x86_64 preset,
# build-win64/) and runs them under Wine:
#   tools/wine-live-test.sh
# Exit code 77 (a skip for CTest) when wine64 or the x86_64 mingw-w64 compiler is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tools/lib/build.sh
source "$root/tools/lib/build.sh"
if [ ! -x /usr/lib/wine/wine64 ] || ! command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1; then
  echo "wine-live-test: skipped, wine64 or g++-mingw-w64-x86-64 is missing"
  exit 77
fi
dir=$(preset_dir windows-x86_64)
if ! out=$(preset_build windows-x86_64 "${live_test_targets[@]}" 2>&1); then
  echo "$out" | grep -E -A3 "error|FAILED" | head -40 >&2
  echo "wine-live-test: the build failed" >&2
  exit 1
fi
exec "$root/tools/wine-run-tests.sh" "$dir/tests/wine/tarnwick_wine_live_test.exe" \
  "$dir/tests/wine/tarnwick_wine_changes_test.exe"
