#!/usr/bin/env bash
# An ad-hoc query of ROWS rows through the console's whole road into its
# results grid, against isql (unixODBC) running the same query on the same
# data source in the same run, one local qvtestserver, Release build,
# offscreen Qt. The same query runs again as one statement of a script
# view, on a script session's worker, into its "Results" tab.
# Results are printed, never asserted.
#   bench/console_fetch/run.sh [ROWS]        (default 1000000)
# STALLS=1 also lists every GUI stall over 50 ms with the rows shown by then;
# STALLS=cpu also every beat in which the GUI thread used over 8 ms of CPU.
# ONLY=script runs isql and the script view alone (with BENCH_WRAP, a profile of it);
# ONLY=console, isql and the grid alone.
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
cmake --build "$BUILD" --target qv7odbc qvtestserver qvc_sqlview qvc_script >/dev/null
CONSOLE_LIBS=$BUILD/src/qtapps/qvconsole
g++ -O2 -std=c++20 -fPIC -I. -Isrc $(pkg-config --cflags Qt6Widgets Qt6Xml) -o "$WORK/console_fetch" \
  bench/console_fetch/console_fetch.cpp "$CONSOLE_LIBS/script/libqvc_script.a" "$CONSOLE_LIBS/sqlview/libqvc_sqlview.a" \
  "$CONSOLE_LIBS/widgets/libqvc_widgets.a" "$CONSOLE_LIBS/meta/libqvc_meta.a" \
  "$CONSOLE_LIBS/exec/libqvc_exec.a" "$CONSOLE_LIBS/settings/libqvc_settings.a" \
  "$BUILD/src/libs/lua/liblua.a" "$BUILD/src/libs/lua/liblanes.a" "$BUILD/src/libs/lua/libluacore.a" -ldl \
  $(pkg-config --libs Qt6Widgets Qt6Xml xlsxwriter) -lodbc -lpthread

PASSWORD=bench-pw
source bench/lib/testserver.sh
bench_start_server "$BUILD" "$WORK" "$PASSWORD"
mkdir -p -m 700 "$WORK/runtime"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$PWD/$WORK/runtime

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
echo "driver: $BUILD/src/libs/nrvodbc/libqv7odbc.so (Release), server port $PORT"
# BENCH_WRAP runs the program under a profiler, e.g. "perf record -g -o /tmp/perf.data".
${BENCH_WRAP:-} "$WORK/console_fetch" bench "$PASSWORD" "$ROWS"
