#!/usr/bin/env bash
# Runs the end-to-end walk of the practice client: seat screen, login, confirmation, waiting
# window, the exam with every question answered, hand-in. Each window it passes is printed and
# saved as build/screenshots/walk_<window>_<size>.png. On a desktop the windows use its display;
# without one the walk runs under a virtual display (Xvfb), else on the offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
walk=build/bin/test_startup_examwin_walk_test
cmake --build build --target test_startup_examwin_walk_test >/dev/null
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  "$walk" "$@"
elif command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb "$walk" "$@"
else
  echo "no virtual display (xvfb-run) either: the walk runs on the offscreen platform"
  QT_QPA_PLATFORM=offscreen "$walk" "$@"
fi
echo "screenshots: $(pwd)/build/screenshots/walk_*.png"
