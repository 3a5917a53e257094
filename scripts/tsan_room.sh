#!/usr/bin/env bash
# Runs the exam-room end-to-end and crash tests with the client (qx_room_examinee) built under
# ThreadSanitizer in build-tsan: the UDP link, the unpacking and paper workers, the hand-in
# thread and the file transfers of a real exam-room run. The test program and the room server
# come from build/. Qt (with GLib and the proxy library beneath it) is not instrumented: reports whose
# both sides lie inside those libraries are suppressed; anything that reaches our code fails the run (the examinee exits with 66).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$here/build-tsan
cmake -S "$here" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g -fsanitize=thread" -DCMAKE_C_FLAGS_RELEASE="-O1 -g -fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$out" --target qx_room_examinee
cmake --build "$here/build" --target test_startup_room_room_e2e_test
supp=$out/qt.supp
printf 'called_from_lib:libQt6Core.so.6\ncalled_from_lib:libQt6Gui.so.6\ncalled_from_lib:libQt6Widgets.so.6\ncalled_from_lib:libQt6Network.so.6\ncalled_from_lib:libproxy.so.1\ncalled_from_lib:libglib-2.0.so.0\n' >"$supp"
cd "$here/build"
QT_QPA_PLATFORM=offscreen QX_ROOM_EXAMINEE=$out/bin/qx_room_examinee \
  TSAN_OPTIONS="suppressions=$supp halt_on_error=1 exitcode=66" \
  ./bin/test_startup_room_room_e2e_test "$@"
