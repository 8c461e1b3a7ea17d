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
cmake --build "$BUILD" --target qv7odbc qvtestserver qvc_exec >/dev/null
g++ -O2 -std=c++20 -fPIC -Isrc $(pkg-config --cflags Qt6Core Qt6Gui) -o "$WORK/console_jobs" \
  bench/console_jobs/console_jobs.cpp "$BUILD/src/qtapps/qvconsole/exec/libqvc_exec.a" \
  $(pkg-config --libs Qt6Core Qt6Gui) -lodbc -lpthread

PASSWORD=bench-pw
"$BUILD/tests/server/qvtestserver" --listen 127.0.0.1:0 --sys-password "$PASSWORD" >"$WORK/server.out" 2>&1 &
SERVER=$!
trap 'kill "$SERVER" 2>/dev/null || true' EXIT
PORT=
for _ in $(seq 1 100); do
  PORT=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$WORK/server.out" | head -1)
  [ -n "$PORT" ] && break
  sleep 0.05
done
[ -n "$PORT" ] || { echo "qvtestserver did not start"; cat "$WORK/server.out"; exit 1; }

cat >"$WORK/odbcinst.ini" <<INI
[Brenvik QV7]
Driver=$PWD/$BUILD/src/libs/nrvodbc/libqv7odbc.so
INI
cat >"$WORK/odbc.ini" <<INI
[bench]
Driver=Brenvik QV7
ServerAddress=127.0.0.1
ServerPort=$PORT
INI
export ODBCSYSINI=$PWD/$WORK ODBCINI=$PWD/$WORK/odbc.ini HOME=$PWD/$WORK

echo "driver: $BUILD/src/libs/nrvodbc/libqv7odbc.so (Release), server port $PORT"
"$WORK/console_jobs" bench "$PASSWORD" "$JOBS"
