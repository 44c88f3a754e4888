#!/usr/bin/env bash
# Installs what is missing, then builds and tests Quarnel in every
# configuration CI checks, one stage after another, and prints each stage's
# time. This is the README's test command and what .ci/run calls.
#
#   scripts/test.sh                     every stage
#   scripts/test.sh --stage asan ...    only the stages named (repeatable)
#   scripts/test.sh --list              the stages and what each does
#
# QUARNEL_JOBS sets how many compilers and tests run at once (default: the
# number of processors; the Windows stage takes at most 6). Each stage has
# its own build folder, so a stage run alone reuses what an earlier run
# built. Each stage's closing line says how long it took, how much processor
# time it used (which a loaded machine does not inflate), and how many jobs
# it ran.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${QUARNEL_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Tests run as many at once as compilers do; QUARNEL_TEST_JOBS changes that.
test_jobs=${QUARNEL_TEST_JOBS:-$jobs}

# name|build folder|what it does
stages=(
  "default|build|the normal build (RelWithDebInfo, GCC) and every test"
  "release-gcc|build-release-gcc|Release build with GCC and every test (the benchmarks and packages are the default stage's)"
  "clang|build-clang|Release build with clang and every test (the benchmarks and packages are the default stage's)"
  "asan|build-asan|every test under AddressSanitizer and UndefinedBehaviorSanitizer"
  "tsan|build-tsan|the core and command-line tests under ThreadSanitizer (no window: Qt is not instrumented)"
  "windows|build-win|the core and quarnel-cli built with mingw-w64, every test program under wine"
)

usage() {
  echo "usage: scripts/test.sh [--stage NAME]... [--list]" >&2
  exit 2
}

list() {
  local s
  for s in "${stages[@]}"; do
    IFS='|' read -r name dir what <<<"$s"
    printf '  %-12s %-20s %s\n' "$name" "$dir/" "$what"
  done
}

chosen=()
while [ $# -gt 0 ]; do
  case $1 in
    --stage) [ $# -ge 2 ] || usage; chosen+=("$2"); shift 2 ;;
    --stage=*) chosen+=("${1#--stage=}"); shift ;;
    --list) list; exit 0 ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; echo; list; exit 0 ;;
    *) usage ;;
  esac
done
if [ ${#chosen[@]} -eq 0 ]; then
  for s in "${stages[@]}"; do chosen+=("${s%%|*}"); done
fi
for c in "${chosen[@]}"; do
  known=no
  for s in "${stages[@]}"; do [ "${s%%|*}" = "$c" ] && known=yes; done
  if [ $known = no ]; then
    echo "scripts/test.sh: no stage \"$c\"; the stages are:" >&2
    list >&2
    exit 2
  fi
done

"$root/scripts/install-deps.sh" || exit 1

# Runs a command that ends with ctest's closing lines, showing its output, and
# adds what it counted to the totals; `counts` says "N passed, N failed".
counts=""
counted() {
  local log status total failed passed
  log=$(mktemp)
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  # ctest's "100% tests passed, 0 tests failed out of 205", or a plain
  # "word: 5 passed, 0 failed" closing line.
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
  failed=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -1)
  if [ -z "$total" ]; then
    read -r passed failed < <(sed -n 's/^[A-Za-z-]*: *\([0-9]*\) passed, \([0-9]*\) failed.*/\1 \2/p' "$log" | tail -1)
    [ -n "${passed:-}" ] && total=$((passed + failed))
  fi
  rm -f "$log"
  if [ -z "$total" ] || [ "$total" -eq 0 ]; then
    echo "this stage ran no test" >&2
    return 1
  fi
  counts="$((total - failed)) passed, $failed failed"
  passed_all=$((passed_all + total - failed))
  failed_all=$((failed_all + failed))
  return "$status"
}

# Configures and builds one folder with a compiler (gcc, clang, or "system"
# for CMake's own choice, as scripts/run.sh builds; cmake options after it),
# then runs all its tests.
build_and_test() {
  local dir=$root/$1 cc="" cxx="" compilers=()
  case $2 in
    gcc) cc=$(command -v gcc) cxx=$(command -v g++) ;;
    clang) cc=$(command -v clang) cxx=$(command -v clang++) ;;
  esac
  if [ "$2" != system ]; then
    if [ -z "$cc" ] || [ -z "$cxx" ]; then
      echo "no $2 compiler found" >&2
      return 1
    fi
    compilers=(-DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx")
    # CMake drops every other option when the cached compiler changes: start
    # such a folder afresh instead.
    if [ -f "$dir/CMakeCache.txt" ] &&
       ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$cxx" "$dir/CMakeCache.txt"; then
      rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    fi
  fi
  shift 2
  local built tested
  stage_jobs="$jobs to build, $test_jobs tests at once"
  built=$(now)
  QUARNEL_BUILD_DIR=$dir QUARNEL_JOBS=$jobs "$root/scripts/build.sh" "${compilers[@]}" "$@" || return 1
  tested=$(now)
  local status=0
  counted ctest --test-dir "$dir" --output-on-failure -j "$test_jobs" --timeout 600 || status=$?
  stage_detail="build $(seconds "$built" "$tested") s, tests $(seconds "$tested" "$(now)") s"
  return "$status"
}

