#!/bin/sh
# Runs the pen-message batch test (the views' only code that meets another thread) under
# ThreadSanitizer, built apart from the main build.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/build/tsan}
mkdir -p "$out"
g++ -std=c++20 -g -O1 -fsanitize=thread -I"$here/src" -I"$here/tests" \
    "$here/tests/views/base/pen_dispatch_test.cpp" "$here/src/views/base/pen_dispatch.cpp" \
    -lgmock -lgtest -lgtest_main -pthread -o "$out/pen_dispatch_tsan"
TSAN_OPTIONS=halt_on_error=1 "$out/pen_dispatch_tsan"
