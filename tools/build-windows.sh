#!/usr/bin/env bash
# Builds the Windows program with mingw-w64:
#   build-win32/  the i686 release: Tarnwick.exe (and tarnwick-cli.exe), static, Release
#   build-win64/  the x86_64 build of the same sources, with the GUI tests and the paint
#                 benchmark, to run under Wine (this machine runs no 32-bit code)
# Options: --release-only / --tests-only build one of them; --run starts the x86_64
# Tarnwick.exe under Wine on the default target (notepad.exe from testdata/, loaded with its
# DLLs without running it) on the current $DISPLAY. TARNWICK_WERROR=ON (as CI sets it) turns
# compiler warnings into errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

release=1 tests=1 run=0
for a in "$@"; do
  case "$a" in
    --release-only) tests=0 ;;
    --tests-only) release=0 ;;
    --run) run=1 release=0 ;;
    *) echo "usage: $0 [--release-only | --tests-only | --run]" >&2; exit 2 ;;
  esac
done

build() {  # arch build-dir build-type gui-tests targets...
  local arch=$1 dir=$2 type=$3 gui=$4
  shift 4
  if ! command -v "$arch-w64-mingw32-g++" >/dev/null 2>&1; then
    echo "build-windows: $arch-w64-mingw32-g++ is missing (apt-get install g++-mingw-w64-${arch//_/-})" >&2
    exit 1
  fi
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE="$type" -DTARNWICK_ORACLE=OFF -DTARNWICK_GUI_TESTS="$gui" \
    -DTARNWICK_WERROR="${TARNWICK_WERROR:-OFF}" >/dev/null
  cmake --build "$dir" -j2 --target "$@"
}

if [ "$release" = 1 ]; then
  build i686 "$root/build-win32" Release ON Tarnwick tarnwick-cli
  echo "build-windows: $root/build-win32/src/ui/Tarnwick.exe"
fi
if [ "$tests" = 1 ] || [ "$run" = 1 ]; then
  build x86_64 "$root/build-win64" RelWithDebInfo ON Tarnwick tarnwick_gui_tests tarnwick_paint_bench
fi
if [ "$run" = 1 ]; then
  wine=/usr/lib/wine/wine64
  [ -x "$wine" ] || { echo "build-windows: wine64 is missing (apt-get install wine64)" >&2; exit 1; }
  [ -n "${DISPLAY:-}" ] || { echo "build-windows: no \$DISPLAY to show the program on" >&2; exit 1; }
  "$root/tools/fetch-testdata.sh"
  exec "$wine" "$root/build-win64/src/ui/Tarnwick.exe" \
    --image "$root/testdata/wine-i386/notepad.exe"
fi
