#!/usr/bin/env bash
# Checks the C++ changed since a base commit: the changed lines laid out by .clang-format, and
# clang-tidy with the tree's .clang-tidy over the changed sources
# (default: the commit before HEAD; QX_TIDY_BASE=<commit> or a first argument for another).
# Needs the compile commands of build/ (scripts/build.sh makes them). Non-zero on any finding.
#
#   scripts/tidy.sh [BASE]
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:-${QX_TIDY_BASE:-HEAD~1}}
if ! command -v clang-tidy-14 >/dev/null 2>&1; then
  echo "clang-tidy-14 not found: nothing checked"; exit 1
fi
if ! git rev-parse --verify -q "$base^{commit}" >/dev/null; then
  echo "tidy: no commit $base to compare with (a shallow clone?): nothing checked"; exit 0
fi
[ -f build/compile_commands.json ] || { echo "tidy: build/compile_commands.json missing: run scripts/build.sh"; exit 1; }
layout=$(git diff -U0 --no-color "$base" HEAD -- '*.cpp' '*.h' | clang-format-diff-14 -p1)
if [ -n "$layout" ]; then
  printf '%s\n' "$layout"
  echo "tidy: the lines above are not laid out by .clang-format (git clang-format-14 mends them)"; exit 1
fi
# The test programs compile each folder's topics as one unity source: each topic gets that source's
# command, so clang-tidy checks it as the file it is.
mkdir -p build/tidy
python3 - build/compile_commands.json build/tidy/compile_commands.json <<'EOF'
import json, re, sys
entries = []
for e in json.load(open(sys.argv[1])):
    entries.append(e)
    if "/Unity/unity_" in e["file"]:
        for topic in re.findall(r'#include "([^"]+)"', open(e["file"]).read()):
            entries.append(dict(e, file=topic, command=e["command"].replace(e["file"], topic)))
json.dump(entries, open(sys.argv[2], "w"), indent=1)
EOF
# Only sources the build compiles (the fuzz targets build with another tree).
mapfile -t files < <(git diff --name-only --diff-filter=d "$base" HEAD -- '*.cpp' |
  while read -r f; do grep -qF "\"file\": \"$PWD/$f\"" build/tidy/compile_commands.json && echo "$f"; done || true)
if [ "${#files[@]}" -eq 0 ]; then
  echo "tidy: no compiled source changed since $base"; exit 0
fi
echo "tidy: ${#files[@]} source(s) changed since $base"
# GCC-only flags in the compile commands are not clang's business.
printf '%s\n' "${files[@]}" | xargs -P "$(nproc 2>/dev/null || echo 2)" -n 4 clang-tidy-14 -p build/tidy --quiet \
  --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-ignored-optimization-argument
