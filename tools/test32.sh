#!/usr/bin/env bash
# The release as 32-bit code: the i686 build run against real 32-bit processes, through the
# 32-bit runner of tools/wine32/ (qemu-i386 in binfmt_misc, Debian's 32-bit Wine, two preload
# shims; it needs root). In order:
#   core     the portable core's unit and data tests built as 32-bit Linux code
#            (cmake/linux-i686.cmake, build-linux32/), run through binfmt_misc
#   cli      tarnwick-cli.exe (i686) on the decoder data cases and a sweep of the Wine set:
#            output identical to the native build's
#   live     Wine's 32-bit notepad.exe and the tests' 32-bit helper, running: processes,
#            modules, list and peinfo through --pid; the live backend's test program
#   diff     the running notepad against its loaded-image target: every module at the same
#            base, every import slot bound alike (tests/wine/live_image_diff.cpp), and the
#            listings of notepad.exe and of one DLL identical apart from annotations of data
#            the program wrote while it ran
#   dump     minidumps written under Wine (tests/wine/dump_writer.c), read back by the native
#            tarnwick-cli: a crash's, by the program's own handler (the exception and its
#            thread), and the running helper's (its modules as --pid shows them)
#   later    the later commands on 32-bit processes: changes on a helper that hooks its own
#            code and an import slot (tests/wine/changes_live_test.cpp), and symbols, goto
#            and refs through --pid on notepad, each equal to its loaded-image answer
#   gui      the GUI tests on the i686 build
#   tools/test32.sh [--screenshots]   --screenshots also takes the README's pictures (into
#                                     the i686 build's screenshots/; docs/ holds copies)
#                                     from the i686 build on the running notepad
# Where the runner cannot be set up (not root, no binfmt_misc) it says so on one line and
# exits 0, unless TARNWICK_REQUIRE_32BIT=1 (CI), where that is a failure. The last line is a
# summary; with TARNWICK_SUMMARY=FILE it is also written to FILE. Every wait is bounded; the
# EXIT trap ends this prefix's wineserver (and with it every Wine process started here) and
# the Xvfb started here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
shots=0
for a in "$@"; do
  case "$a" in
    --screenshots) shots=1 ;;
    *) echo "usage: $0 [--screenshots]" >&2; exit 2 ;;
  esac
done

t0=$(date +%s)
summary() {  # the one-line result, printed last
  echo "$1"
  if [ -n "${TARNWICK_SUMMARY:-}" ]; then echo "$1" >"$TARNWICK_SUMMARY"; fi
}
skip() {
  if [ "${TARNWICK_REQUIRE_32BIT:-0}" = 1 ]; then
    summary "test32: FAILED, the 32-bit runner is required here but $1"
    exit 1
  fi
  summary "test32: skipped, $1"
  exit 0
}

# shellcheck source=tools/lib/build.sh
source "$root/tools/lib/build.sh"
build32=$(preset_dir windows-i686)
export W=$build32/wine32
mkdir -p "$W"
# shellcheck source=tools/wine32/session.sh
source "$root/tools/wine32/session.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-test32.XXXXXX")
cleanup() {
  w32_stop
  rm -rf "$work"
}
trap cleanup EXIT

command -v i686-w64-mingw32-g++ >/dev/null 2>&1 || skip "g++-mingw-w64-i686 is missing"
w32_setup "$W/setup.log" || skip "$w32_reason"

failed=()
step_start=0
step() {  # name: starts a step and prints the previous one's time
  step_start=$(date +%s)
  echo "== test32: $1"
}
step_end() { echo "   ($(($(date +%s) - step_start)) s)"; }
check() {  # description command...: runs a check, prints its result, records a failure
  local what=$1
  shift
  if "$@"; then
    echo "   ok   $what"
  else
    echo "   FAIL $what" >&2
    failed+=("$what")
  fi
}

step "build: the i686 release with its test programs, the 32-bit core tests, the native CLI"
built() {  # command...: runs a build quietly; a failure prints the end of its output and ends
  if ! "$@" >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log" >&2
    summary "test32: FAILED, the build step failed: $*"
    exit 1
  fi
}
# Each folder through its preset (tools/lib/build.sh); the native CLI is the native build's,
# configured only where there is none yet.
built ./tools/build-windows.sh --release-only
built preset_build windows-i686 "${win32_test_targets[@]}"
built preset_build linux-i686
[ -f build/build.ninja ] || built preset_configure native
built build_targets build tarnwick-cli
step_end
cli32=$build32/src/cli/tarnwick-cli.exe
cli=$root/build/src/cli/tarnwick-cli
t_suite=$(date +%s)

