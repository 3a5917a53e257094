#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)
# A test that hangs fails after ten minutes instead of holding the run (the slowest takes about two).
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
./scripts/fuzz.sh
