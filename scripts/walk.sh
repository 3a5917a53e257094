#!/usr/bin/env bash
# Runs the practice walk from outside: the real practice client on the sample practice paper, on
# a virtual X screen of its own (Xvfb, no window manager), driven only through the X server from
# the seat screen to the hand-in view. Every window it passes is printed and saved as
# build/screenshots/owalk_kiosk_<window>_<size>.png. QX_WALK_SCREEN picks the screen
# (kiosk_1366x768 by default; kiosk_1920x1080, kiosk_1024x768, kiosk_1920x1080_scale2 and the same
# under openbox_; kiosk_2560x1440 and openbox_2560x1440_scale2).
set -euo pipefail
cd "$(dirname "$0")/.."
walk=build/bin/test_outside
cmake --build build --target test_outside >/dev/null
"$walk" --gtest_filter="*PracticeWalkOutside*/${QX_WALK_SCREEN:-kiosk_1366x768}" "$@" | grep -E "^(step|window|shot|answered|questions|OK|FAIL)|^\[ *(OK|FAILED|PASSED) *\]|Failure"
echo "screenshots: $(pwd)/build/screenshots/owalk_*.png"
