# Sourced by the console benchmarks over a large catalogue. Builds a bench
# program against the console's Release libraries, and starts a local
# qvtestserver whose catalogue is one schema BENCH of TABLES tables of 30
# columns each, made at its start-up; Qt runs offscreen.
#   console_bench_build BUILD WORK NAME SOURCE TARGET [LIBRARY...]
#     (TARGET the console library to build; the libraries its own needs
#     are linked after the ones given)
#   console_catalogue_server BUILD WORK TABLES PASSWORD
#   console_fixture_server BUILD WORK PASSWORD FIXTURE
#     (a server whose start-up runs a fixture of one's own)
# All expect to run from the repository's top folder.

console_bench_build() {
  local build=$1 work=$2 name=$3 source=$4 target=$5
  shift 5
  command -v isql >/dev/null || { echo "isql (package unixodbc) is missing"; exit 1; }
  mkdir -p "$work"
  # GCC 12 reports a false -Wrestrict inside std::string at -O3; it is no error here.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
  cmake --build "$build" -j3 --target qv7odbc qvtestserver "$target" >/dev/null
  local libs=$build/src/qtapps/qvconsole
  g++ -O2 -std=c++20 -fPIC -I. -Isrc $(pkg-config --cflags Qt6Widgets Qt6Xml) -o "$work/$name" \
    "$source" -Wl,--start-group "$@" "$libs/dbview/libqvc_dbview.a" \
    "$libs/macros/libqvc_macros.a" "$libs/xpath/libqvc_xpath.a" "$libs/script/libqvc_script.a" \
    "$libs/sqlview/libqvc_sqlview.a" "$libs/widgets/libqvc_widgets.a" \
    "$libs/meta/libqvc_meta.a" "$libs/exec/libqvc_exec.a" "$libs/settings/libqvc_settings.a" \
    "$build/src/libs/lua/liblua.a" "$build/src/libs/lua/liblanes.a" "$build/src/libs/lua/libluacore.a" -Wl,--end-group \
    $(pkg-config --libs Qt6Widgets Qt6Xml Qt6Core5Compat xlsxwriter) -lodbc -lpthread -ldl
}

console_catalogue_server() {
  local build=$1 work=$2 tables=$3 password=$4
  # The catalogue, written once per size.
  local fixture=$work/tree-tx-$tables.sql
  if [ ! -f "$fixture" ]; then
    python3 - "$tables" >"$fixture" <<'PY'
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
  console_fixture_server "$build" "$work" "$password" "$fixture"
}

console_fixture_server() {
  local build=$1 work=$2 password=$3 fixture=$4
  source bench/lib/testserver.sh
  # The fixture's objects are made before the server listens.
  BENCH_SERVER_WAIT=${BENCH_SERVER_WAIT:-600}
  bench_start_server "$build" "$work" "$password" --version 70902 --fixture "$fixture"
  mkdir -p -m 700 "$work/runtime"
  export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$PWD/$work/runtime
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
  echo "driver: $build/src/libs/nrvodbc/libqv7odbc.so (Release), server port $PORT"
}
