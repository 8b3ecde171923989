#!/usr/bin/env bash
# Runs x86_64 Windows test programs under Wine, each in turn, in a throwaway prefix:
#   tools/wine-run-tests.sh [--xvfb] [--timeout SECONDS] EXE...
# --xvfb gives the programs a private X display (Xvfb) with Wine's fonts and a virtual
# desktop, for programs that open windows; console tests need none of it.
# Exit code: 0 when every program exited 0, 1 when one failed or timed out, 77 when Wine (or,
# with --xvfb, Xvfb) is missing, so that CTest reports a skip. Every wait is bounded; the
# trap on exit ends this prefix's wineserver and the Xvfb started here, and removes the
# prefix. Nothing else is touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tools/lib/wine64.sh
source "$root/tools/lib/wine64.sh"
wine64_own_namespace "$0" "$@"
xvfb=0
limit=300
exes=()
while [ $# -gt 0 ]; do
  case "$1" in
    --xvfb) xvfb=1 ;;
    --timeout) limit=$2; shift ;;
    -*) echo "usage: $0 [--xvfb] [--timeout SECONDS] EXE..." >&2; exit 2 ;;
    *) exes+=("$1") ;;
  esac
  shift
done
[ ${#exes[@]} -gt 0 ] || { echo "usage: $0 [--xvfb] [--timeout SECONDS] EXE..." >&2; exit 2; }
if [ ! -x "$wine64" ] || ! command -v wineserver >/dev/null 2>&1; then
  echo "wine-run-tests: skipped, wine64 is missing (apt-get install wine wine64)"
  exit 77
fi
if [ "$xvfb" = 1 ] && ! command -v Xvfb >/dev/null 2>&1; then
  echo "wine-run-tests: skipped, Xvfb is missing (apt-get install xvfb xauth)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-wine.XXXXXX")
wine64_env "$work/prefix"
# shellcheck disable=SC2317 # run from the EXIT trap
cleanup() {
  wine64_stop
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$xvfb" = 1 ]; then
  wine64_xvfb 1280x1024 "$work"
  wine64_prefix "$work" 1280x1024
else
  wine64_prefix "$work"
fi

status=0
for exe in "${exes[@]}"; do
  name=$(basename "$exe")
  start=$(date +%s)
  if timeout "$limit" "$wine64" "$exe"; then
    echo "wine-run-tests: $name passed ($(($(date +%s) - start)) s)"
  else
    rc=$?
    [ "$rc" = 124 ] && echo "wine-run-tests: $name timed out after $limit s" >&2
    echo "wine-run-tests: $name failed (exit $rc)" >&2
    status=1
  fi
done
exit "$status"
