#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; non-zero on any failure. Prints how long
# each step took.
set -euo pipefail
cd "$(dirname "$0")"
took() { local s=$((SECONDS - $1)); echo "test.sh: $2 took $((s / 60)) min $((s % 60)) s"; }
start=$SECONDS
./scripts/build.sh
took "$start" build
jobs=$(nproc 2>/dev/null || echo 2)
# Twice as many tests as processors: the longest ones drive the client from outside and spend most
# of their time waiting on its timers (on 2 processors the suite takes about 9 minutes this way).
# A test that hangs fails after twenty minutes instead of holding the run: a walk from outside
# gives up by itself after fifteen (the longest, the keyboard-only kiosk walk, takes about nine on a
# quiet machine).
start=$SECONDS
ctest --test-dir build --output-on-failure -j "$((jobs * 2))" --timeout 1200
took "$start" tests
# The link core, the ciphers and the archive readers with their tests again at -O2 and -Os.
start=$SECONDS
./scripts/opt_levels.sh
took "$start" "-O2 and -Os build and run"
# The house rules' clang-tidy checks over the sources the last commit changed.
start=$SECONDS
./scripts/tidy.sh
took "$start" tidy
start=$SECONDS
./scripts/fuzz.sh
took "$start" "fuzz build and run"
