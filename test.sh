#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)
# Twice as many tests as processors: the longest ones drive the client from outside and spend most
# of their time waiting on its timers (on 2 processors the suite takes about 9 minutes this way).
# A test that hangs fails after ten minutes instead of holding the run (the slowest takes about two).
ctest --test-dir build --output-on-failure -j "$((jobs * 2))" --timeout 600
# The house rules' clang-tidy checks over the sources the last commit changed.
./scripts/tidy.sh
./scripts/fuzz.sh
