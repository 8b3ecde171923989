#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for one purpose, and does nothing that is
# already done:
#   tools/setup.sh cli       a compiler, CMake, Ninja and CLI11: enough to build, install and
#                            package tarnwick-cli
#   tools/setup.sh tests     the above, and what the tests use (GoogleTest, Google Benchmark,
#                            Zydis, clang for the fuzzers, valgrind, npm for two test binaries);
#                            fetches the test binaries and fails when one is still missing
#   tools/setup.sh windows   the above, and the Windows program's tools: the mingw-w64 cross
#                            compilers, Wine and Xvfb for the GUI tests
#   tools/setup.sh [all]     everything (tools/test.sh and tools/demo.sh with a display)
# apt-get runs directly as root, and through sudo only for another user.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
purpose=${1:-all}

cli=(cmake ninja-build g++ libcli11-dev)
tests=(clang clang-format libclang-rt-14-dev lld llvm libgtest-dev libgmock-dev libbenchmark-dev
  libzydis-dev valgrind binutils npm dpkg-dev file)
windows=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 fonts-wine xvfb xauth imagemagick
  xdotool)
case "$purpose" in
  cli) packages=("${cli[@]}") ;;
  tests) packages=("${cli[@]}" "${tests[@]}") ;;
  windows | all) packages=("${cli[@]}" "${tests[@]}" "${windows[@]}") ;;
  *) echo "usage: $0 [cli | tests | windows | all]" >&2; exit 2 ;;
esac

as_root() {
  if [ "$(id -u)" = 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "setup: installing needs root; run this as root or install sudo" >&2
    exit 1
  fi
}

missing=()
for p in "${packages[@]}"; do
  # npm also comes inside other Node.js packages (NodeSource's nodejs conflicts with Debian's
  # npm): a working npm command is enough.
  [ "$p" = npm ] && command -v npm >/dev/null 2>&1 && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
[ "$purpose" = cli ] && exit 0

# The test binaries. A test whose input is missing would only be skipped, so a missing input
# stops here instead.
"$root/tools/fetch-testdata.sh"
for input in wine-i386/notepad.exe msvc/watcher.node llvm/rollup.node; do
  if [ ! -f "$root/testdata/$input" ]; then
    echo "setup: testdata/$input is missing (tools/fetch-testdata.sh could not fetch it)" >&2
    exit 1
  fi
done
# The corpus of odd PE files cannot be fetched: say plainly when its tests will not run.
corpus=${TARNWICK_PE_CORPUS:-$root/../shared/corpus/pe}
if [ ! -d "$corpus" ]; then
  echo "setup: NOTE: no PE corpus at $corpus; its robustness tests will be skipped" \
    "(give one with -DTARNWICK_PE_CORPUS=DIR)" >&2
fi
