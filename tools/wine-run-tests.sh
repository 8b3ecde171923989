#!/usr/bin/env bash
# Runs x86_64 Windows test programs under Wine, each in turn, in a throwaway prefix:
#   tools/wine-run-tests.sh [--xvfb] [--timeout SECONDS] EXE...
# --xvfb gives the programs a private X display (Xvfb) with Wine's fonts and a virtual
# desktop, for programs that open windows; console tests need none of it.
# Exit code: 0 when every program exited 0, 1 when one failed or timed out, 77 when Wine (or,
# with --xvfb, Xvfb) is missing, so that CTest reports a skip. Every wait is bounded; the
# trap on exit ends this prefix's wineserver and the Xvfb started here, and removes the
# prefix. Nothing else is touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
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
xvfb=0
limit=300
exes=()
while [ $# -gt 0 ]; do
  case "$1" in
    --xvfb) xvfb=1 ;;
    --timeout) limit=$2; shift ;;
    -*) echo "usage: $0 [--xvfb] [--timeout SECONDS] EXE..." >&2; exit 2 ;;
    *) exes+=("$1") ;;
  esac
  shift
done
[ ${#exes[@]} -gt 0 ] || { echo "usage: $0 [--xvfb] [--timeout SECONDS] EXE..." >&2; exit 2; }
if [ ! -x "$wine" ] || ! command -v wineserver >/dev/null 2>&1; then
  echo "wine-run-tests: skipped, wine64 is missing (apt-get install wine wine64)"
  exit 77
fi
if [ "$xvfb" = 1 ] && ! command -v Xvfb >/dev/null 2>&1; then
  echo "wine-run-tests: skipped, Xvfb is missing (apt-get install xvfb xauth)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-wine.XXXXXX")
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
xvfb_pid=
cleanup() {
  timeout 20 wineserver -k >/dev/null 2>&1 || true
  timeout 20 wineserver -w >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$xvfb" = 1 ]; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "wine-run-tests: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(cat "$work/display")"
fi

mkdir -p "$WINEPREFIX"
wineserver -p
if ! timeout 300 "$wine" wineboot -i >/dev/null 2>&1; then
  echo "wine-run-tests: the Wine prefix could not be set up" >&2
  exit 1
fi
if [ "$xvfb" = 1 ]; then
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\r\n"Desktop"="Default"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\r\n"Default"="1280x1024"\r\n' \
    >"$work/desktop.reg"
  # Wine shows the host's / as drive Z:.
  timeout 60 "$wine" regedit /S "Z:${work//\//\\}\\desktop.reg" >/dev/null 2>&1 || true
  timeout 20 wineserver -k >/dev/null 2>&1 || true
  timeout 20 wineserver -w >/dev/null 2>&1 || true
  wineserver -p
fi

status=0
for exe in "${exes[@]}"; do
  name=$(basename "$exe")
  start=$(date +%s)
  if timeout "$limit" "$wine" "$exe"; then
    echo "wine-run-tests: $name passed ($(( $(date +%s) - start )) s)"
  else
    rc=$?
    [ "$rc" = 124 ] && echo "wine-run-tests: $name timed out after $limit s" >&2
    echo "wine-run-tests: $name failed (exit $rc)" >&2
    status=1
  fi
done
exit "$status"
