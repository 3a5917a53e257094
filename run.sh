#!/usr/bin/env bash
# Installs what is missing, builds, and runs the client: on a desktop the launcher, which starts
# the client on the bundled practice paper; without a display the end-to-end walk of the client
# from outside on a virtual display (every window it passes is printed and saved as a screenshot).
set -euo pipefail
cd "$(dirname "$0")"
# Only what this run needs: the programs, the sample papers and the walk (./test.sh builds the rest).
./scripts/build.sh QVTMLauncher QVTMPractice qxtool sample_packages room_sample test_outside
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec build/bin/QVTMLauncher
fi
echo "No display: running the practice walk from outside on a virtual display of its own (Xvfb)."
exec ./scripts/walk.sh
