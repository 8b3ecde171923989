#!/usr/bin/env bash
# Builds the Windows program with mingw-w64, each through its CMake preset:
#   build-win32/  (windows-i686) the release: Tarnwick.exe and tarnwick-cli.exe, static,
#                 Release
#   build-win64/  (windows-x86_64) the same sources for x86_64, with the GUI tests, the live
#                 backend's tests and the paint benchmark, to run under wine64
# Options: --release-only / --tests-only build one of them; --run starts the x86_64
# Tarnwick.exe under Wine on the default target (notepad.exe from testdata/, loaded with its
# DLLs without running it) on the current $DISPLAY. TARNWICK_WERROR=ON (as CI sets it) turns
# compiler warnings into errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=tools/lib/build.sh
source "$root/tools/lib/build.sh"

release=1 tests=1 run=0
for a in "$@"; do
  case "$a" in
    --release-only) tests=0 ;;
    --tests-only) release=0 ;;
    --run) run=1 release=0 ;;
    *) echo "usage: $0 [--release-only | --tests-only | --run]" >&2; exit 2 ;;
  esac
done

if [ "$release" = 1 ]; then
  preset_build windows-i686 "${release_targets[@]}"
  echo "build-windows: $root/build-win32/src/ui/Tarnwick.exe"
fi
if [ "$tests" = 1 ] || [ "$run" = 1 ]; then
  preset_build windows-x86_64 "${win64_targets[@]}"
fi
if [ "$run" = 1 ]; then
  wine=/usr/lib/wine/wine64
  [ -x "$wine" ] || { echo "build-windows: wine64 is missing (apt-get install wine64)" >&2; exit 1; }
  [ -n "${DISPLAY:-}" ] || { echo "build-windows: no \$DISPLAY to show the program on" >&2; exit 1; }
  "$root/tools/fetch-testdata.sh"
  exec "$wine" "$root/build-win64/src/ui/Tarnwick.exe" \
    --image "$root/testdata/wine-i386/notepad.exe"
fi
