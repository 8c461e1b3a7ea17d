#!/usr/bin/env bash
# The import library's record path: CSV records read, converted and written
# as a local NRB file, and the file decoded again, with the allocations per
# record once the buffers have grown; the text reader alone over the same
# file is the peer of the conversion, the landed qvnrb2csv that of the
# decoding. Results are printed, never asserted.
#   bench/ierecords/run.sh [records]        (default 1000000)
set -euo pipefail
cd "$(dirname "$0")/../.."
RECORDS=${1:-1000000}
BUILD=build/ierecords/bench-release
WORK=$BUILD/ierecords-bench
mkdir -p "$WORK"

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
cmake --build "$BUILD" --target ie qvnrb2csv >/dev/null
LIBS=$(find "$BUILD/src/libs/ie" "$BUILD/src/libs/lulcommon" "$BUILD/src/libs/ziroduz" "$BUILD/src/libs/clientutil" \
  -maxdepth 1 -name 'lib*.a' | sort)
g++ -O2 -std=c++20 -Isrc -o "$WORK/records_bench" bench/ierecords/records_bench.cpp \
  -Wl,--start-group $LIBS -Wl,--end-group -lodbc

CSV=$WORK/data.csv
if [ ! -f "$CSV" ] || [ "$(wc -l < "$CSV")" -ne "$RECORDS" ]; then
  awk -v n="$RECORDS" 'BEGIN { for (i = 0; i < n; i++)
    printf "%d,name %d,%d.%02d,20%02d-%02d-%02d,code%d,%.6e\n", i, i % 977, i % 100000, i % 100,
           i % 30, i % 12 + 1, i % 28 + 1, i % 10000, i / 7.0 }' > "$CSV"
fi
NRB=$WORK/data.nrb
"$WORK/records_bench" "$CSV" "$NRB"
t0=$(date +%s.%N)
"$BUILD/src/apps/qvnrb2csv/qvnrb2csv" -o /dev/null "$NRB" >/dev/null 2>&1
t1=$(date +%s.%N)
echo "qvnrb2csv (the peer of decoding, NRB to CSV text)  seconds $(echo "$t1 - $t0" | bc -l)"
