#!/usr/bin/env bash
# Runs tests under ThreadSanitizer in one tree of its own (build-tsan, every library and program
# instrumented). The arguments are test suite names (the part before the dot of a CTest name);
# without any, the suites of the code that starts threads or hands work between them: the
# main-thread queue and the background worker, the link's UDP transport and FTP client, the log
# service, the hand-in worker, the splash and paper workers, the interpretation step thread and
# recording auto-save, the whole-paper view's audio gate, the pen messages, the start-up's rules
# pages read ahead, the crash-and-resume test, the practice walk and the exam-room runs.
#
# Every report fails: an instrumented program stops at its first one with exit code 66. The
# programs a test starts (the client, the room server, the robot examinee) often write to a
# temporary folder that the test removes, so every report goes to a file of its own in
# build-tsan/sanitizer-reports instead, and the script fails when any is there after the run (it
# prints them), as it does when a report reached the tests' log. A test whose child ends with exit
# code 66 fails too, with the child's report file in its output (tests/common/child_sanitizer.h).
#
# QX_TSAN_JOBS sets the build's and the run's parallelism (default 4).
#
#   scripts/tsan.sh [SUITE...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$here/build-tsan
jobs=${QX_TSAN_JOBS:-4}
suites=("$@")
if [[ ${#suites[@]} -eq 0 ]]; then
  suites=(MainQueue BackgroundWork UdpLink UdpFlood FtpClient LogServiceTest HandInService PenMessages
          WholeAudioGate CrashAndResume Splash SplashRoom PaperWorker KYStepThread AutoSave PracticeWalk
          RoomClient RoomHandIn)
fi
cmake -S "$here" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1" \
  -DCMAKE_C_FLAGS_RELEASE="-O1" -DQX_BUILD_BENCH=OFF -DQX_SANITIZE_THREAD=ON >/dev/null
# A suite's program is its test folder's: the one test_*.dir target beside the folder's build
# files that the tree still defines (a tree configured before may hold old ones).
programs=$(ninja -C "$out" -t targets all | sed -n 's/^\(test_[a-z_]*\): phony$/\1/p')
targets=()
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
      if grep -qx "$name" <<<"$programs"; then targets+=("$name"); fi
    done
  done
done
mapfile -t targets < <(printf '%s\n' "${targets[@]}" | sort -u)
# Several of these tests read the sample papers the build makes.
build_args=(--target sample_packages)
for t in "${targets[@]}"; do build_args+=(--target "$t"); done
nice -n 10 cmake --build "$out" -j "$jobs" "${build_args[@]}"
regex="(^|/)($(IFS='|'; echo "${suites[*]}"))\\."
reports=$out/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
# log_exe_name puts the program's name in each report file's name (report.<program>.<pid>).
status=0
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  TSAN_OPTIONS="suppressions=$here/scripts/tsan.supp halt_on_error=1 exitcode=66 second_deadlock_stack=1 history_size=7 log_path=$reports/report log_exe_name=1" \
  ctest --test-dir "$out" --output-on-failure -j "$jobs" -R "$regex" --timeout 1200 || status=$?

# A test that passed while a program it started printed a report is a miss: look for both.
found=0
for f in "$reports"/*; do
  [[ -e $f ]] || continue
  found=1
  echo "==== $f"
  cat "$f"
done
if grep -nE "WARNING: ThreadSanitizer|ERROR: ThreadSanitizer" "$out/Testing/Temporary/LastTest.log"; then
  found=1
fi
if [[ $found -ne 0 ]]; then
  echo "tsan.sh: sanitizer reports (above)" >&2
  exit 1
fi
exit "$status"
