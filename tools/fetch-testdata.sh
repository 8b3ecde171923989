#!/usr/bin/env bash
# Fetches the real Windows programs and DLLs the tests and the demo run on: Debian's
# libwine:i386 (notepad.exe, kernel32.dll, user32.dll, ...), unpacked into
# testdata/wine-i386/ without installing it, and 32-bit binaries from npm packages into
# testdata/msvc, testdata/llvm and testdata/npm; for the 64-bit decoder, Wine's x86_64
# DLLs (libwine:amd64) in testdata/wine-x86_64/ and the win32-x64 builds of the same npm
# packages in testdata/x64/. Safe to run again: it fetches only the files that are
# missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest="$root/testdata/wine-i386"
fetch_npm_binary() {  # package@version, file inside the package, destination
  local out="$root/testdata/$3"
  [ -f "$out" ] && return 0
  local tmp
  tmp=$(mktemp -d)
  if ! (cd "$tmp" && npm pack --silent "$1" >/dev/null && tar xzf ./*.tgz); then
    rm -rf "$tmp"
    echo "testdata: npm pack $1 failed" >&2
    return 1
  fi
  if [ ! -f "$tmp/package/$2" ]; then
    rm -rf "$tmp"
    echo "testdata: $1 has no file $2" >&2
    return 1
  fi
  mkdir -p "$(dirname "$out")"
  cp "$tmp/package/$2" "$out"
  rm -rf "$tmp"
}
# 32-bit code from other compilers, shipped in npm packages: an MSVC-built and an
# LLVM-built (Rust) Node.js add-on, a GCC-built ffmpeg.exe (x87, MMX, SSE..AVX2 code
# paths), libvips and an MSVC-built Rust add-on. A failed fetch is an error.
if ! command -v npm >/dev/null 2>&1; then
  echo "testdata: npm is needed to fetch the npm samples (apt-get install npm)" >&2
  exit 1
fi
fetch_npm_binary @parcel/watcher-win32-ia32@2.5.6 watcher.node msvc/watcher.node
fetch_npm_binary @rollup/rollup-win32-ia32-msvc@4.71.0 rollup.win32-ia32-msvc.node llvm/rollup.node
fetch_npm_binary @ffmpeg-installer/win32-ia32@4.1.0 ffmpeg.exe npm/ffmpeg.exe
fetch_npm_binary @img/sharp-libvips-win32-ia32@1.3.3 lib/libvips-42.dll npm/libvips-42.dll
fetch_npm_binary @node-rs/crc32-win32-ia32-msvc@1.10.8 crc32.win32-ia32-msvc.node npm/crc32.node
# Their 64-bit builds.
fetch_npm_binary @parcel/watcher-win32-x64@2.5.6 watcher.node x64/watcher.node
fetch_npm_binary @rollup/rollup-win32-x64-msvc@4.71.0 rollup.win32-x64-msvc.node x64/rollup.node
fetch_npm_binary @ffmpeg-installer/win32-x64@4.1.0 ffmpeg.exe x64/ffmpeg.exe
fetch_npm_binary @img/sharp-libvips-win32-x64@1.3.3 lib/libvips-42.dll x64/libvips-42.dll
fetch_npm_binary @node-rs/crc32-win32-x64-msvc@1.10.8 crc32.win32-x64-msvc.node x64/crc32.node
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
# Wine's x86_64 DLLs: from the installed libwine when there is one, else its package.
dest64="$root/testdata/wine-x86_64"
if [ ! -f "$dest64/kernel32.dll" ]; then
  installed=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
  mkdir -p "$dest64"
  if [ -f "$installed/kernel32.dll" ]; then
    cp -a "$installed/." "$dest64/"
  else
    work64=$(mktemp -d)
    (cd "$work64" && apt-get download -qq libwine:amd64)
    dpkg-deb -x "$work64"/libwine_*_amd64.deb "$work64/x"
    cp -a "$work64"/x/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/. "$dest64/"
    rm -rf "$work64"
  fi
  echo "testdata: $(ls "$dest64" | wc -l) files in $dest64"
fi
if [ -f "$dest/notepad.exe" ]; then
  exit 0
fi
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
