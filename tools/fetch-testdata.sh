#!/usr/bin/env bash
# Fetches the real 32-bit Windows programs and DLLs the tests and the demo run on:
# Debian's libwine:i386 (notepad.exe, kernel32.dll, user32.dll, ...), unpacked into
# testdata/wine-i386/ without installing it. Safe to run again: it does nothing when
# the files are there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest="$root/testdata/wine-i386"
fetch_npm_binary() {  # package@version, file inside the package, destination
  local out="$root/testdata/$3"
  [ -f "$out" ] && return 0
  local tmp
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent "$1" >/dev/null && tar xzf ./*.tgz)
  mkdir -p "$(dirname "$out")"
  cp "$tmp/package/$2" "$out"
  rm -rf "$tmp"
}
# 32-bit code from other compilers: an MSVC-built and an LLVM-built (Rust) Node.js add-on.
if command -v npm >/dev/null 2>&1; then
  fetch_npm_binary @parcel/watcher-win32-ia32@2.5.6 watcher.node msvc/watcher.node ||
    echo "testdata: could not fetch the MSVC sample" >&2
  fetch_npm_binary @rollup/rollup-win32-ia32-msvc@4.71.0 rollup.win32-ia32-msvc.node llvm/rollup.node ||
    echo "testdata: could not fetch the LLVM sample" >&2
fi
if [ -f "$dest/notepad.exe" ]; then
  exit 0
fi
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  as_root apt-get update -qq
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download -qq libwine:i386 >/dev/null 2>&1) || {
  as_root apt-get update -qq
  (cd "$work" && apt-get download -qq libwine:i386)
}
dpkg-deb -x "$work"/libwine_*_i386.deb "$work/x"
mkdir -p "$dest"
cp -a "$work"/x/usr/lib/i386-linux-gnu/wine/i386-windows/. "$dest/"
echo "testdata: $(ls "$dest" | wc -l) files in $dest"
