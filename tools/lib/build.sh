# shellcheck shell=bash
# Sourced by the scripts that build: every build folder is configured through a preset of
# CMakePresets.json (`cmake --list-presets`), and each suite builds only the targets it runs.
#   preset_configure PRESET [DIR]    configures the preset's folder, or DIR, quietly
#   build_targets DIR TARGET...      builds the targets in DIR (all without any)
#   preset_build PRESET TARGET...    configures the preset's folder and builds the targets
#   preset_dir PRESET                prints the preset's build folder
# TARNWICK_JOBS=N: at most N compilers at once.
# TARNWICK_WERROR=ON (as CI sets it) turns compiler warnings into errors (all presets but fuzz
# and linux-i686).
build_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# The targets each suite runs.
# shellcheck disable=SC2034 # read by the scripts that source this file
fuzz_targets=(tarnwick_fuzzers)
# shellcheck disable=SC2034
release_targets=(Tarnwick tarnwick-cli)
# shellcheck disable=SC2034
win32_test_targets=(tarnwick_gui_tests tarnwick_wine_live_test tarnwick_wine_helper
  tarnwick_live_image_diff tarnwick_wine_changes_test tarnwick_dump_writer)
# shellcheck disable=SC2034
live_test_targets=(tarnwick_wine_live_test tarnwick_wine_helper tarnwick_wine_changes_test)
# shellcheck disable=SC2034
win64_targets=(Tarnwick tarnwick_gui_tests tarnwick_paint_bench "${live_test_targets[@]}")

preset_dir() {  # binaryDir of the preset, read from CMakePresets.json
  local dir
  dir=$(awk -F'"' -v want="$1" '$2 == "name" { name = $4 }
    $2 == "binaryDir" && name == want { print $4; exit }' "$build_root/CMakePresets.json")
  [ -n "$dir" ] || { echo "build: no preset $1 in CMakePresets.json" >&2; return 2; }
  echo "${dir/\$\{sourceDir\}/$build_root}"
}

preset_configure() {
  local preset=$1 dir=${2:-} compiler=
  case "$preset" in
    windows-i686) compiler=i686-w64-mingw32-g++ ;;
    windows-x86_64) compiler=x86_64-w64-mingw32-g++ ;;
    fuzz) compiler=clang++ ;;
  esac
  if [ -n "$compiler" ] && ! command -v "$compiler" >/dev/null 2>&1; then
    echo "build: $compiler is missing for the $preset preset (tools/setup.sh)" >&2
    return 1
  fi
  (cd "$build_root" && cmake --preset "$preset" ${dir:+-B "$dir"} >/dev/null)
}

build_targets() {
  local dir=$1 jobs=()
  shift
  [ -z "${TARNWICK_JOBS:-}" ] || jobs=(-j "$TARNWICK_JOBS")
  if [ $# -gt 0 ]; then
    cmake --build "$dir" "${jobs[@]}" --target "$@"
  else
    cmake --build "$dir" "${jobs[@]}"
  fi
}

preset_build() {
  local preset=$1
  shift
  preset_configure "$preset"
  build_targets "$(preset_dir "$preset")" "$@"
}
