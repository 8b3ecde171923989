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
# Where 32-bit Wine is installed too (tools/wine32/), a win64 prefix also sets up its 32-bit
# side, whose programs run on this machine only through emulation, slowly and without the
# shims they need there. These x86_64 programs need none of it: as root, the script runs in a
# private mount namespace where the 32-bit loader is hidden, and wineboot leaves that side out.
if [ -z "${TARNWICK_NO_WOW64:-}" ] && [ -x /usr/lib/wine/wine ] && [ "$(id -u)" = 0 ] &&
  command -v unshare >/dev/null 2>&1; then
  export TARNWICK_NO_WOW64=1
  exec unshare --mount --propagation private \
    bash -c 'mount --bind /dev/null /usr/lib/wine/wine && exec bash "$@"' bash "$0" "$@"
fi
wine=/usr/lib/wine/wine64
# Where 32-bit Wine runs through qemu-user (tools/wine32/run32.sh), a 64-bit prefix boots its
# 32-bit half through it too and needs the same preload shims.
shim="${W:-${TMPDIR:-/tmp}/tarnwick-wine32}/shim"
if [ -e "$shim/lib/i386-linux-gnu/qemufix.so" ]; then export LD_PRELOAD="$shim/\$LIB/qemufix.so"; fi
shots=0 bench=0
for a in "$@"; do
  case "$a" in
    --screenshots) shots=1 ;;
    --bench) bench=1 ;;
    *) echo "usage: $0 [--screenshots] [--bench]" >&2; exit 2 ;;
  esac
done

missing=()
[ -x "$wine" ] || missing+=(wine64)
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
export WINEPREFIX="$bin/wine-prefix" WINEARCH=win64 WINEDEBUG=-all
# No crash debugger: a crash ends the program and shows in its exit status.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
xvfb_pid=
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "gui tests: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"

if [ ! -f "$WINEPREFIX/.tarnwick-ready-1600x1000" ]; then
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  timeout 30 wineserver -p
  timeout 300 "$wine" wineboot -i >/dev/null 2>&1
  cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  # A virtual desktop: title bars, keyboard focus for message boxes, no 2 s wait per exit.
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\n"Desktop"="Default"\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\n"Default"="1600x1000"\n' >"$work/desktop.reg"
  timeout 60 "$wine" regedit /S "$(timeout 10 "$wine" winepath -w "$work/desktop.reg" 2>/dev/null)" >/dev/null 2>&1
  timeout 30 wineserver -k || true
  timeout 30 wineserver -w || true
  touch "$WINEPREFIX/.tarnwick-ready-1600x1000"
fi
timeout 30 wineserver -p

cd "$work"
status=0
if [ "$bench" = 1 ]; then
  timeout 600 "$wine" "$bin/tests/gui/tarnwick_paint_bench.exe" "${BENCH_REPETITIONS:-300}" ||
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
    timeout 60 "$wine" "$tests_exe" --scene "$scene" --ready "$work/ready" --done "$work/done" &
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
