#!/usr/bin/env bash
# "Copy All" and "Results To Excel" of the console's results grid over ROWS
# rows of 10 columns (default 100,000), against sqlite3 writing the same rows
# as tab-separated text and python3-xlsxwriter writing the same workbook,
# in the same run, Release build, offscreen Qt. Results are printed, never
# asserted. No server is needed: the rows are the ones sqlite3 prints.
#   bench/console_grid/run.sh [ROWS [sortcopy]]
# With sortcopy it measures instead a header click (an integer and a text
# column) against `sort -n` of the same values, and Ctrl+A then Ctrl+C, each
# with its longest GUI stall.
# STALLS=1 lists every GUI stall over 50 ms. Stalls are wall time: on a
# loaded machine they measure the load as well,
# so the load average is printed beside them.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROWS=${1:-100000}
BUILD=build/console_grid/bench-release
WORK=$BUILD/console-grid-bench
mkdir -p "$WORK/home" "$WORK/runtime"
chmod 700 "$WORK/runtime"
command -v sqlite3 >/dev/null || { echo "sqlite3 (package sqlite3) is missing"; exit 1; }
if ! /usr/bin/python3 -c "import xlsxwriter" 2>/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y -qq python3-xlsxwriter >/dev/null; else sudo apt-get install -y -qq python3-xlsxwriter >/dev/null; fi
fi

# GCC 12 reports a false -Wrestrict inside std::string at -O3; it is no error here.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
cmake --build "$BUILD" --target qvc_widgets >/dev/null
CONSOLE_LIBS=$BUILD/src/qtapps/qvconsole
/usr/lib/qt6/libexec/moc bench/console_grid/console_grid.cpp -o "$WORK/console_grid.moc"
g++ -O2 -std=c++20 -fPIC -I. -Isrc -I"$WORK" $(pkg-config --cflags Qt6Widgets Qt6Xml) -o "$WORK/console_grid" \
  bench/console_grid/console_grid.cpp "$CONSOLE_LIBS/widgets/libqvc_widgets.a" "$CONSOLE_LIBS/meta/libqvc_meta.a" \
  "$CONSOLE_LIBS/exec/libqvc_exec.a" "$CONSOLE_LIBS/settings/libqvc_settings.a" \
  $(pkg-config --libs Qt6Widgets Qt6Xml xlsxwriter) -lodbc -lpthread

# The rows, made once per size: integers, texts (every tenth note empty),
# reals, dates and codes.
DB=$WORK/grid-$ROWS.db
if [ ! -f "$DB" ]; then
  sqlite3 "$DB.part" <<SQL
create table grid (ID integer, NAME text, AMOUNT real, ODATE text, QTY integer, CITY text, PRICE real,
                   NOTE text, CODE text, RATIO real);
with recursive n(i) as (select 1 union all select i + 1 from n where i < $ROWS)
insert into grid
select i, 'customer ' || i, i * 1.25 + 0.5, date('2000-01-01', '+' || (i % 9000) || ' days'), i % 97,
       'city ' || (i % 500), round(i * 0.37, 2),
       case when i % 10 = 0 then '' else 'note ' || (i % 1000) || ' of the order' end,
       char(65 + i % 26) || char(65 + i % 7), (i % 1000) / 7.0
  from n;
SQL
  mv "$DB.part" "$DB"
fi

export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$PWD/$WORK/runtime HOME=$PWD/$WORK/home
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
${BENCH_WRAP:-} "$WORK/console_grid" "$DB" "$PWD/bench/console_grid/xlsx_peer.py" "$PWD/$WORK" ${2:-}
