#!/usr/bin/env bash
# Serves the sample exam room on 127.0.0.1: our invigilator side (UDP) and its file server (FTP)
# from a fresh copy of the sample, with a client program folder whose config/ points at them.
# Ctrl+C stops both.
#
#   scripts/serve_room.sh [--udp-port N] [--ftp-port N] [WORK_DIR]
#
# WORK_DIR (default: a new folder under /tmp) receives room/ (the served copy: room.json,
# state.json, ftp/ with the uploads) and client/ (the program folder).
#
# The invigilator's pushes: append a line to WORK_DIR/pushes.txt while the room is served, e.g.
#   echo '305 stuno=K2026001 AddTime=60 AddTimeCode=A1' >> WORK_DIR/pushes.txt
# (build/bin/qx_room_server --help lists the lines); the reports 521/523 come back in events.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

udp=0
ftp=0
work=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --udp-port) udp="$2"; shift 2 ;;
    --ftp-port) ftp="$2"; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) work="$1"; shift ;;
  esac
done

# Build what is missing or out of date.
if [[ ! -f build/build.ninja ]]; then
  ./scripts/build.sh
fi
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$repo}"
cmake --build build --target qx_room_server room_sample QVTMPractice >/dev/null

if [[ -z "$work" ]]; then
  work=$(mktemp -d /tmp/qx_room_serve_XXXXXX)
else
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
  if [[ -e "$work/room" ]]; then
    echo "$work/room exists already: give an empty folder (or none)" >&2
    exit 2
  fi
fi
cp -a build/share/sample/room "$work/room"
mkdir -p "$work/client"
# The client reads config/ beside its own program file, so the program folder holds a copy.
cp build/bin/QVTMPractice "$work/client/"
cp share/client/* "$work/client/" 2>/dev/null || true

ready="$work/ready.json"
build/bin/qx_room_server --root "$work/room" --udp-port "$udp" --ftp-port "$ftp" \
  --client-dir "$work/client" --ready-file "$ready" --events "$work/events.txt" \
  --control "$work/pushes.txt" &
server=$!
stop() {
  kill -TERM "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
}
trap stop INT TERM EXIT

for _ in $(seq 1 150); do
  [[ -f "$ready" ]] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "qx_room_server did not start" >&2
    exit 1
  fi
  sleep 0.1
done
[[ -f "$ready" ]] || { echo "qx_room_server did not get ready" >&2; exit 1; }

python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
ready = json.load(open(work + "/ready.json"))
room = json.load(open(work + "/room/room.json"))
print()
print("Sample exam room %s%s, session %d (%s), served on 127.0.0.1:" % (
    room["site"]["kdid"], room["site"]["kchid"], room["session"]["chcid"], room["session"]["name"]))
print("  invigilator side  udp %d" % ready["udpPort"])
print("  file server       ftp %d  (user %s, password in %s/room/room.json)" % (
    ready["ftpPort"], room["ftp"]["user"], work))
print("  state             %s/room/state.json" % work)
print("  request log       %s/events.txt" % work)
print("  pushes            append lines to %s/pushes.txt (qx_room_server --help)" % work)
print()
print("Examinees (admission number / certificate number):")
for e in room["examinees"]:
    print("  %s  %s  %s" % (e["studentNo"], e["certificateNo"], e["name"]))
print()
print("Client program folder: %s/client (config/ points at this server)" % work)
print("On a test desktop, start the exam-room client from it:")
print("  cd %s/client && ./QVTMPractice" % work)
print("It locks that desktop: never run it on a machine you work on.")
print()
print("Ctrl+C stops the invigilator side and the file server.")
PY
wait "$server"
