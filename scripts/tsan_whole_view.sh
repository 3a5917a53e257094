#!/bin/sh
# Runs the whole-paper view's engine-event gate test (the view's only code that meets another
# thread) under ThreadSanitizer, built apart from the main build.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/build/tsan}
mkdir -p "$out"
g++ -std=c++20 -g -O1 -fPIC -fsanitize=thread -I"$here/src" -I"$here/tests" \
    "$here/tests/views/whole/audio_gate_test.cpp" "$here/src/views/whole/paper_audio.cpp" \
    $(pkg-config --cflags --libs Qt6Core) -lgtest -lgtest_main -pthread -o "$out/whole_audio_gate_tsan"
TSAN_OPTIONS=halt_on_error=1 "$out/whole_audio_gate_tsan"
