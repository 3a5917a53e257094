#!/usr/bin/env bash
# Runs tests under AddressSanitizer and UndefinedBehaviorSanitizer in one tree of its own
# (build-asan, every library and program instrumented, -O1). The arguments are test suite names
# (the part before the dot of a CTest name); without any, every test program, the walks from
# outside and the exam-room runs included. Any report stops the program with exit code 66, so it
# fails its test. QX_ASAN_JOBS sets the build's and the run's parallelism (default 3).
#
#   scripts/asan.sh [SUITE...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$here/build-asan
jobs=${QX_ASAN_JOBS:-3}
suites=("$@")
cmake -S "$here" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1" \
  -DCMAKE_C_FLAGS_RELEASE="-O1" -DQX_BUILD_BENCH=OFF -DQX_SANITIZE_ADDRESS=ON >/dev/null
build_args=()
regex=.
if [[ ${#suites[@]} -gt 0 ]]; then
  # A suite's program is named after its file: tests/a/b/c_test.cpp builds test_a_b_c_test.
  # Several tests read the sample papers and the sample exam room the build makes.
  build_args=(--target sample_packages --target room_sample --target qxtool)
  for s in "${suites[@]}"; do
    mapfile -t files < <(grep -rlE "^TEST(_F|_P)?\(${s}," "$here/tests" || true)
    if [[ ${#files[@]} -eq 0 ]]; then
      echo "no test suite named $s" >&2
      exit 2
    fi
    for f in "${files[@]}"; do
      rel=${f#"$here/tests/"}
      build_args+=(--target "test_$(echo "${rel%.cpp}" | tr '/' '_')")
    done
  done
  regex="(^|/)($(IFS='|'; echo "${suites[*]}"))\\."
fi
cmake --build "$out" -j "$jobs" "${build_args[@]}"
# Leaks are not checked: Qt, fontconfig and GLib keep caches alive until exit by design, and the
# programs that run under another program's control (the client, the helpers) end by signal.
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  ASAN_OPTIONS="detect_leaks=0 halt_on_error=1 exitcode=66 abort_on_error=0 strict_string_checks=1" \
  UBSAN_OPTIONS="halt_on_error=1 exitcode=66 print_stacktrace=1" \
  ctest --test-dir "$out" --output-on-failure -j "$jobs" -R "$regex" --timeout 1200
