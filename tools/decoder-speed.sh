#!/usr/bin/env bash
# Decoder speed and size (a benchmark, not a test). Machine instructions per decoded
# instruction, counted by callgrind, for our decoder (tarnwick-cli sweep --quiet) and for
# Zydis (decode only, decode + Intel format) side by side on the same code: the libwine
# set and ffmpeg.exe. Process startup is excluded (only the sweep function is collected);
# file reading is included on both sides. Then the decoder's static tables: the
# read-only data of the disasm library's object files.
#
# Usage: tools/decoder-speed.sh [BUILD_DIR]   (or BUILD_DIR=...; default: build/)
#   SETS="wine ffmpeg" picks the code sets (default both).
# The build needs tarnwick-cli and, for the Zydis side, tests/oracle/tarnwick_zydis_sweep.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
build=$(cd "$build" && pwd)
cli="$build/src/cli/tarnwick-cli"
zy="$build/tests/oracle/tarnwick_zydis_sweep"
for f in "$cli" "$zy"; do
  [ -x "$f" ] || { echo "decoder-speed: $f is missing (build it in $build)" >&2; exit 1; }
done
command -v valgrind >/dev/null || { echo "decoder-speed: valgrind is needed" >&2; exit 1; }
d="$root/testdata/wine-i386"
wine=("$d/kernel32.dll" "$d/ntdll.dll" "$d/user32.dll" "$d/msvcrt.dll" "$d/gdi32.dll" "$d/comctl32.dll" "$d/wined3d.dll")
ffmpeg=("$root/testdata/npm/ffmpeg.exe")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

count() {  # Ir inside the given function (startup excluded), then the command
  local fn=$1
  shift
  valgrind --tool=callgrind --toggle-collect="$fn" --callgrind-out-file="$tmp/cg.out" "$@" >/dev/null 2>"$tmp/err"
  grep -E '^summary:|^totals:' "$tmp/cg.out" | head -1 | awk '{print $2}'
}
instructions() { grep -oE '^[0-9]+ instructions' "$tmp/err" | awk '{print $1}'; }
report() {  # label, function, command...
  local label=$1 fn=$2
  shift 2
  local ir n
  ir=$(count "$fn" "$@")
  n=$(instructions)
  printf '  %-34s %6d Ir per instruction  (%d instructions, %d Ir)\n' "$label" $((ir / n)) "$n" "$ir"
}
run_set() {  # name, files...
  local name=$1
  shift
  for f in "$@"; do
    [ -f "$f" ] || { echo "decoder-speed: $f is missing (tools/fetch-testdata.sh)" >&2; exit 1; }
  done
  echo "$name ($# files)"
  report "tarnwick-cli sweep --quiet" '*RunSweep*' "$cli" sweep --quiet "$@"
  report "zydis decode" main "$zy" decode "$@"
  report "zydis decode + format (Intel)" main "$zy" format "$@"
}
for set in ${SETS:-wine ffmpeg}; do
  case "$set" in
    wine) run_set "libwine set" "${wine[@]}" ;;
    ffmpeg) run_set "ffmpeg.exe" "${ffmpeg[@]}" ;;
    *) echo "decoder-speed: unknown set '$set'" >&2; exit 2 ;;
  esac
done

# Static tables: read-only data (.rodata*, .data.rel.ro*) per object of the disasm
# library, beside its machine code (.text*) for scale.
lib=$(find "$build" -name 'libtarnwick_disasm.a' | head -1)
if [ -n "$lib" ]; then
  echo "decoder static size ($(basename "$lib")): read-only data (tables, names), code"
  size -A "$lib" | awk '
    /\(ex / { obj = $1; order[++n] = obj }
    /^\.rodata|^\.data\.rel\.ro/ { ro[obj] += $2; rototal += $2 }
    /^\.text/ { tx[obj] += $2; txtotal += $2 }
    END {
      for (i = 1; i <= n; i++) printf "  %-28s %8d bytes tables  %8d bytes code\n", order[i], ro[order[i]], tx[order[i]]
      printf "  %-28s %8d bytes tables  %8d bytes code\n", "total", rototal, txtotal
    }'
fi
