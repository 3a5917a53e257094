#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short time.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${QX_FUZZ_SECONDS:-10}
if ! command -v clang++-14 >/dev/null 2>&1; then
  echo "clang++-14 not found: fuzz targets skipped"; exit 0
fi
ls fuzz/*_fuzz.cpp >/dev/null 2>&1 || { echo "no fuzz targets"; exit 0; }
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_RELEASE="-O1 -gline-tables-only" \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DQX_BUILD_FUZZ=ON -DQX_BUILD_GUI=OFF -DQX_BUILD_BENCH=OFF >/dev/null
targets=()
for f in fuzz/*_fuzz.cpp; do targets+=("fuzz_$(basename "$f" .cpp)"); done
cmake --build build-fuzz -j "${QX_JOBS:-$(nproc)}" --target "${targets[@]}"
mkdir -p build-fuzz/artifacts
# Each fuzzer is single-threaded: as many run at once as there are processors, each for its time.
run() {
  local t=$1 status=0
  "build-fuzz/bin/$t" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -artifact_prefix="build-fuzz/artifacts/$t-" "build-fuzz/corpus/${t#fuzz_}" >"build-fuzz/$t.log" 2>&1 || status=$?
  echo "$status" >"build-fuzz/$t.status"
}
parallel=${QX_JOBS:-$(nproc)}
for t in "${targets[@]}"; do
  corpus="build-fuzz/corpus/${t#fuzz_}"
  mkdir -p "$corpus"
  seeds="fuzz/corpus/${t#fuzz_}"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  echo "== $t for ${seconds}s"
  run "$t" &
done
wait
for t in "${targets[@]}"; do
  log="build-fuzz/$t.log"
  status=$(cat "build-fuzz/$t.status" 2>/dev/null || echo 1)
  # A crash, a leak or undefined behaviour ends the run with a non-zero status: show the report
  # and fail. A report line without such a status fails too.
  if [ "$status" -ne 0 ] || grep -qE "runtime error:|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)" "$log"; then
    echo "$t FAILED (exit status $status); the report:"
    grep -nE -A40 "runtime error:|==ERROR|ERROR: libFuzzer|SUMMARY" "$log" | head -n 120 || tail -n 60 "$log"
    failed=1
  else
    echo "$t: $(tail -n 1 "$log")"
  fi
done
exit "${failed:-0}"
