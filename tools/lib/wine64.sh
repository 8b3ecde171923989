# shellcheck shell=bash
# Sourced by tools/wine-run-tests.sh and tests/gui/run-gui-tests.sh: x86_64 Windows programs
# under wine64, in a private Xvfb display with Wine's fonts and a virtual desktop.
#   wine64_own_namespace SCRIPT ARGS...
#                        as root where 32-bit Wine is installed too, runs SCRIPT again in a
#                        private mount namespace where the 32-bit loader is hidden (call it
#                        first; it returns where nothing needs hiding)
#   wine64_env PREFIX    the environment of a win64 prefix in PREFIX (crashes end the
#                        program instead of starting a debugger)
#   wine64_xvfb WxH DIR  starts Xvfb with a WxH screen (its display number written in DIR)
#                        and exports DISPLAY
#   wine64_prefix DIR [WxH]
#                        makes the prefix once (wineboot; with WxH, for programs that open
#                        windows, Wine's fonts and a WxH virtual desktop, its registry file
#                        written in DIR) and starts its wineserver
#   wine64_stop          ends this prefix's wineserver and the Xvfb started here
# The caller sets `set -euo pipefail` and calls wine64_stop from its EXIT trap. Every wait is
# bounded; only the processes started here are ended.
wine64=/usr/lib/wine/wine64
wine64_xvfb_pid=""

wine64_own_namespace() {
  # Where 32-bit Wine is installed too (tools/wine32/), a win64 prefix also sets up its 32-bit
  # side, whose programs run on this machine only through emulation, slowly and without the
  # shims they need there. x86_64 programs need none of it: wineboot leaves that side out when
  # the 32-bit loader is hidden.
  if [ -z "${TARNWICK_NO_WOW64:-}" ] && [ -x /usr/lib/wine/wine ] && [ "$(id -u)" = 0 ] &&
    command -v unshare >/dev/null 2>&1; then
    export TARNWICK_NO_WOW64=1
    exec unshare --mount --propagation private \
      bash -c 'mount --bind /dev/null /usr/lib/wine/wine && exec bash "$@"' bash "$@"
  fi
}

wine64_env() {
  export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
  # Where 32-bit Wine runs through qemu-user (tools/wine32/run32.sh), a 64-bit prefix boots its
  # 32-bit half through it too and needs the same preload shims.
  local shim="${W:-${TMPDIR:-/tmp}/tarnwick-wine32}/shim"
  if [ -e "$shim/lib/i386-linux-gnu/qemufix.so" ]; then export LD_PRELOAD="$shim/\$LIB/qemufix.so"; fi
}

wine64_xvfb() {
  local size=$1 dir=$2 _
  rm -f "$dir/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$dir/display" 2>/dev/null &
  wine64_xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
  [ -s "$dir/display" ] || { echo "wine64: Xvfb did not start" >&2; return 1; }
  DISPLAY=":$(cat "$dir/display")"
  export DISPLAY
}

wine64_prefix() {
  local dir=$1 size=${2:-}
  if [ ! -f "$WINEPREFIX/.tarnwick-ready${size:+-$size}" ]; then
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    timeout 30 wineserver -p
    if ! timeout 300 "$wine64" wineboot -i >/dev/null 2>&1; then
      echo "wine64: the Wine prefix could not be set up" >&2
      return 1
    fi
    if [ -n "$size" ]; then
      wine64_desktop "$size" "$dir"
    fi
    touch "$WINEPREFIX/.tarnwick-ready${size:+-$size}"
  fi
  # A server that wineboot left running says so and stays: either way one runs now.
  timeout 30 wineserver -p >/dev/null 2>&1 || true
}

wine64_desktop() {
  local size=$1 dir=$2
  # Wine 8 on Debian does not find its fonts otherwise: caption buttons would show letters.
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  # A virtual desktop: title bars, keyboard focus for message boxes, no 2 s wait per exit.
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\r\n"Desktop"="Default"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\r\n"Default"="%s"\r\n' \
    "$size" >"$dir/desktop.reg"
  # Wine shows the host's / as drive Z:.
  timeout 60 "$wine64" regedit /S "Z:${dir//\//\\}\\desktop.reg" >/dev/null 2>&1 || true
  timeout 20 wineserver -k >/dev/null 2>&1 || true
  timeout 20 wineserver -w >/dev/null 2>&1 || true
}

wine64_stop() {
  if [ -n "${WINEPREFIX:-}" ]; then
    timeout 20 wineserver -k >/dev/null 2>&1 || true
    timeout 20 wineserver -w >/dev/null 2>&1 || true
  fi
  if [ -n "$wine64_xvfb_pid" ]; then kill "$wine64_xvfb_pid" 2>/dev/null || true; fi
  wine64_xvfb_pid=""
}
