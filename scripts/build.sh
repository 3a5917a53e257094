#!/usr/bin/env bash
# Configures and builds into build/ (every program lands in build/bin): the given targets, or
# everything when none are given.
#
#   scripts/build.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
# -O1 without debug information: half the compile time of -O2 -g, which keeps CI short.
# Benchmark figures want an optimised build of their own: cmake -B build-rel -DCMAKE_BUILD_TYPE=Release.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1" -DCMAKE_C_FLAGS_RELEASE="-O1" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j "$jobs" "${targets[@]}"
