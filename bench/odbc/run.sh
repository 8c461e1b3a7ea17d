#!/usr/bin/env bash
# The driver against a peer: the same ODBC program (odbc_bench.cpp) inserts
# and fetches rows of INTEGER, VARCHAR(20), DOUBLE PRECISION and DATE through
# our driver and qvtestserver, and through Debian's odbc-postgresql driver and
# a throw-away PostgreSQL cluster on loopback, in one run. Prints rows per
# second, client CPU per row and their ratios, the instructions per fetched
# row under callgrind, and small-statement latency, CPU and instructions
# against the loopback round trip. Results are printed, never asserted.
#
#   bench/odbc/run.sh [ROWS [SINGLE_ROWS [CALLGRIND_ROWS]]]
#     defaults 1000000 rows (parameter arrays of 1000, fetches), 100000 rows
#     inserted one per execution, 100000 rows fetched under callgrind.
# Needs root (to apt-get install postgresql, odbc-postgresql and valgrind when
# missing, and to run the cluster as the postgres user) or those packages and
# a non-root user.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROWS=${1:-1000000}
SINGLE_ROWS=${2:-100000}
CG_ROWS=${3:-100000}
BUILD=build/real/bench-release
WORK=$PWD/$BUILD/odbc-bench
mkdir -p "$WORK"

need=()
for pkg in postgresql odbc-postgresql valgrind; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing ${need[*]}"
  apt-get install -y "${need[@]}" >/dev/null
fi
PGBIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
PGODBC=$(ls /usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so 2>/dev/null || find /usr/lib -name psqlodbcw.so | head -1)

# GCC 12 reports a false -Wrestrict inside std::string at -O3; it is no error here.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
cmake --build "$BUILD" --target qv7odbc qvtestserver >/dev/null
# -rdynamic: the program's socket wrappers, which count system calls and
# round trips, come before libc's for the drivers it loads.
g++ -O2 -g -std=c++20 -rdynamic -o "$WORK/odbc_bench" bench/odbc/odbc_bench.cpp -lodbc -lpthread -ldl
DRIVER=$PWD/$BUILD/src/libs/nrvodbc/libqv7odbc.so

PGDIR=$(mktemp -d /tmp/qv-bench-pg.XXXXXX)
SERVER=
AS_PG=()
if [ "$(id -u)" = 0 ]; then
  chown postgres: "$PGDIR"
  AS_PG=(runuser -u postgres --)
