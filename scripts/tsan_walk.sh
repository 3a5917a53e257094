#!/usr/bin/env bash
# Runs the end-to-end walk under ThreadSanitizer (the splash's unpacking worker and every other
# thread the practice run starts), built apart in build-tsan. Qt itself is not instrumented: races
# whose both sides lie inside Qt's own thread pool and painting are false reports and suppressed;
# anything that reaches our code is reported and fails the run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$here/build-tsan
cmake -S "$here" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g -fsanitize=thread" -DCMAKE_C_FLAGS_RELEASE="-O1 -g -fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$out" --target test_startup_examwin_walk_test sample_packages qx_startup_files
supp=$out/qt.supp
printf 'called_from_lib:libQt6Core.so.6\ncalled_from_lib:libQt6Gui.so.6\ncalled_from_lib:libQt6Widgets.so.6\n' >"$supp"
cd "$out"
QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="suppressions=$supp halt_on_error=1 exitcode=66" \
  ./bin/test_startup_examwin_walk_test
