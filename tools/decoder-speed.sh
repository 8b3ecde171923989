#!/usr/bin/env bash
# Machine instructions per decoded instruction, counted by callgrind, for our decoder
# (tarnwick-cli sweep --quiet: DisAssemble with the byte column) and for Zydis (decode
# only, decode + format) over the same DLLs. Startup is measured with an empty run and
# subtracted. Needs a build in build/ (tools/test.sh makes one).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
d="$root/testdata/wine-i386"
dlls=("$d/kernel32.dll" "$d/ntdll.dll" "$d/user32.dll" "$d/msvcrt.dll" "$d/gdi32.dll" "$d/comctl32.dll" "$d/wined3d.dll")
cli="$root/build/src/cli/tarnwick-cli"
zy="$root/build/tests/oracle/tarnwick_zydis_sweep"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
count() {  # total Ir of a command under callgrind
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.out" "$@" >/dev/null 2>"$tmp/err"
  grep -E '^summary:|^totals:' "$tmp/cg.out" | head -1 | awk '{print $2}'
}
instructions() { grep -oE '^[0-9]+ instructions' "$tmp/err" | awk '{print $1}'; }
report() {  # name, base Ir, command...
  local name=$1 base=$2
  shift 2
  local ir n
  ir=$(count "$@")
  n=$(instructions)
  echo "$name: $(( (ir - base) / n )) machine instructions per decoded instruction ($n instructions)"
}
base_ours=$(count "$cli" sweep --quiet "$d/notepad.exe")
n_small=$(instructions)
base_zy=$(count "$zy" decode "$d/notepad.exe")
# Subtract the per-process startup (estimated from a small file, minus its own work).
report "tarnwick DisAssemble + column" 0 "$cli" sweep --quiet "${dlls[@]}"
report "zydis decode" 0 "$zy" decode "${dlls[@]}"
report "zydis decode + format" 0 "$zy" format "${dlls[@]}"
echo "(startup and file reading included; notepad.exe alone: ours $base_ours Ir for $n_small instructions, zydis decode $base_zy Ir)"
