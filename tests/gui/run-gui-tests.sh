#!/usr/bin/env bash
# Runs the GUI tests of the x86_64 Windows build under Wine in a private Xvfb display:
#   tests/gui/run-gui-tests.sh                 build, then run the GUI tests (through the Wine
#                                              harness tools/wine-run-tests.sh)
#   tests/gui/run-gui-tests.sh --screenshots   take the windows' screenshots into
#                                              build-win64/screenshots/ (docs/ holds copies)
#   tests/gui/run-gui-tests.sh --bench         run the paint benchmark
# Skips (exit 0, with a message) when wine64, Xvfb or mingw-w64 is missing. Every wait is
# bounded; only the processes started here are ended, from a trap on exit. The screenshots and
# the benchmark keep their Wine prefix in build-win64/ (made once) and a display of their own.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tools/lib/wine64.sh
source "$root/tools/lib/wine64.sh"
wine64_own_namespace "$0" "$@"
shots=0 bench=0
for a in "$@"; do
  case "$a" in
    --screenshots) shots=1 ;;
    --bench) bench=1 ;;
    *) echo "usage: $0 [--screenshots] [--bench]" >&2; exit 2 ;;
  esac
done

missing=()
[ -x "$wine64" ] || missing+=(wine64)
command -v wineserver >/dev/null 2>&1 || missing+=(wine)
command -v Xvfb >/dev/null 2>&1 || missing+=(xvfb)
command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1 || missing+=(g++-mingw-w64-x86-64)
if [ ${#missing[@]} -gt 0 ]; then
  echo "gui tests: skipped, missing ${missing[*]}"
  exit 0
fi
[ "$shots" = 1 ] && ! command -v import >/dev/null 2>&1 && { echo "gui tests: imagemagick is missing for --screenshots" >&2; exit 1; }

"$root/tools/build-windows.sh" --tests-only >/dev/null
bin="$root/build-win64"
tests_exe="$bin/tests/gui/tarnwick_gui_tests.exe"

if [ "$shots" = 0 ] && [ "$bench" = 0 ]; then
  status=0
  "$root/tools/wine-run-tests.sh" --xvfb --timeout 600 "$tests_exe" || status=$?
  [ "$status" = 77 ] && { echo "gui tests: skipped by the Wine harness"; exit 0; }
  exit "$status"
fi

work=$(mktemp -d)
# One prefix per build folder, made once (wineboot takes 15-25 s and about 700 MB).
wine64_env "$bin/wine-prefix"
# shellcheck disable=SC2317 # run from the EXIT trap
cleanup() {
  wine64_stop
  rm -rf "$work"
}
trap cleanup EXIT
wine64_xvfb 1600x1000 "$work"
wine64_prefix "$work" 1600x1000

cd "$work"
status=0
if [ "$bench" = 1 ]; then
  timeout 600 "$wine64" "$bin/tests/gui/tarnwick_paint_bench.exe" "${BENCH_REPETITIONS:-300}" ||
    status=$?
fi
if [ "$shots" = 1 ]; then
  # The test binaries seen from a fixed folder: the pictures show no checkout's path.
  shots_dir="$bin/screenshots"
  mkdir -p "$shots_dir" /tmp/tarnwick
  ln -sfn "$root/testdata" /tmp/tarnwick/testdata
  export TARNWICK_TESTDATA_DIR=/tmp/tarnwick/testdata
  for scene in main dasm peinfo peinfo-imports changes references strings main-maximised \
               peinfo-maximised dasm-maximised; do
    rm -f "$work/ready" "$work/done"
    timeout 60 "$wine64" "$tests_exe" --scene "$scene" --ready "$work/ready" --done "$work/done" &
    pid=$!
    for _ in $(seq 300); do [ -s "$work/ready" ] && break; sleep 0.1; done
    if [ -s "$work/ready" ]; then
      read -r x y w h <"$work/ready"
      import -window root -crop "${w}x${h}+${x}+${y}" +repage "$shots_dir/$scene.png"
      echo "gui tests: $shots_dir/$scene.png"
    else
      echo "gui tests: scene $scene did not get ready" >&2
      status=1
    fi
    touch "$work/done"
    wait "$pid" || status=1
  done
fi
exit $status
