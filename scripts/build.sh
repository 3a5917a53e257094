#!/usr/bin/env bash
# Configures and builds into build/ (every program lands in build/bin): the given targets, or
# everything when none are given.
#
#   scripts/build.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
# CMake's plain Release type, as a packager builds it: what the tests start is what users run.
# A tree configured earlier with other release flags gets CMake's defaults back (-U).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -UCMAKE_CXX_FLAGS_RELEASE -UCMAKE_C_FLAGS_RELEASE >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j "$jobs" "${targets[@]}"
