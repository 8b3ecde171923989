# shellcheck shell=bash
# Sourced by tools/test32.sh and tools/demo.sh: a 32-bit Wine session on this x86_64 machine
# through run32.sh (beside this file): qemu-i386 registered in binfmt_misc, Debian's 32-bit
# Wine in a win32 prefix, and run32.sh's two preload shims.
#   w32_setup LOG        install what is missing, register binfmt, build the shims; false with
#                        a one-line reason in $w32_reason when this machine cannot do it
#   w32_start DIR        Xvfb (unless $DISPLAY is kept), the prefix (made once, in DIR), server
#   w32 SECONDS ARGS...  run a 32-bit Windows program under Wine, bounded
#   w32_bg ARGS...       start one in the background (ended by w32_stop)
#   w32_window TITLE S   wait up to S seconds for a top-level window named TITLE
#   w32_stop             end this prefix's wineserver and the Xvfb started here
# The caller sets `set -euo pipefail` and calls w32_stop from its EXIT trap. Only processes
# started here are ended: the wineserver of this prefix (wineserver -k) and our Xvfb.

w32_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# run32.sh's environment: $W (its work folder, with the shims; the caller may set it first)
# and $PRELOAD. Its own helper functions are replaced by the bounded ones below.
# shellcheck source=tools/wine32/run32.sh
source "$w32_dir/run32.sh" env
export W
w32_reason=""
w32_xvfb_pid=""
w32_prefix_dir=""

w32_setup() {
  local log=$1
  if [ "$(id -u)" != 0 ]; then
    w32_reason="not root: registering qemu-i386 in binfmt_misc needs root"
    return 1
  fi
  local need=0 p
  [ -x /usr/lib/wine/wine ] && [ -x /usr/bin/qemu-i386-static ] || need=1
  for p in wine32:i386 g++-multilib xvfb x11-utils imagemagick bc; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need=1
  done
  if [ "$need" = 1 ]; then
    echo "wine32: installing qemu-user-static, 32-bit Wine and g++-multilib (log: $log)"
    if ! { bash "$w32_dir/run32.sh" install &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        g++-multilib; } >"$log" 2>&1; then
      w32_reason="the 32-bit runner's packages could not be installed (see $log)"
      return 1
    fi
  fi
  if ! bash "$w32_dir/run32.sh" binfmt >>"$log" 2>&1 ||
    [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
    w32_reason="binfmt_misc is not available here (see $log)"
    return 1
  fi
  if ! bash "$w32_dir/run32.sh" shims >>"$log" 2>&1; then
    w32_reason="the preload shims could not be built (see $log)"
    return 1
  fi
  # A 32-bit ELF must now run.
  local probe=$W/probe
  if ! { printf 'int main(void) { return sizeof(void*) == 4 ? 0 : 1; }\n' |
    gcc -m32 -x c -o "$probe" - && timeout 60 "$probe"; } >>"$log" 2>&1; then
    w32_reason="32-bit programs do not run through binfmt_misc (see $log)"
    return 1
  fi
}

w32() {
  local limit=$1
  shift
  timeout "$limit" env LD_PRELOAD="$PRELOAD" /usr/lib/wine/wine "$@"
}

w32_bg() {
  env LD_PRELOAD="$PRELOAD" /usr/lib/wine/wine "$@" </dev/null >/dev/null 2>&1 &
}

w32_server() { timeout "${1:-30}" env LD_PRELOAD="$PRELOAD" /usr/lib/wine/wineserver "${@:2}"; }

# Xvfb unless keep_display=1 and $DISPLAY is set; the prefix in $1, made once (wineboot
# takes 15-75 s here) with Wine's fonts and a virtual desktop.
w32_start() {
  w32_prefix_dir=$1
  export WINEPREFIX=$w32_prefix_dir/prefix WINEARCH=win32 WINEDEBUG=-all
  # No crash debugger: a crash ends the program and shows in its exit status.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
  if [ "${keep_display:-0}" != 1 ] || [ -z "${DISPLAY:-}" ]; then
    rm -f "$w32_prefix_dir/display"
    mkdir -p "$w32_prefix_dir"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$w32_prefix_dir/display" \
      2>/dev/null &
    w32_xvfb_pid=$!
    local _
    for _ in $(seq 100); do [ -s "$w32_prefix_dir/display" ] && break; sleep 0.1; done
    [ -s "$w32_prefix_dir/display" ] || { echo "wine32: Xvfb did not start" >&2; return 1; }
    DISPLAY=":$(cat "$w32_prefix_dir/display")"
    export DISPLAY
  fi
  if [ ! -f "$WINEPREFIX/.tarnwick-ready" ]; then
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    w32_server 30 -p
    w32 300 wineboot -i >/dev/null 2>&1 || { echo "wine32: wineboot failed" >&2; return 1; }
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    # A virtual desktop: title bars, keyboard focus for message boxes, no wait at each exit.
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\r\n"Desktop"="Default"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\r\n"Default"="1280x1024"\r\n' \
      >"$w32_prefix_dir/desktop.reg"
    w32 120 regedit /S "Z:${w32_prefix_dir//\//\\}\\desktop.reg" >/dev/null 2>&1 || true
    w32_server 30 -k || true
    w32_server 60 -w || true
    touch "$WINEPREFIX/.tarnwick-ready"
  fi
  w32_server 30 -p
}

w32_window() {
  local title=$1 limit=$2 _
  for _ in $(seq $((limit * 4))); do
    xwininfo -root -tree 2>/dev/null | grep -qF "\"$title\"" && return 0
    sleep 0.25
  done
  return 1
}

w32_stop() {
  if [ -n "${WINEPREFIX:-}" ] && [ -n "$w32_prefix_dir" ]; then
    w32_server 20 -k >/dev/null 2>&1 || true
    w32_server 30 -w >/dev/null 2>&1 || true
  fi
  if [ -n "$w32_xvfb_pid" ]; then kill "$w32_xvfb_pid" 2>/dev/null || true; fi
  w32_xvfb_pid=""
}
