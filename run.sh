#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: on a desktop the launcher, which starts
# the client on the practice paper; without a display the practice paper is printed.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec build/bin/QVTMLauncher
fi
exec build/bin/qxtool paper show --package build/share/sample/practice.zip
