#!/usr/bin/env bash
# Machine instructions per decoded instruction, counted by callgrind, for our decoder
# (tarnwick-cli sweep --quiet: DisAssemble with the byte column) and for Zydis (decode
# only, decode + format) over the same DLLs. Process startup is excluded. Needs a build in build/ (tools/test.sh makes one).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
d="$root/testdata/wine-i386"
dlls=("$d/kernel32.dll" "$d/ntdll.dll" "$d/user32.dll" "$d/msvcrt.dll" "$d/gdi32.dll" "$d/comctl32.dll" "$d/wined3d.dll")
cli="$root/build/src/cli/tarnwick-cli"
zy="$root/build/tests/oracle/tarnwick_zydis_sweep"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
count() {  # Ir inside the given function (startup excluded), then the command
  local fn=$1
  shift
  valgrind --tool=callgrind --toggle-collect="$fn" --callgrind-out-file="$tmp/cg.out" "$@" >/dev/null 2>"$tmp/err"
  grep -E '^summary:|^totals:' "$tmp/cg.out" | head -1 | awk '{print $2}'
}
instructions() { grep -oE '^[0-9]+ instructions' "$tmp/err" | awk '{print $1}'; }
report() {  # name, function, command...
  local name=$1 fn=$2
  shift 2
  local ir n
  ir=$(count "$fn" "$@")
  n=$(instructions)
  echo "$name: $(( ir / n )) machine instructions per decoded instruction ($n instructions, $ir in all)"
}
report "tarnwick sweep --quiet (DisAssemble with the byte column)" '*RunSweep*' "$cli" sweep --quiet "${dlls[@]}"
report "zydis decode" main "$zy" decode "${dlls[@]}"
report "zydis decode + format" main "$zy" format "${dlls[@]}"
echo "(file reading included on both sides; process startup excluded)"
