#!/usr/bin/env bash
# Runs the main-thread queue and the workers that use it under ThreadSanitizer: each test below,
# the queue and the worker code it drives are compiled with the sanitizer (in BUILD/tsan-queue)
# and linked against the libraries of an existing build (default: build/, which must have built
# the tests). Qt, GLib and the proxy library are not instrumented: reports inside them are
# suppressed; a report that reaches our code fails the run.
#
#   scripts/tsan_queue.sh [BUILD [TEST...]]   (default: every test below)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
[[ $# -gt 0 ]] && shift
only=" $* "
out=$build/tsan-queue
mkdir -p "$out"
supp=$out/qt.supp
printf 'called_from_lib:libQt6Core.so.6\ncalled_from_lib:libQt6Gui.so.6\ncalled_from_lib:libQt6Widgets.so.6\ncalled_from_lib:libQt6Network.so.6\ncalled_from_lib:libproxy.so.1\ncalled_from_lib:libglib-2.0.so.0\n' >"$supp"

# test program | its source | the sources built with the sanitizer beside it
cases="
test_appcore_main_queue_test|tests/appcore/main_queue_test.cpp|src/appcore/main_queue.cpp src/appcore/wait_until.cpp
test_appcore_background_work_test|tests/appcore/background_work_test.cpp|src/appcore/main_queue.cpp src/appcore/wait_until.cpp
test_startup_waitexam_worker_test|tests/startup/waitexam_worker_test.cpp|src/appcore/main_queue.cpp src/appcore/wait_until.cpp
test_interpretation_ky_step_thread_test|tests/interpretation/ky_step_thread_test.cpp|src/appcore/main_queue.cpp src/interpretation/steps/ky_step_runner.cpp src/interpretation/steps/ky_exam_thread.cpp src/interpretation/steps/ky_step_machine.cpp
test_session_handin_service_test|tests/session/handin_service_test.cpp|src/appcore/main_queue.cpp src/session/handin/save_answer.cpp
test_views_whole_audio_gate_test|tests/views/whole_audio_gate_test.cpp|src/appcore/main_queue.cpp src/views/whole/paper_audio.cpp
test_startup_splash_test|tests/startup/splash_test.cpp|src/appcore/main_queue.cpp src/startup/splash/splash.cpp
test_interpretation_auto_save_test|tests/interpretation/auto_save_test.cpp|src/appcore/main_queue.cpp src/appcore/wait_until.cpp src/interpretation/audio_engine.cpp src/interpretation/audio_engine_autosave.cpp src/interpretation/audio_engine_record.cpp
"

flagsOf() {
    python3 - "$build" "$1" <<'EOF'
import json, sys
cc = json.load(open(sys.argv[1] + "/compile_commands.json"))
ref = [c for c in cc if c["file"].endswith(sys.argv[2])][0]
out, keep = [], False
for w in ref["command"].split()[1:]:
    if keep:
        out.append(w); keep = False; continue
    if w == "-isystem":
        out.append(w); keep = True; continue
    if w.startswith(("-DQX_SOURCE_DIR", "-DQX_BINARY_DIR")):
        continue
    if w.startswith(("-I", "-D", "-std", "-fPIC")):
        out.append(w.replace('\\"', '"'))  # the value's quotes stay literal in the word
print(" ".join(out))
EOF
}

failed=0
while IFS='|' read -r prog test srcs; do
    [[ -n $prog ]] || continue
    [[ $only == "  " || $only == *" $prog "* ]] || continue
    flags=$(flagsOf "$test")
    libs=$(sed -n "/^build bin\/$prog:/,/LINK_LIBRARIES/p" "$build/build.ninja" |
           sed -n 's/^ *LINK_LIBRARIES = //p' | sed "s#\(^\| \)\(src\|tests\)/#\1$build/\2/#g")
    objs=""
    for s in $test $srcs; do
        o="$out/$(echo "$s" | tr '/' '_').o"
        # shellcheck disable=SC2086
        g++ $flags -g -O1 -fsanitize=thread -DQX_SOURCE_DIR="\"$here\"" -DQX_BINARY_DIR="\"$build\"" \
            -c "$here/$s" -o "$o"
        objs="$objs $o"
    done
    # shellcheck disable=SC2086
    g++ -fsanitize=thread $objs $libs -o "$out/$prog"
    echo "== $prog"
    if ! (cd "$out" && QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="suppressions=$supp halt_on_error=1 exitcode=66" \
          "./$prog" --gtest_brief=1); then
        echo "FAILED under ThreadSanitizer: $prog"
        failed=1
    fi
done <<<"$cases"
exit $failed