step "core: unit and data tests as 32-bit code"
core_tests() {
  local rc=0
  ctest --test-dir "$(preset_dir linux-i686)" -LE wine -j2 --output-on-failure --timeout 300 \
    >"$work/ctest.log" 2>&1 || rc=$?
  grep -E 'tests passed|tests failed' "$work/ctest.log" | sed 's/^/   /'
  [ "$rc" = 0 ] || grep -A30 -E '\*\*\*Failed|Exception' "$work/ctest.log" | head -n 60 >&2
  return "$rc"
}
check "32-bit core tests (build-linux32)" core_tests
step_end

step "starting 32-bit Wine (prefix in $W)"
w32_start "$W"
step_end

step "cli: tarnwick-cli.exe against the native build"
# Every case's bytes of the decoder data, in one buffer.
mapfile -t case_bytes < <(grep -hv '^[[:space:]]*#' tests/data/disasm/*.txt | grep '|' |
  sed 's/|.*//; s/@[0-9A-Fa-f]*//; s/[[:space:]]//g')
decode_same() {
  "$cli" decode --fields --base 401000 "${case_bytes[@]}" >"$work/decode.native"
  w32 120 "$cli32" decode --fields --base 401000 "${case_bytes[@]}" </dev/null >"$work/decode.i686"
  echo "   decode: $(wc -l <"$work/decode.native") lines from ${#case_bytes[@]} cases"
  cmp -s "$work/decode.native" "$work/decode.i686"
}
check "decode of the decoder data cases" decode_same
# The sweep of every .exe and .dll of testdata/wine-i386 (named from that folder) runs in the
# background beside the live checks, which leave one of the two cores free; its result is
# checked after them.
sweep_files=$(cd testdata/wine-i386 && echo ./*.exe ./*.dll)
# shellcheck disable=SC2086 # the names have no spaces
# Both builds must print the same lines, say the same about files without code, and end with
# the same exit status (1 when some file has no code sections).
(
  cd testdata/wine-i386
  rc=0
  w32 900 "$cli32" sweep $sweep_files </dev/null >"$work/sweep.i686" 2>"$work/sweep.i686.err" ||
    rc=$?
  echo "$rc" >"$work/sweep.i686.rc"
) &
sweep_job=$!
sweep_same() {
  local rc=0
  # shellcheck disable=SC2086
  (cd testdata/wine-i386 && "$cli" sweep $sweep_files >"$work/sweep.native" \
    2>"$work/sweep.native.err") || rc=$?
  wait "$sweep_job" || true
  echo "   sweep of $(wc -w <<<"$sweep_files") files: $(wc -l <"$work/sweep.native") lines," \
    "sha256 $(sha256sum <"$work/sweep.native" | cut -c1-16)..., exit status $rc;" \
    "$(wc -l <"$work/sweep.native.err") files without code sections"
  cmp -s "$work/sweep.native" "$work/sweep.i686" &&
    cmp -s "$work/sweep.native.err" <(tr -d '\r' <"$work/sweep.i686.err") &&
    [ "$rc" = "$(cat "$work/sweep.i686.rc")" ]
}
step_end

step "live: Wine's notepad.exe and the tests' helper, running as 32-bit processes"
w32_bg notepad.exe
check "notepad's window is up" w32_window "Untitled - Notepad" 120
w32_bg "$build32/tests/wine/tarnwick_wine_helper.exe"
pid_of() {  # NAME: its process id from the process list
  local line
  line=$(grep -P "\t$1\$" "$work/processes" | head -n 1)
  [ -n "$line" ] && echo $((10#${line%%$'\t'*}))
}
notepad=0 helper=0
for _ in $(seq 10); do
  w32 60 "$cli32" processes </dev/null >"$work/processes" || true
  notepad=$(pid_of NOTEPAD.EXE || echo 0)
  helper=$(pid_of TARNWICK_WINE_HELPER.EXE || echo 0)
  [ "$notepad" != 0 ] && [ "$helper" != 0 ] && break
  sleep 1
done
check "processes lists NOTEPAD.EXE ($notepad) and TARNWICK_WINE_HELPER.EXE ($helper)" \
  test "$notepad" != 0 -a "$helper" != 0
if [ "$notepad" = 0 ] || [ "$helper" = 0 ]; then
  summary "test32: FAILED, the live processes were not found"
  exit 1
fi

wine_dlls=/usr/lib/i386-linux-gnu/wine/i386-windows
notepad_image=(--image testdata/wine-i386/notepad.exe --search "$wine_dlls")
w32 60 "$cli32" modules --pid "$notepad" </dev/null >"$work/modules.live"
"$cli" modules "${notepad_image[@]}" >"$work/modules.image"
check "modules --pid: NOTEPAD.EXE first, at 400000" \
  grep -qP '\\NOTEPAD\.EXE\t400000\t63000\t401000\t7000$' <(head -n 1 "$work/modules.live")
w32 60 "$cli32" modules --pid "$helper" </dev/null >"$work/helper.modules"
check "modules --pid: the helper at 400000" \
  grep -qP '\\TARNWICK_WINE_HELPER\.EXE\t400000\t' <(head -n 1 "$work/helper.modules")
w32 60 "$cli32" peinfo --pid "$helper" --module tarnwick_wine_helper.exe </dev/null \
  >"$work/helper.peinfo"
check "peinfo --pid: the helper is a 32-bit image (Machine 14C) at ImageBase 400000" \
  grep -qzP 'ImageBase\t00400000\n(.*\n)*Machine\t0000014C\n' "$work/helper.peinfo"
peinfo_same() {  # everything but the title line, which names the file where it lies
  w32 60 "$cli32" peinfo --pid "$notepad" --module notepad.exe </dev/null >"$work/peinfo.live"
  "$cli" peinfo "${notepad_image[@]}" --module notepad.exe >"$work/peinfo.image"
  cmp -s <(tail -n +2 "$work/peinfo.live") <(tail -n +2 "$work/peinfo.image")
}
check "peinfo --pid of notepad.exe equals peinfo --image (headers, bound imports, exports)" \
  peinfo_same
check "the live backend's test program, 32-bit" \
  w32 300 "$build32/tests/wine/tarnwick_wine_live_test.exe" </dev/null
step_end

step "diff: the running notepad against its loaded image"
modules_same() {  # every module of the image, at the same base with the same header values
  awk -F'\t' '
    function tail(path) { n = split(path, part, "\\\\"); return toupper(part[n]) }
    NR == FNR { live[tail($1)] = $2 " " $3 " " $4 " " $5; next }
    { row = $2 " " $3 " " $4 " " $5
      if (live[tail($1)] != row) { print "   " tail($1) ": image " row ", process " live[tail($1)]; bad = 1 } }
    END { exit bad }' "$work/modules.live" "$work/modules.image" >&2
}
check "modules: $(wc -l <"$work/modules.image") of the image's, each at the same base in the process" \
  modules_same
check "import slots: every slot of every module bound alike" \
  w32 120 "$build32/tests/wine/tarnwick_live_image_diff.exe" "$notepad" \
  testdata/wine-i386/notepad.exe "$wine_dlls" </dev/null
# The listings of the image and of the process may differ only where the program wrote data
# while it ran: the string annotations of buffers and variables it filled in, and what its
# function pointers lead to (a delay-load slot, once bound, is a "Reference To" the function
# where the image has a cross reference into the module's own delay-load thunk). Every
# instruction line must be the same.
listing_same() {  # module
  local m=$1 d=$work/list.$1
  w32 300 "$cli32" list --pid "$notepad" --module "$m" </dev/null >"$d.live"
  "$cli" list "${notepad_image[@]}" --module "$m" >"$d.image"
  diff "$d.image" "$d.live" | grep '^[<>]' >"$d.diff" || true
  count() { grep -cP "$1" "$d.diff" || true; }
  local other
  other=$(grep -vcP '^[<>] ?$|^[<>] \* Possible StringData Ref from Code Obj ->|^[<>] \* Reference To: (?!ExportFunction)|^[<>] \[[0-9A-F]+\] (Jumps|Calls) From:' \
    "$d.diff" || true)
  echo "   $m: $(wc -l <"$d.image") lines of the image, $(wc -l <"$d.live") of the process;" \
    "only in the process / only in the image: string annotations" \
    "$(count '^> \* Possible') / $(count '^< \* Possible')," \
    "import references $(count '^> \* Reference') / $(count '^< \* Reference')," \
    "cross-reference lines $(count '^> \[') / $(count '^< \[');" \
    "other lines $other"
  [ "$other" = 0 ] || {
    grep -vP '^[<>] ?$|^[<>] \* |^[<>] \[[0-9A-F]+\] (Jumps|Calls) From:' "$d.diff" | head -n 5 >&2
    return 1
  }
}
check "listing of notepad.exe" listing_same notepad.exe
check "listing of imm32.dll" listing_same imm32.dll
step_end

step "dump: minidumps written under 32-bit Wine, read back by the native tarnwick-cli"
dumps=$work/dumps
mkdir -p "$dumps"
cp "$build32/tests/wine/tarnwick_dump_writer.exe" "$dumps/"  # the crashing program beside its dump
dump_writer=("$dumps/tarnwick_dump_writer.exe")
crashed() {  # a program's own dump of its crash: the exception and its thread
  local rc=0
  w32 120 "${dump_writer[@]}" crash "Z:${dumps//\//\\}\\crash.dmp" </dev/null || rc=$?
  [ "$rc" = 3 ] || return 1
  "$cli" exception --dump "$dumps/crash.dmp" --search "$wine_dlls" >"$work/exception.txt"
  "$cli" threads --dump "$dumps/crash.dmp" --search "$wine_dlls" >"$work/threads.txt"
  sed 's/^/   /' "$work/exception.txt" "$work/threads.txt"
  grep -qx 'Exception: C0000005 EXCEPTION_ACCESS_VIOLATION' "$work/exception.txt" &&
    grep -qx 'Access: write to 00000010' "$work/exception.txt" &&
    grep -qP '^Address: [0-9A-F]{8} tarnwick_dump_writer\.exe!_?CrashHere' "$work/exception.txt" &&
    grep -qP '\ttarnwick_dump_writer\.exe!_?CrashHere\S*\texception$' "$work/threads.txt"
}
check "exception and threads --dump of a crash written by the program's own handler" crashed
helper_dumped() {  # the running helper's dump: each module at its base in the process
  w32 120 "${dump_writer[@]}" pid "$helper" "Z:${dumps//\//\\}\\helper.dmp" </dev/null &&
    "$cli" modules --dump "$dumps/helper.dmp" --search "$build32/tests/wine" \
      --search "$wine_dlls" >"$work/helper.modules.dump" &&
    awk -F'\t' '
      function tail(path) { n = split(path, part, "\\\\"); return toupper(part[n]) }
      NR == FNR { live[tail($1)] = $2 " " $3 " " $4 " " $5; next }
      { rows++; if (live[tail($1)] != $2 " " $3 " " $4 " " $5) { print "   " tail($1); bad = 1 } }
      END { exit bad || rows == 0 }' "$work/helper.modules" "$work/helper.modules.dump" >&2
}
check "modules --dump of the running helper, dumped by another process: as modules --pid" \
  helper_dumped
step_end

step "later: what changed since load, symbols, goto and refs on 32-bit processes"
check "changes --pid on a process that hooked its own code and an import slot" \
  w32 300 "$build32/tests/wine/tarnwick_wine_changes_test.exe" </dev/null
same_as_image() {  # command arguments...: its output through --pid equals that through --image
  w32 120 "$cli32" "$1" --pid "$notepad" "${@:2}" </dev/null >"$work/$1.live"
  "$cli" "$1" "${notepad_image[@]}" "${@:2}" >"$work/$1.image"
  echo "   $1 ${*:2}: $(wc -l <"$work/$1.live") lines"
  [ -s "$work/$1.image" ] && cmp -s "$work/$1.live" "$work/$1.image"
}
check "symbols --pid of notepad.exe equals symbols --image" \
  same_as_image symbols --module notepad.exe
goto_same() {  # an export, an ordinal, a module offset and an import slot's content
  local e
  for e in 'kernel32!CreateFileW' 'user32!#2' 'notepad.exe+7020' '[notepad.exe+D4CC]'; do
    same_as_image goto "$e" || return 1
  done
}
check "goto --pid resolves exports, module offsets and slots as --image does" goto_same
check "refs --pid: the calls of user32!SetDlgItemTextW in notepad.exe, as --image finds them" \
  same_as_image refs --module notepad.exe --to 'user32!SetDlgItemTextW'
step_end

step "cli: the sweep of the Wine set, against the native build's"
check "sweep of the Wine set" sweep_same
step_end

step "gui: the GUI tests on the i686 build"
check "GUI tests (i686)" w32 600 "$build32/tests/gui/tarnwick_gui_tests.exe" </dev/null
step_end

if [ "$shots" = 1 ]; then
  step "screenshots: the i686 build on the running notepad ($notepad)"
  mkdir -p "$build32/screenshots"
  for scene in main dasm peinfo peinfo-imports; do
    rm -f "$work/ready" "$work/done"
    w32 300 "$build32/tests/gui/tarnwick_gui_tests.exe" --scene "$scene" --pid "$notepad" \
      --ready "$work/ready" --done "$work/done" </dev/null &
    scene_pid=$!
    for _ in $(seq 1200); do [ -s "$work/ready" ] && break; sleep 0.1; done
    if [ -s "$work/ready" ]; then
      read -r x y w h <"$work/ready"
      import -window root -crop "${w}x${h}+${x}+${y}" +repage "$build32/screenshots/$scene.png"
      echo "   $build32/screenshots/$scene.png"
    else
      failed+=("screenshot $scene")
    fi
    touch "$work/done"
    wait "$scene_pid" || failed+=("screenshot $scene")
  done
  step_end
fi

took="$(($(date +%s) - t_suite)) s, with the builds $(($(date +%s) - t0)) s"
if [ ${#failed[@]} -gt 0 ]; then
  summary "test32: FAILED ${#failed[@]}: ${failed[*]} ($took)"
  exit 1
fi
summary "test32: passed, the i686 build against 32-bit processes ($took)"