stage_default() {
  build_and_test build system
}

# The benchmarks (nothing runs them in a test) and the package tests need
# building and running once, in the default stage.
stage_release-gcc() {
  build_and_test build-release-gcc gcc -DCMAKE_BUILD_TYPE=Release -DQUARNEL_BUILD_BENCH=OFF \
    -DQUARNEL_PACKAGE_TESTS=OFF
}

stage_clang() {
  build_and_test build-clang clang -DCMAKE_BUILD_TYPE=Release -DQUARNEL_BUILD_BENCH=OFF \
    -DQUARNEL_PACKAGE_TESTS=OFF
}

# The sanitizer builds leave the benchmarks out: nothing runs them there.
# Their run-time options (and the 7-Zip library's vptr suppressions) come
# from cmake/sanitizers.cmake, through ctest. Line tables (-g1) are all a
# finding's stack needs, and compile a fifth faster than full -g.
sanitizer_flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
                 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
stage_asan() {
  build_and_test build-asan gcc -DQUARNEL_SANITIZE=address,undefined -DQUARNEL_BUILD_BENCH=OFF \
    "${sanitizer_flags[@]}"
}

stage_tsan() {
  build_and_test build-tsan gcc -DQUARNEL_SANITIZE=thread -DQUARNEL_BUILD_GUI=OFF \
    -DQUARNEL_BUILD_BENCH=OFF "${sanitizer_flags[@]}"
}

# The Windows stage is scripts/windows/test-windows.sh's: it builds into
# build-win/, runs the tests under wine, ends non-zero on a failure, and its
# last line counts them ("wine: N passed, N failed").
stage_windows() {
  stage_jobs="$((jobs < 6 ? jobs : 6)) to build, 1 test at once"
  QUARNEL_JOBS=$jobs counted "$root/scripts/windows/test-windows.sh"
}

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", b - a }'; }
# Sets cpu_seconds: processor time (user and system) of every finished child
# so far. `times` must run in this shell itself: a subshell counts anew.
cpu_file=$(mktemp)
trap 'rm -f "$cpu_file"' EXIT
read_cpu() {
  times >"$cpu_file"
  cpu_seconds=$(awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } print s }' "$cpu_file")
}

passed_all=0
failed_all=0
summary=()
bad=()
start_all=$(now)
export QT_QPA_PLATFORM=offscreen
# The programs follow the user's language (LC_ALL, LC_MESSAGES, LANG,
# LANGUAGE), and the tests expect the default, Chinese, unless they set a
# language themselves: a machine set to English must not turn them red.
export LC_ALL=C.UTF-8
unset LC_MESSAGES LANG LANGUAGE

# The C++ format check comes first: it takes seconds, and a file that is not
# as .clang-format lays it out fails the run (scripts/check-format.sh --apply
# formats the tree). QUARNEL_CHECK_FORMAT=0 leaves it out.
if [ "${QUARNEL_CHECK_FORMAT:-1}" = 1 ]; then
  echo
  echo "==> format"
  started=$(now)
  if "$root/scripts/check-format.sh"; then result=ok; else result=FAILED; bad+=(format); fi
  took=$(seconds "$started" "$(now)")
  echo "<== format: $result in ${took} s"
  summary+=("$(printf '%-12s %-8s %6s s' format "$result" "$took")")
fi
for name in "${chosen[@]}"; do
  echo
  echo "==> stage $name"
  started=$(now)
  read_cpu
  cpu_before=$cpu_seconds
  counts="" stage_jobs="" stage_detail=""
  if "stage_$name"; then result=ok; else result=FAILED; bad+=("$name"); fi
  took=$(seconds "$started" "$(now)")
  read_cpu
  used=$(seconds "$cpu_before" "$cpu_seconds")
  echo "<== stage $name: $result in ${took} s (${stage_detail:+$stage_detail; }processor $used s; $stage_jobs)${counts:+: $counts}"
  summary+=("$(printf '%-12s %-8s %6s s %7s s   %-32s %s' "$name" "$result" "$took" "$used" "$stage_jobs" "$counts")")
done

echo
echo "Stages (time, processor time, jobs, tests; $(nproc 2>/dev/null || echo ?) processors, load $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null)):"
for line in "${summary[@]}"; do echo "  $line"; done
read_cpu
echo "  all          $(seconds "$start_all" "$(now)") s $(printf '%7s' "$(seconds 0 "$cpu_seconds")") s"
echo "tests: $passed_all passed, $failed_all failed"
if [ ${#bad[@]} -gt 0 ]; then
  echo "Failed stages: ${bad[*]}"
  exit 1
fi
