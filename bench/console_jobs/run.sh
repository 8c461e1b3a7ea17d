#!/usr/bin/env bash
# Submit-to-finish latency of trivial synchronous jobs on the console's
# executor worker against the round trip of the same statement through a
# bare ODBC program, one process, one local qvtestserver, Release build.
# Results are printed, never asserted.
#   bench/console_jobs/run.sh [JOBS]        (default 10000)
set -euo pipefail
cd "$(dirname "$0")/../.."
JOBS=${1:-10000}
BUILD=build/console_jobs/bench-release
WORK=$BUILD/console-jobs-bench
mkdir -p "$WORK"

# GCC 12 reports a false -Wrestrict inside std::string at -O3; it is no error here.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
cmake --build "$BUILD" --target qv7odbc qvtestserver qvc_exec qvc_settings >/dev/null
g++ -O2 -std=c++20 -fPIC -Isrc $(pkg-config --cflags Qt6Widgets Qt6Xml) -o "$WORK/console_jobs" \
  bench/console_jobs/console_jobs.cpp "$BUILD/src/qtapps/qvconsole/exec/libqvc_exec.a" \
  "$BUILD/src/qtapps/qvconsole/settings/libqvc_settings.a" \
  $(pkg-config --libs Qt6Widgets Qt6Xml) -lodbc -lpthread

PASSWORD=bench-pw
source bench/lib/testserver.sh
bench_start_server "$BUILD" "$WORK" "$PASSWORD"

echo "driver: $BUILD/src/libs/nrvodbc/libqv7odbc.so (Release), server port $PORT"
"$WORK/console_jobs" bench "$PASSWORD" "$JOBS"
