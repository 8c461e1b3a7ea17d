#!/usr/bin/env bash
# One cycle of the table inspector's Keys tab over TABLES tables of 30
# columns each (the catalogue of bench/console_tree), against isql
# (unixODBC) running the same five queries through the same driver and
# server in the same run; one local qvtestserver, Release build, offscreen
# Qt. Results are printed, never asserted.
#   bench/console_keys/run.sh [TABLES]        (default 10000)
# STALLS=1 also lists every GUI stall over 50 ms. Stalls are wall time: on a
# loaded machine they measure the load as well, so the load average is
# printed beside them.
set -euo pipefail
cd "$(dirname "$0")/../.."
TABLES=${1:-10000}
BUILD=build/console_keys/bench-release
WORK=${BENCH_WORK:-$BUILD/console-keys-bench}
mkdir -p "$WORK"
command -v isql >/dev/null || { echo "isql (package unixodbc) is missing"; exit 1; }

# GCC 12 reports a false -Wrestrict inside std::string at -O3; it is no error here.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
cmake --build "$BUILD" -j3 --target qv7odbc qvtestserver qvc_inspect >/dev/null
CONSOLE_LIBS=$BUILD/src/qtapps/qvconsole
g++ -O2 -std=c++20 -fPIC -I. -Isrc $(pkg-config --cflags Qt6Widgets Qt6Xml) -o "$WORK/console_keys" \
  bench/console_keys/console_keys.cpp -Wl,--start-group "$CONSOLE_LIBS/inspect/libqvc_inspect.a" \
  "$CONSOLE_LIBS/dbview/libqvc_dbview.a" \
  "$CONSOLE_LIBS/macros/libqvc_macros.a" "$CONSOLE_LIBS/xpath/libqvc_xpath.a" "$CONSOLE_LIBS/script/libqvc_script.a" \
  "$CONSOLE_LIBS/sqlview/libqvc_sqlview.a" "$CONSOLE_LIBS/widgets/libqvc_widgets.a" \
  "$CONSOLE_LIBS/meta/libqvc_meta.a" "$CONSOLE_LIBS/exec/libqvc_exec.a" "$CONSOLE_LIBS/settings/libqvc_settings.a" \
  "$BUILD/src/libs/lua/liblua.a" "$BUILD/src/libs/lua/liblanes.a" "$BUILD/src/libs/lua/libluacore.a" -Wl,--end-group \
  $(pkg-config --libs Qt6Widgets Qt6Xml xlsxwriter) -lodbc -lpthread -ldl

# The catalogue: one schema of TABLES tables, made at the server's start-up.
FIXTURE=$WORK/tree-tx-$TABLES.sql
if [ ! -f "$FIXTURE" ]; then
  python3 - "$TABLES" >"$FIXTURE" <<'PY'
import sys
tables = int(sys.argv[1])
kinds = ["INTEGER", "VARCHAR(20)", "DOUBLE PRECISION", "DATE", "DECIMAL(10,2)"]
cols = ", ".join("C%02d %s" % (c, kinds[c % len(kinds)]) for c in range(1, 31))
# One transaction: a commit per table would write the database file each time.
print("BEGIN;")
print("CREATE SCHEMA BENCH;")
for t in range(tables):
    print("CREATE TABLE BENCH.T%05d (%s);" % (t, cols))
print("COMMIT;")
PY
fi

PASSWORD=bench-pw
source bench/lib/testserver.sh
# The fixture's tables are made before the server listens.
BENCH_SERVER_WAIT=${BENCH_SERVER_WAIT:-600}
bench_start_server "$BUILD" "$WORK" "$PASSWORD" --version 70902 --fixture "$FIXTURE"
mkdir -p -m 700 "$WORK/runtime"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$PWD/$WORK/runtime

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
echo "driver: $BUILD/src/libs/nrvodbc/libqv7odbc.so (Release), server port $PORT"
${BENCH_WRAP:-} "$WORK/console_keys" bench "$PASSWORD" "$TABLES"
