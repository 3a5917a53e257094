#!/bin/sh
# Runs the crash-and-resume test under ThreadSanitizer: the paper is rebuilt on the paper worker
# thread while the waiting controller's thread processes events. The test, the restore, the
# worker, the waiting controller and the builder's restore are compiled with the sanitizer and
# linked against the libraries of an existing build (default: build/).
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
out=$build/tsan
mkdir -p "$out"
flags=$(python3 - "$build" <<'EOF'
import json, re, sys
cc = json.load(open(sys.argv[1] + "/compile_commands.json"))
ref = [c for c in cc if c["file"].endswith("tests/startup/restore_roundtrip_test.cpp")][0]
# "-isystem <dir>" comes as two words; the folder defines are given below
out, skip = [], False
words = ref["command"].split()[1:]
for i, w in enumerate(words):
    if skip:
        out.append(w); skip = False; continue
    if w == "-isystem":
        out.append(w); skip = True; continue
    if w.startswith(("-DQX_SOURCE_DIR", "-DQX_BINARY_DIR", "-DQT_TESTCASE")):
        continue
    if w.startswith(("-I", "-D", "-std", "-fPIC")):
        out.append(w)
print(" ".join(out))
EOF
)
libs=$(sed -n '/^build bin\/test_startup_restore_roundtrip_test:/,/LINK_LIBRARIES/p' "$build/build.ninja" |
       sed -n 's/^ *LINK_LIBRARIES = //p' | sed "s#\(^\| \)\(src\|tests\)/#\1$build/\2/#g")
srcs="tests/startup/restore_roundtrip_test.cpp src/startup/restore/paper_restore.cpp
      src/startup/restore/restore_work.cpp src/startup/ansfolders/answer_folders.cpp
      src/appcore/main_queue.cpp src/startup/waitexam/wait_exam_ctrl.cpp
      src/paperbank/builder_paper_restore.cpp"
objs=""
for s in $srcs; do
    o="$out/$(echo "$s" | tr '/' '_').o"
    # shellcheck disable=SC2086
    g++ $flags -g -O1 -fsanitize=thread -DQX_SOURCE_DIR="\"$here\"" -DQX_BINARY_DIR="\"$build\"" \
        -c "$here/$s" -o "$o"
    objs="$objs $o"
done
# shellcheck disable=SC2086
g++ -fsanitize=thread $objs $libs -o "$out/restore_roundtrip_tsan"
QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$out/restore_roundtrip_tsan"
