#!/usr/bin/env bash
# The inspector's Content tab over ROWS rows with the row limit off, against
# isql (unixODBC) and the ad-hoc query grid (bench/console_fetch's road) on
# the same rows in the same run, one local qvtestserver, Release build,
# offscreen Qt.
# Results are printed, never asserted.
#   bench/console_content/run.sh [ROWS]        (default 1000000)
# STALLS=1 also lists every GUI stall of the Content tab over 50 ms.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROWS=${1:-1000000}
BUILD=build/console_content/bench-release
WORK=$BUILD/console-content-bench
mkdir -p "$WORK"
command -v isql >/dev/null || { echo "isql (package unixodbc) is missing"; exit 1; }

# GCC 12 reports a false -Wrestrict inside std::string at -O3; it is no error here.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
cmake --build "$BUILD" -j3 --target qv7odbc qvtestserver qvc_inspect >/dev/null
# The inspector sits above most of the console's libraries: all of them (and
# Lua's) go into one group and the linker takes what it needs.
LIBS=$(find "$BUILD/src/qtapps" "$BUILD/src/libs/lua" "$BUILD/third_party" -name '*.a' 2>/dev/null | sort)
g++ -O2 -std=c++20 -fPIC -I. -Isrc $(pkg-config --cflags Qt6Widgets Qt6Xml) -o "$WORK/console_content" \
  bench/console_content/console_content.cpp -Wl,--start-group $LIBS -Wl,--end-group \
  $(pkg-config --libs Qt6Widgets Qt6Xml Qt6Network Qt6Core5Compat xlsxwriter) -lodbc -lbfd -lpthread -ldl

PASSWORD=bench-pw
source bench/lib/testserver.sh
bench_start_server "$BUILD" "$WORK" "$PASSWORD"
mkdir -p -m 700 "$WORK/runtime"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$PWD/$WORK/runtime

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
echo "driver: $BUILD/src/libs/nrvodbc/libqv7odbc.so (Release), server port $PORT"
${BENCH_WRAP:-} "$WORK/console_content" bench "$PASSWORD" "$ROWS"
