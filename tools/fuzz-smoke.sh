#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a short,
# fixed number of executions, as many at once as there are cores.
#   RUNS       executions per target (default 200000; e.g. RUNS=10000000)
#   FUZZERS    the targets to run, space-separated (default: all, e.g. FUZZERS=fuzz_decoder)
#   BUILD_DIR  the build folder (default: build-fuzz in the repository, the fuzz preset's)
#   FUZZ_BUILD=0 runs what is built without building first
#   JOBS       targets run at once (default: the number of cores)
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
# One target's run; its report goes to a log of its own, printed when it ends.
run_one() {  # fuzzer log
  local fuzzer=$1 log=$2 name args corpus=() seeds status=0
  name=$(basename "$fuzzer")
  echo "fuzz: $name, $runs runs" >"$log"
  # The decoder needs short inputs only; the image and listing parsers need room for headers,
  # tables and the code behind them.
  args=(-max_len=4096)
  case "$name" in
    fuzz_decoder*) args=(-max_len=256 -dict="$root/tests/fuzz/decoder.dict") ;;
    fuzz_minidump) args=(-max_len=4096 -dict="$root/tests/fuzz/minidump.dict") ;;
    fuzz_demangle) args=(-max_len=4200 -dict="$root/tests/fuzz/demangle.dict" -malloc_limit_mb=64
                         -timeout=10) ;;
  esac
  if [ -d "$root/tests/fuzz/seeds/$name" ]; then
    seeds=$(mktemp -d)
    cp "$root/tests/fuzz/seeds/$name"/* "$seeds"/
    corpus=("$seeds")
  fi
  (cd "$build" && "$fuzzer" -runs="$runs" "${args[@]}" -seed=1 -print_final_stats=1 \
    "${corpus[@]}") >"$log.run" 2>&1 || status=$?
  if [ "$status" != 0 ]; then
    tail -40 "$log.run" >>"$log"
    echo "fuzz: $name found a problem" >>"$log"
  else
    grep -E 'stat::number_of_executed_units|^decoder oracle:' "$log.run" >>"$log" || true
    if [ "$name" = fuzz_decoder_oracle ]; then  # every length and ours-data class
      grep -E '^mismatch (length|ours-data) ' "$log.run" >>"$log" || true
      echo "ours-extra classes: $(grep -c '^mismatch ours-extra ' "$log.run" || true)" >>"$log"
    fi
  fi
  rm -f "$log.run"
  [ ${#corpus[@]} -eq 0 ] || rm -rf "${corpus[0]}"
  return "$status"
}

# The targets run JOBS at a time (default: one per core), each on one core.
jobs=${JOBS:-$(nproc)}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=() names=() failed=0
finish() {  # waits for the oldest run still going and prints its report
  local status=0
  wait "${pids[0]}" || status=$?
  cat "$logs/${names[0]}"
  [ "$status" = 0 ] || failed=1
  pids=("${pids[@]:1}") names=("${names[@]:1}")
}
for fuzzer in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  if [ -n "${FUZZERS:-}" ] && [[ " $FUZZERS " != *" $name "* ]]; then continue; fi
  [ ${#pids[@]} -lt "$jobs" ] || finish
  run_one "$fuzzer" "$logs/$name" &
  pids+=($!) names+=("$name")
done
while [ ${#pids[@]} -gt 0 ]; do finish; done
exit "$failed"
