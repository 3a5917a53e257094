#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh
exec build/bin/qxtool paper show --package build/share/sample/practice.zip
