#!/usr/bin/env bash
# Speed and size of a listing: the whole code of user32.dll inside the loaded-image process of
# notepad.exe, with every annotation and the cross-references (tarnwick-cli list --image
# notepad.exe --module user32.dll).
#   - machine instructions per listing line, counted by callgrind: the run less a run that
#     lists one byte of the same process (loading the process, its labels and the start-up),
#     divided by the lines printed;
#   - heap bytes per line: the peak of all heap memory held while the listing is built (list
#     model, range buffer, cross-reference tables, texts), from the bench_listing benchmark.
# Builds what it needs in build-speed/ (the bench preset: RelWithDebInfo, benchmarks on).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
d="$root/testdata/wine-i386"
[ -f "$d/notepad.exe" ] || { echo "testdata missing: run tools/fetch-testdata.sh" >&2; exit 1; }
# shellcheck source=tools/lib/build.sh
source "$root/tools/lib/build.sh"
build=$(preset_dir bench)
preset_build bench tarnwick-cli bench_listing >/dev/null
cli="$build/src/cli/tarnwick-cli"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

count() {  # total Ir of a command under callgrind
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.out" "$@" >"$tmp/out" 2>"$tmp/err"
  grep -E '^summary:|^totals:' "$tmp/cg.out" | head -1 | awk '{print $2}'
}
# The module's code start, as its row proposes it.
start=$("$cli" modules --image "$d/notepad.exe" 2>/dev/null | awk -F'\t' 'toupper($1) ~ /USER32\.DLL$/ {print $4}')
[ -n "$start" ] || { echo "user32.dll is not in the process" >&2; exit 1; }
next=$(printf '%X' $((16#$start + 1)))

full=$(count "$cli" list --image "$d/notepad.exe" --module user32.dll)
lines=$(wc -l <"$tmp/out")
base=$(count "$cli" list --image "$d/notepad.exe" --from "$start" --to "$next")
echo "listing of user32.dll in notepad.exe: $lines lines"
echo "callgrind: $(( (full - base) / lines )) machine instructions per line ($full Ir, $base Ir without the listing)"
"$build/tests/bench/bench_listing" --benchmark_filter='BM_ListUser32$' --benchmark_min_time=0.5 2>/dev/null |
  grep -oE '(list_bytes_per_line|peak_heap_bytes_per_line)=[0-9.]+' |
  sed -e 's/list_bytes_per_line=/list model: bytes per line, text included: /' \
      -e 's/peak_heap_bytes_per_line=/peak heap while building, per line: /'
