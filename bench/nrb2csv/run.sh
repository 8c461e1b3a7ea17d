#!/usr/bin/env bash
# Throughput of qvnrb2csv against cat of the same file, both to /dev/null.
# Results are printed, never asserted.
#   bench/nrb2csv/run.sh [megabytes]      (default 200)
set -euo pipefail
cd "$(dirname "$0")/../.."
MB=${1:-200}
BUILD=build/nrb/bench-release
WORK=$BUILD/nrb2csv-bench
mkdir -p "$WORK"

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target qvnrb2csv >/dev/null
g++ -O2 -std=c++20 -o "$WORK/gen_nrb" bench/nrb2csv/gen_nrb.cpp
DATA=$WORK/typical.nrb
if [ ! -f "$DATA" ] || [ "$(( $(stat -c %s "$DATA") >> 20 ))" -lt "$MB" ]; then
  "$WORK/gen_nrb" "$DATA" "$MB"
fi
SIZE=$(stat -c %s "$DATA")

best() { # best wall time in seconds of three runs of "$@"
  local best=
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null
    t1=$(date +%s.%N)
    local t; t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

export BRENVIK_COPYRIGHT_MESSAGE=off LC_ALL=C.UTF-8
T_CAT=$(best cat "$DATA")
T_CONV=$(best "$BUILD/src/apps/qvnrb2csv/qvnrb2csv" "$DATA")
OUT=$("$BUILD/src/apps/qvnrb2csv/qvnrb2csv" "$DATA" | wc -c)
printf 'input            %d bytes (%s)\n' "$SIZE" "$DATA"
printf 'csv output       %d bytes\n' "$OUT"
printf 'cat              %8.3f s  %8.1f MB/s\n' "$T_CAT" "$(echo "$SIZE / 1048576 / $T_CAT" | bc -l)"
printf 'qvnrb2csv        %8.3f s  %8.1f MB/s of input\n' "$T_CONV" "$(echo "$SIZE / 1048576 / $T_CONV" | bc -l)"
printf 'ratio            %8.2f x the time of cat\n' "$(echo "$T_CONV / $T_CAT" | bc -l)"
