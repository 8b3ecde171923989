#!/usr/bin/env bash
# Fails when a C or C++ source of the repository differs from what clang-format makes of it
# (.clang-format at the top; hand-aligned tables sit between clang-format off/on).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if ! out=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  printf '%s\n' "$out" | grep -E '^[^ ].*: (error|warning):' | cut -d: -f1 | sort | uniq -c >&2
  echo "check-format: the files above differ from clang-format; run clang-format -i on them" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
