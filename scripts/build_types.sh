#!/usr/bin/env bash
# Builds the client with each of CMake's build types in a tree of its own (build-types/<Type>,
# CMake's own flags for the type) and starts it: the practice walk from outside runs the real
# QVTMPractice on a virtual screen from the seat screen, past its first protocol messages, to the
# hand-in view. The arguments are build types; without any, the three that ./test.sh does not
# build (it builds Release). QX_TYPES_JOBS sets the parallelism (default: the number of cores).
#
#   scripts/build_types.sh [Debug|Release|RelWithDebInfo|MinSizeRel ...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
types=("$@")
[[ ${#types[@]} -gt 0 ]] || types=(Debug RelWithDebInfo MinSizeRel)
jobs=${QX_TYPES_JOBS:-$(nproc 2>/dev/null || echo 2)}
failed=()
for type in "${types[@]}"; do
  out=$here/build-types/$type
  echo "== $type"
  cmake -S "$here" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DQX_BUILD_BENCH=OFF >/dev/null
  cmake --build "$out" -j "$jobs" --target QVTMPractice sample_packages test_outside
  log=$out/walk.log
  if ! "$out/bin/test_outside" --gtest_filter='Screens/PracticeWalkOutside.*kiosk_1366x768:Screens/PracticeKeysOutside.*kiosk_1366x768' >"$log" 2>&1; then
    failed+=("$type")
  fi
  grep -E '^\[ *(OK|FAILED|PASSED|SKIPPED) *\]|Failure' "$log" || true
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "the client did not get through the walk: ${failed[*]}" >&2
  exit 1
fi
echo "the client got through the walk in: ${types[*]}"
