#!/usr/bin/env bash
# Kills the exam-room client at N random instants while it answers (default 1000) and checks
# after every restart that each answer saved before the kill is back; prints the figures at the
# end (runs, resumes, answers checked, lost, time per cycle). Our invigilator side and the FTP
# server run on 127.0.0.1 only and end with the run. A cycle takes about 16 s.
#   scripts/room_crash.sh [N] [seed]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
kills=${1:-1000}
seed=${2:-$(date +%s)}
cmake --build "$here/build" --target test_startup_room qx_room_examinee qx_room_server >/dev/null
log=$(mktemp /tmp/room_crash.XXXXXX.log)
cd "$here/build"
set +e
QT_QPA_PLATFORM=offscreen QX_ROOM_KILLS=$kills QX_ROOM_SEED=$seed \
  ./bin/test_startup_room --gtest_filter='RoomClient.KilledWhileAnsweringLosesNothingSaved' >"$log" 2>&1
rc=$?
set -e
grep -aE '^crash test|Failure|^run [0-9]+|lost its|came back as|\[  (PASSED|FAILED)' "$log" | cut -c1-400
echo "full output: $log"
exit $rc
