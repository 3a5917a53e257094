#!/usr/bin/env bash
# Builds the code most exposed to the optimiser at other levels than ./test.sh's (-O3, CMake's
# Release) and runs its tests: the frame codec and the link core, the ciphers and the archive
# readers (the link, files_crypto and files_archive tests), at -O2 and at -Os, each in a small tree
# of its own (build-opt/O2, build-opt/Os, without the Qt parts) that builds only those test
# programs and what they link. A miscompile that shows at one level only fails here. The arguments
# are levels (O1, O2, O3, Os, ...); without any, O2 and Os. QX_OPT_JOBS sets the parallelism
# (default: the number of cores).
#
#   scripts/opt_levels.sh [LEVEL...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
levels=("$@")
[[ ${#levels[@]} -gt 0 ]] || levels=(O2 Os)
jobs=${QX_OPT_JOBS:-$(nproc 2>/dev/null || echo 2)}
targets=(test_link test_files_crypto test_files_archive)
labels='^(link|files_crypto|files_archive)$'
for level in "${levels[@]}"; do
  out=$here/build-opt/$level
  echo "== -$level"
  cmake -S "$here" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-$level -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELEASE="-$level -DNDEBUG" -DQX_BUILD_GUI=OFF -DQX_BUILD_BENCH=OFF >/dev/null
  build=()
  for t in "${targets[@]}"; do build+=(--target "$t"); done
  cmake --build "$out" -j "$jobs" "${build[@]}"
  ctest --test-dir "$out" -L "$labels" -j "$jobs" --output-on-failure --timeout 600
done
