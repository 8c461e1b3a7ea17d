#!/usr/bin/env bash
# An ad-hoc query of ROWS rows through the console's whole road into a grid,
# against isql (unixODBC) running the same query on the same data source in
# the same run, one local qvtestserver, Release build, offscreen Qt.
# Results are printed, never asserted.
#   bench/console_fetch/run.sh [ROWS]        (default 1000000)
# STALLS=1 also lists every GUI stall over 50 ms with the rows shown by then.
# Stalls are wall time: on a loaded machine they measure the load as well,
# so the load average is printed beside them.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROWS=${1:-1000000}
BUILD=build/console_fetch/bench-release
WORK=$BUILD/console-fetch-bench
mkdir -p "$WORK"
command -v isql >/dev/null || { echo "isql (package unixodbc) is missing"; exit 1; }

# GCC 12 reports a false -Wrestrict inside std::string at -O3; it is no error here.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
cmake --build "$BUILD" --target qv7odbc qvtestserver qvc_exec qvc_settings >/dev/null
g++ -O2 -std=c++20 -fPIC -Isrc $(pkg-config --cflags Qt6Widgets Qt6Xml) -o "$WORK/console_fetch" \
  bench/console_fetch/console_fetch.cpp "$BUILD/src/qtapps/qvconsole/exec/libqvc_exec.a" \
  "$BUILD/src/qtapps/qvconsole/settings/libqvc_settings.a" \
  $(pkg-config --libs Qt6Widgets Qt6Xml) -lodbc -lpthread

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
mkdir -p -m 700 "$WORK/runtime"
export ODBCSYSINI=$PWD/$WORK ODBCINI=$PWD/$WORK/odbc.ini HOME=$PWD/$WORK QT_QPA_PLATFORM=offscreen \
  XDG_RUNTIME_DIR=$PWD/$WORK/runtime

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
echo "driver: $BUILD/src/libs/nrvodbc/libqv7odbc.so (Release), server port $PORT"
# BENCH_WRAP runs the program under a profiler, e.g. "perf record -g -o /tmp/perf.data".
${BENCH_WRAP:-} "$WORK/console_fetch" bench "$PASSWORD" "$ROWS"
