#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a short,
# fixed number of executions. RUNS overrides the count (e.g. RUNS=10000000).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-200000}
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF -DTARNWICK_ORACLE=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link" \
  >/dev/null
cmake --build "$root/build-fuzz"
for fuzzer in "$root"/build-fuzz/tests/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  echo "fuzz: $(basename "$fuzzer"), $runs runs"
  # The decoder needs short inputs only; the image and listing parsers need room for headers,
  # tables and the code behind them.
  max_len=4096
  case "$(basename "$fuzzer")" in fuzz_decoder) max_len=256 ;; esac
  log=$(mktemp)
  if ! (cd "$root/build-fuzz" && "$fuzzer" -runs="$runs" -max_len="$max_len" -seed=1 -print_final_stats=1) >"$log" 2>&1; then
    tail -40 "$log"
    rm -f "$log"
    echo "fuzz: $(basename "$fuzzer") found a problem" >&2
    exit 1
  fi
  grep -E 'stat::number_of_executed_units' "$log" || true
  rm -f "$log"
done
