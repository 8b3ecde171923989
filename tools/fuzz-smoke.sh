#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a short,
# fixed number of executions.
#   RUNS       executions per target (default 200000; e.g. RUNS=10000000)
#   FUZZERS    the targets to run, space-separated (default: all, e.g. FUZZERS=fuzz_decoder)
#   BUILD_DIR  the build folder (default: build-fuzz in the repository, the fuzz preset's)
#   FUZZ_BUILD=0 runs what is built without building first
# The decoder targets get a dictionary of opcode-map escapes and prefixes, so that every
# map (two- and three-byte, 3DNow!, VEX, XOP, EVEX, x87) is reached early; the minidump
# reader one of the header's signature and the stream types. A target with a folder
# tests/fuzz/seeds/<target> starts from a copy of those inputs; the demangler's are names
# whose back-references nest, and it runs with a small allocation limit, so that a name whose
# text grows past it is reported.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-200000}
build=${BUILD_DIR:-$root/build-fuzz}
# shellcheck source=tools/lib/build.sh
source "$root/tools/lib/build.sh"
preset_configure fuzz "$build"
if [ "${FUZZ_BUILD:-1}" = 1 ]; then
  # shellcheck disable=SC2086 # FUZZERS is a list of names
  build_targets "$build" ${FUZZERS:-"${fuzz_targets[@]}"}
fi
for fuzzer in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  if [ -n "${FUZZERS:-}" ] && [[ " $FUZZERS " != *" $name "* ]]; then continue; fi
  echo "fuzz: $name, $runs runs"
  # The decoder needs short inputs only; the image and listing parsers need room for headers,
  # tables and the code behind them.
  args=(-max_len=4096)
  case "$name" in
    fuzz_decoder*) args=(-max_len=256 -dict="$root/tests/fuzz/decoder.dict") ;;
    fuzz_minidump) args=(-max_len=4096 -dict="$root/tests/fuzz/minidump.dict") ;;
    fuzz_demangle) args=(-max_len=4200 -dict="$root/tests/fuzz/demangle.dict" -malloc_limit_mb=64
                         -timeout=10) ;;
  esac
  corpus=()
  if [ -d "$root/tests/fuzz/seeds/$name" ]; then
    seeds=$(mktemp -d)
    cp "$root/tests/fuzz/seeds/$name"/* "$seeds"/
    corpus=("$seeds")
  fi
  log=$(mktemp)
  if ! (cd "$build" && "$fuzzer" -runs="$runs" "${args[@]}" -seed=1 -print_final_stats=1 \
          "${corpus[@]}") >"$log" 2>&1; then
    tail -40 "$log"
    rm -f "$log"
    [ ${#corpus[@]} -eq 0 ] || rm -rf "${corpus[0]}"
    echo "fuzz: $name found a problem" >&2
    exit 1
  fi
  grep -E 'stat::number_of_executed_units|^decoder oracle:' "$log" || true
  if [ "$name" = fuzz_decoder_oracle ]; then  # every length and ours-data class; ours-extra counted
    grep -E '^mismatch (length|ours-data) ' "$log" || true
    echo "ours-extra classes: $(grep -c '^mismatch ours-extra ' "$log" || true)"
  fi
  rm -f "$log"
  [ ${#corpus[@]} -eq 0 ] || rm -rf "${corpus[0]}"
done
