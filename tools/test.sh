#!/usr/bin/env bash
# Runs every test: sets up the machine, builds the native core and tests, and runs them; then
# the Windows program's tests under Wine and the i686 release against 32-bit processes.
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
# shellcheck source=tools/lib/build.sh
source tools/lib/build.sh
preset_build native
ctest --test-dir build --output-on-failure -j2
# Short fuzz runs over every parser of untrusted bytes (clang, ASan + UBSan).
./tools/fuzz-smoke.sh
# The Windows program's GUI tests under Wine in Xvfb (skipped when wine or mingw-w64 is missing).
./tests/gui/run-gui-tests.sh
# The release: the i686 build, run as 32-bit code against real 32-bit processes through the
# 32-bit runner (tools/test32.sh builds it; where the runner cannot be set up it says so on
# one line and only the build is checked).
summary32=build/test32-summary.txt
start32=$SECONDS
TARNWICK_SUMMARY="$summary32" ./tools/test32.sh
if grep -q '^test32: skipped' "$summary32" && command -v i686-w64-mingw32-g++ >/dev/null 2>&1; then
  ./tools/build-windows.sh --release-only
fi
# The zip of the 32-bit Windows release.
(cd build-win32 && cpack >/dev/null) && echo "packages: $(ls build-win32/packages/*.zip)"
# The .deb of tarnwick-cli.
(cd build && cpack >/dev/null) && echo "packages: $(ls build/packages/*.deb)"
echo "test.sh: the 32-bit part took $((SECONDS - start32)) s"
echo "test.sh: $(cat "$summary32")"
