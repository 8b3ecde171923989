#!/usr/bin/env bash
# The main job: sets up the machine, builds, and shows Tarnwick on notepad.exe.
# - With a display, where the 32-bit runner can be set up (root; tools/wine32/): the i686
#   release Tarnwick.exe under 32-bit Wine, next to Wine's 32-bit notepad.exe running; pick
#   NOTEPAD.EXE in the process list. Closing Tarnwick ends the demo and its Wine processes.
# - With a display otherwise: the x86_64 build under wine64 on notepad.exe from Debian's
#   libwine:i386, loaded with its DLLs without running it.
# - Without a display: the annotated listing of that notepad's code through tarnwick-cli.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

live32() {
  [ -n "${DISPLAY:-}" ] && command -v i686-w64-mingw32-g++ >/dev/null 2>&1 || return 1
  export W=$root/build-win32/wine32
  mkdir -p "$W"
  # shellcheck source=tools/wine32/session.sh
  source "$root/tools/wine32/session.sh"
  if ! w32_setup "$W/setup.log"; then
    echo "demo: no 32-bit runner ($w32_reason); showing the x86_64 build instead"
    return 1
  fi
  ./tools/build-windows.sh --release-only >/dev/null
  trap w32_stop EXIT
  echo "demo: starting 32-bit Wine on $DISPLAY (the first time it makes its prefix: about a minute)"
  if ! keep_display=1 w32_start "$W"; then
    w32_stop
    return 1
  fi
  w32_bg notepad.exe
  w32_window "Untitled - Notepad" 120 || echo "demo: notepad's window did not appear" >&2
  echo "demo: the i686 Tarnwick.exe; pick NOTEPAD.EXE in its process list (close it to end)"
  w32 3600 "$root/build-win32/src/ui/Tarnwick.exe" </dev/null || true
  exit 0
}
if [ -n "${DISPLAY:-}" ]; then
  ./tools/setup.sh windows
  live32 || true
fi

if [ -n "${DISPLAY:-}" ] && [ -x /usr/lib/wine/wine64 ] && command -v x86_64-w64-mingw32-g++ >/dev/null; then
  exec ./tools/build-windows.sh --run
fi
./tools/setup.sh cli
./tools/fetch-testdata.sh
# The command line alone, in a build folder of its own (the cli preset: no tests, so no test
# libraries).
# shellcheck source=tools/lib/build.sh
source "$root/tools/lib/build.sh"
preset_build cli tarnwick-cli
listing=build-cli/notepad.lst
./build-cli/src/cli/tarnwick-cli list --image testdata/wine-i386/notepad.exe --search testdata/wine-i386 \
  --module notepad.exe >"$listing"
head -n "${LINES_TO_SHOW:-80}" "$listing"
echo "... $(wc -l <"$listing") lines in all: $listing"
