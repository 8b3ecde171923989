#!/usr/bin/env bash
# The last line of tools/test.sh: the passed and failed tests of every suite in its log.
#   tools/test-summary.sh LOG EXIT_STATUS
# A suite is a CTest run (named by its build folder), the GoogleTest programs run on their
# own (the GUI tests under Wine), the fuzz smoke runs (one test per fuzz target) or the Windows
# release build; a run that stopped early says so.
set -uo pipefail
log=$1 status=${2:-0}
awk -v status="$status" '
  function add(name, p, f) {
    if (!(name in seen)) { seen[name] = 1; order[++n] = name }
    passed[name] += p; failed[name] += f
  }
  # A fuzz target passed once anything after it prints.
  function close_fuzz() { if (fuzz_open) add("fuzz", 1, 0); fuzz_open = 0 }
  /^Test project / { close_fuzz(); project = $3; sub(/.*\//, "", project); in_ctest = 1 }
  /^Total Test time/ { in_ctest = 0 }
  match($0, /[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+/) {
    split(substr($0, RSTART, RLENGTH), w, " ")
    add("ctest " project, w[9] - w[4], w[4])
  }
  /^\[  PASSED  \] [0-9]+ tests?\./ { if (!in_ctest) { close_fuzz(); add("gtest under Wine", $4, 0) } }
  /^\[  FAILED  \] [0-9]+ tests?, listed below/ { if (!in_ctest) { close_fuzz(); add("gtest under Wine", 0, $4) } }
  /^fuzz: [a-z_0-9]+, [0-9]+ runs/ { close_fuzz(); fuzz_open = 1 }
  /^fuzz: .* found a problem/ { add("fuzz", 0, 1); fuzz_open = 0 }
  /^build-windows: .*Tarnwick\.exe/ { close_fuzz(); add("release build", 1, 0) }
  /^packages: / { close_fuzz(); add("packages", 1, 0) }
  END {
    if (fuzz_open) add("fuzz", status == 0 ? 1 : 0, status == 0 ? 0 : 1)
    line = "tests:"
    for (i = 1; i <= n; i++) {
      s = order[i]
      line = line sprintf("%s %s %d passed, %d failed", i > 1 ? ";" : "", s, passed[s], failed[s])
    }
    if (n == 0) line = line " none ran"
    if (status != 0) line = line sprintf(" (stopped early, exit status %d)", status)
    print line
  }' "$log"
