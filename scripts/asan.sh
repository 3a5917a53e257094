#!/usr/bin/env bash
# Runs the tests under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer in one tree of
# its own (build-asan, every library and program instrumented, -O1). Without arguments it runs every
# test program: the whole CTest set, the walks from outside, the sample walks and the exam-room runs
# included. Arguments are test suite names (the part before the dot of a CTest name).
#
# Time: the run of all 2,026 tests took about 10 minutes at 4 at once with fast unwinding, more
# with the full unwinding below (the walks from outside and the exam-room runs are most of it); the
# build from an empty ccache took 75 minutes on 4 cores of a busy 8-core machine, a rebuild after a
# change in one library a minute or two. Needs the packages of scripts/deps.sh (Xvfb, openbox,
# dbus, AT-SPI, ibus, fcitx5, pyftpdlib: as ./test.sh does) and about 11 GB of disk for
# build-asan. QX_ASAN_JOBS sets the build's and the run's parallelism (default 4);
# QX_ASAN_BUILD_JOBS and QX_ASAN_TEST_JOBS set each on its own; QX_ASAN_OPTIONS adds sanitizer
# options. Allocations are unwound in full (fast_unwind_on_malloc=0): the system
# libraries are built without frame pointers, and only whole stacks reach the callers that
# scripts/lsan.supp names; it doubles the time of a short walk (CommandSocketOutside: 5.9 s
# instead of 3.0 s).
#
# Every report fails: each instrumented program stops at its first report with exit code 66, which
# fails a test program at once. The programs a test starts (the client, the room server, the
# helpers) often write to a temporary file that the test removes, so ASan's and LeakSanitizer's
# reports go to a file of its own in build-asan/sanitizer-reports instead, and the script fails
# when any is there after the run (it prints them), as it does when a report still reached the
# tests' log. GCC's UBSan runtime, linked beside ASan's, ignores log_path and writes to the
# program's stderr: the helpers that start children (tests/common/child_sanitizer.h) fail the test
# when a child ends with exit code 66 or wrote "runtime error:", with the report in the test's
# output. The tree also checks float-to-integer casts (float-cast-overflow), which GCC leaves out
# of -fsanitize=undefined. The client ends
# itself without the exit's own leak check (its quit sequence ends with _exit): in this tree it runs
# LeakSanitizer's check just before, so a leak ends it with exit code 66 as at a normal exit, and
# fails the test that ran it.
#
#   scripts/asan.sh [SUITE...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$here/build-asan
jobs=${QX_ASAN_JOBS:-4}
build_jobs=${QX_ASAN_BUILD_JOBS:-$jobs}
test_jobs=${QX_ASAN_TEST_JOBS:-$jobs}
suites=("$@")
cmake -S "$here" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1" \
  -DCMAKE_C_FLAGS_RELEASE="-O1" -DQX_BUILD_BENCH=OFF -DQX_SANITIZE_ADDRESS=ON >/dev/null
build_args=()
regex=.
if [[ ${#suites[@]} -gt 0 ]]; then
  # A suite's program is its test folder's: the one test_*.dir target beside the folder's build
  # files that the tree still defines (a tree configured before may hold old ones).
  programs=$(ninja -C "$out" -t targets all | sed -n 's/^\(test_[a-z_]*\): phony$/\1/p')
  # Several tests read the sample papers and the sample exam room the build makes.
  build_args=(--target sample_packages --target room_sample --target qxtool)
  for s in "${suites[@]}"; do
    mapfile -t files < <(grep -rlE "^TEST(_F|_P)?\(${s}," "$here/tests" || true)
    if [[ ${#files[@]} -eq 0 ]]; then
      echo "no test suite named $s" >&2
      exit 2
    fi
    for f in "${files[@]}"; do
      rel=$(dirname "${f#"$here/tests/"}")
      for d in "$out/tests/$rel"/CMakeFiles/test_*.dir; do
        name=$(basename "$d" .dir)
        if grep -qx "$name" <<<"$programs"; then build_args+=(--target "$name"); fi
      done
    done
  done
  regex="(^|/)($(IFS='|'; echo "${suites[*]}"))\\."
fi
start=$SECONDS
nice -n 10 cmake --build "$out" -j "$build_jobs" "${build_args[@]}"
echo "asan.sh: built in $(((SECONDS - start) / 60)) min"

reports=$out/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
# log_exe_name puts the program's name in each report file's name (report.<program>.<pid>).
common="halt_on_error=1 exitcode=66 abort_on_error=0 log_path=$reports/report log_exe_name=1"
start=$SECONDS
status=0
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  ASAN_OPTIONS="$common suppressions=$here/scripts/asan.supp detect_leaks=1 strict_string_checks=1 check_initialization_order=1 fast_unwind_on_malloc=0 malloc_context_size=30 ${QX_ASAN_OPTIONS:-}" \
  LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp print_suppressions=0" \
  UBSAN_OPTIONS="$common print_stacktrace=1" \
  ctest --test-dir "$out" --output-on-failure -j "$test_jobs" -R "$regex" --timeout 1200 || status=$?
echo "asan.sh: ran in $(((SECONDS - start) / 60)) min"

# A test that passed while a program it started printed a report is a miss: look for both.
found=0
for f in "$reports"/*; do
  [[ -e $f ]] || continue
  found=1
  echo "==== $f"
  cat "$f"
done
if grep -nE "runtime error:|ERROR: (AddressSanitizer|LeakSanitizer)|SUMMARY: UndefinedBehaviorSanitizer" \
  "$out/Testing/Temporary/LastTest.log"; then
  found=1
fi
if [[ $found -ne 0 ]]; then
  echo "asan.sh: sanitizer reports (above)" >&2
  exit 1
fi
exit "$status"
