#!/usr/bin/env bash
# SQLGetData of long texts against a local qvtestserver: 1, 4 and 16 MB
# values read whole and in pieces of 64 KB, as SQL_C_WCHAR and SQL_C_CHAR.
# Results are printed, never asserted.
#   bench/getdata/run.sh [megabytes...]        (default 1 4 16)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=build/getdata/bench-release
WORK=$BUILD/getdata-bench
mkdir -p "$WORK"

# GCC 12 reports a false -Wrestrict inside std::string at -O3; it is no error here.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
cmake --build "$BUILD" --target qv7odbc qvtestserver >/dev/null
g++ -O2 -std=c++20 -I. -o "$WORK/getdata_bench" bench/getdata/getdata_bench.cpp -lodbc

PASSWORD=bench-pw
source bench/lib/testserver.sh
bench_start_server "$BUILD" "$WORK" "$PASSWORD"

echo "driver: $BUILD/src/libs/nrvodbc/libqv7odbc.so (Release), server port $PORT"
LC_ALL=C.UTF-8 "$WORK/getdata_bench" bench "$PASSWORD" "$@"