fi
cleanup() {
  [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null || true
  "${AS_PG[@]}" "$PGBIN/pg_ctl" -D "$PGDIR/data" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$PGDIR"
}
trap cleanup EXIT

# qvtestserver with its database in a file, like a server keeps its data.
PASSWORD=bench-pw
rm -f "$WORK/qv.db"
"$BUILD/tests/server/qvtestserver" --listen 127.0.0.1:0 --db "$WORK/qv.db" --sys-password "$PASSWORD" \
  >"$WORK/server.out" 2>&1 &
SERVER=$!
PORT=
for _ in $(seq 1 100); do
  PORT=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$WORK/server.out" | head -1)
  [ -n "$PORT" ] && break
  sleep 0.05
done
[ -n "$PORT" ] || { echo "qvtestserver did not start"; cat "$WORK/server.out"; exit 1; }

# PostgreSQL on loopback, trusting local connections, in the temporary folder.
PGPORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"${AS_PG[@]}" "$PGBIN/initdb" -D "$PGDIR/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >"$WORK/initdb.out"
"${AS_PG[@]}" "$PGBIN/pg_ctl" -D "$PGDIR/data" -l "$PGDIR/log" -w \
  -o "-c listen_addresses=127.0.0.1 -p $PGPORT -k $PGDIR -c fsync=off -c synchronous_commit=off" start >/dev/null

cat >"$WORK/odbcinst.ini" <<INI
[Brenvik QV7]
Driver=$DRIVER
INI
: >"$WORK/odbc.ini"
export ODBCSYSINI=$WORK ODBCINI=$WORK/odbc.ini
QV="DRIVER={Brenvik QV7};SERVER=127.0.0.1:$PORT;UID=sys;PWD=$PASSWORD"
PG="DRIVER=$PGODBC;Servername=127.0.0.1;Port=$PGPORT;Database=postgres;Username=postgres;Password=x"

echo "driver: $DRIVER (Release); qvtestserver on $PORT; PostgreSQL $("$PGBIN/postgres" --version | awk '{print $3}') on $PGPORT through $PGODBC"
echo "$ROWS rows (parameter arrays of 1000 and fetches), $SINGLE_ROWS rows inserted one per execution"
"$WORK/odbc_bench" "$QV" BENCH "$ROWS" "$SINGLE_ROWS" >"$WORK/qv.txt"
"$WORK/odbc_bench" "$PG" BENCH "$ROWS" "$SINGLE_ROWS" >"$WORK/pg.txt"

# Instructions per fetched row: everything the client executes (driver
# manager, driver, libc) under callgrind, for a table of CALLGRIND_ROWS rows
# less the same program on an empty table, divided by the rows.
callgrind() {
  local conn=$1 name=$2 total=() prefix
  for prefix in CG CG0; do
    local n=$CG_ROWS
    [ "$prefix" = CG0 ] && n=0
    "$WORK/odbc_bench" "$conn" "$prefix" "$n" 1 load >/dev/null
    valgrind --tool=callgrind --callgrind-out-file="$WORK/callgrind.$name.$prefix" \
      "$WORK/odbc_bench" "$conn" "$prefix" 0 0 fetchonly >"$WORK/cg-$name.txt" 2>"$WORK/cg-$name.err"
    total+=("$(sed -n 's/^summary: *//p' "$WORK/callgrind.$name.$prefix")")
  done
  echo "fetch.ir_per_row $(((total[0] - total[1]) / CG_ROWS))" >>"$WORK/$name.txt"
}
callgrind "$QV" qv
callgrind "$PG" pg

# Instructions per small statement: the 2000 autocommit INSERTs or one-row
# SELECTs of the latency test under callgrind, less the same program that
# only makes its table, per statement.
callgrind_small() {
  local conn=$1 name=$2 what total
  declare -A t
  for what in setup insert select; do
    valgrind --tool=callgrind --callgrind-out-file="$WORK/callgrind.$name.small.$what" \
      "$WORK/odbc_bench" "$conn" CGS 0 0 "latency-$what" >/dev/null 2>>"$WORK/cg-$name.err"
    t[$what]=$(sed -n 's/^summary: *//p' "$WORK/callgrind.$name.small.$what")
  done
  echo "latency.insert.ir $(((t[insert] - t[setup]) / 2000))" >>"$WORK/$name.txt"
  echo "latency.select.ir $(((t[select] - t[setup]) / 2000))" >>"$WORK/$name.txt"
}
callgrind_small "$QV" qv
callgrind_small "$PG" pg

python3 - "$WORK/qv.txt" "$WORK/pg.txt" <<'PY'
import sys
def read(p):
    return {k: float(v) for k, v in (l.split() for l in open(p) if l.strip())}
qv, pg = read(sys.argv[1]), read(sys.argv[2])
print("%-42s %14s %14s %8s" % ("", "qv7odbc", "psqlodbc", "qv/pg"))
def row(label, key, fmt="%14.0f"):
    a, b = qv.get(key), pg.get(key)
    ratio = "%8.2f" % (a / b) if a and b else "%8s" % "-"
    print("%-42s " % label + (fmt % a if a is not None else "%14s" % "-") + " " +
          (fmt % b if b is not None else "%14s" % "-") + " " + ratio)
def wire(label, key):
    row(label + " round trips", key + ".round_trips", "%14.1f")
    row(label + " syscalls", key + ".syscalls", "%14.1f")
for what in ("fetch.rowset1", "fetch.rowset1000", "insert.rowset1", "insert.rowset1000"):
    row(what + " rows/s", what + ".rows_per_s")
    row(what + " CPU us/row", what + ".cpu_us_per_row", "%14.3f")
    wire(what + (" per query" if what.startswith("fetch") else " per execute"), what)
row("fetch instructions/row", "fetch.ir_per_row")
row("autocommit INSERT us", "latency.insert.us", "%14.1f")
row("autocommit INSERT CPU us", "latency.insert.cpu_us", "%14.1f")
row("autocommit INSERT instructions", "latency.insert.ir")
wire("autocommit INSERT", "latency.insert")
row("one-row SELECT us", "latency.select.us", "%14.1f")
row("one-row SELECT CPU us", "latency.select.cpu_us", "%14.1f")
row("one-row SELECT instructions", "latency.select.ir")
wire("one-row SELECT", "latency.select")
row("loopback round trip us", "rtt.us", "%14.1f")
row("loopback round trip CPU us", "rtt.cpu_us", "%14.1f")
PY
