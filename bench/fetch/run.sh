#!/usr/bin/env bash
# Fetch throughput of the driver and the allocations made while rows are
# fetched through bound columns, against a local qvtestserver. The count
# should follow the number of batches (a handful), not the number of rows.
# Results are printed, never asserted.
#   bench/fetch/run.sh [rows...]        (default 100000 1000000)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=build/fetch/bench-release
WORK=$BUILD/fetch-bench
mkdir -p "$WORK"

# GCC 12 reports a false -Wrestrict inside std::string at -O3; it is no error here.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
cmake --build "$BUILD" --target qv7odbc qvtestserver >/dev/null
g++ -O2 -std=c++20 -I. -o "$WORK/fetch_bench" bench/fetch/fetch_bench.cpp -lodbc

PASSWORD=bench-pw
source bench/lib/testserver.sh
bench_start_server "$BUILD" "$WORK" "$PASSWORD"

echo "driver: $BUILD/src/libs/nrvodbc/libqv7odbc.so (Release), server port $PORT"
"$WORK/fetch_bench" bench "$PASSWORD" "$@"
