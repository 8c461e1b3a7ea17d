#!/usr/bin/env bash
# The bulk tools against PostgreSQL's COPY: one generated CSV (INTEGER,
# VARCHAR(20), DECIMAL(12,2), DATE, TIMESTAMP, DOUBLE PRECISION) moved in and
# out by qvloader, qvunloader, qvimport (CSV, parameterised inserts, direct
# NRB) and qvexport (CSV, NRB) through the Release driver and qvtestserver,
# and by psql's \copy through a throw-away PostgreSQL cluster, in one run.
# Prints wall MB/s and rows/s, client CPU per row and per MB (getrusage of
# the child), PostgreSQL's backend CPU per row (/proc of the backend, read
# through pg_read_file), peak RSS, allocations per record, the ratios against
# psql and whether the targets are met, and the least ratio any client could
# reach on the NRB paths (a tool's start-up plus the kernel's cost of moving
# the bytes with no protocol, bench/bulk/floor.cpp). Results are printed,
# never asserted.
#
#   bench/bulk/run.sh [ROWS]      default 1000000 rows; every run is repeated
#                                 on 4 x ROWS to see that memory stays flat.
#   REPEAT=N bench/bulk/run.sh    each run N times (default 1), the one with
#                                 the least CPU kept: on a shared machine the
#                                 CPU times of single runs move by up to 2x.
#                                 The repeats take the runs in turn.
# Needs root (to apt-get install postgresql when missing and to run the
# cluster as the postgres user) or that package and a non-root user.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROWS=${1:-1000000}
ROWS4=$((ROWS * 4))
REPEAT=${REPEAT:-1}
BUILD=build/real/bench-release
WORK=$PWD/$BUILD/bulk-bench
rm -rf "$WORK"
mkdir -p "$WORK"

dpkg -s postgresql >/dev/null 2>&1 || { echo "installing postgresql"; apt-get install -y postgresql >/dev/null; }
PGBIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)

# GCC 12 reports a false -Wrestrict inside std::string at -O3; it is no error here.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
cmake --build "$BUILD" -j4 --target qv7odbc qvtestserver qvsubmit qvloader qvunloader qvimport qvexport >/dev/null
g++ -O2 -std=c++20 -o "$WORK/measure" bench/bulk/measure.cpp
g++ -O2 -std=c++20 -o "$WORK/floor" bench/bulk/floor.cpp
gcc -O2 -shared -fPIC -o "$WORK/alloc_count.so" bench/bulk/alloc_count.c -ldl
DRIVER=$PWD/$BUILD/src/libs/nrvodbc/libqv7odbc.so
TOOLS=$PWD/$BUILD/src/apps

echo "generating $ROWS and $ROWS4 rows"
python3 bench/bulk/gen_csv.py "$ROWS" "$WORK/t1.csv"
python3 bench/bulk/gen_csv.py "$ROWS4" "$WORK/t4.csv"

PGDIR=$(mktemp -d /tmp/qv-bench-pg.XXXXXX)
SERVERS=()
AS_PG=()
if [ "$(id -u)" = 0 ]; then
  chown postgres: "$PGDIR"
  AS_PG=(runuser -u postgres --)
fi
cleanup() {
  for pid in "${SERVERS[@]}"; do kill "$pid" 2>/dev/null || true; done
  "${AS_PG[@]}" "$PGBIN/pg_ctl" -D "$PGDIR/data" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$PGDIR"
}
trap cleanup EXIT

# Two qvtestservers: one that keeps the rows (in a file, like a server
# keeps its data) for the unloads, one whose IMPORT only reads, checks and
# counts, so that the loads measure the clients.
PASSWORD=bench-pw
start_server() { # name, extra options...
  local name=$1
  shift
  "$BUILD/tests/server/qvtestserver" --listen 127.0.0.1:0 --db "$WORK/$name.db" --sys-password "$PASSWORD" "$@" \
    >"$WORK/$name.out" 2>&1 &
  SERVERS+=($!)
  local port=
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$WORK/$name.out" | head -1)
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { echo "qvtestserver $name did not start"; cat "$WORK/$name.out"; exit 1; }
  printf '[%s]\nDriver=Brenvik QV7\nServerAddress=127.0.0.1\nServerPort=%s\nSSLEnabled=N\n\n' "$name" "$port" \
    >>"$WORK/odbc.ini"
}
printf '[Brenvik QV7]\nDriver=%s\n' "$DRIVER" >"$WORK/odbcinst.ini"
: >"$WORK/odbc.ini"
start_server qv
start_server sink --bulk-sink
export ODBCSYSINI=$WORK ODBCINI=$WORK/odbc.ini BRENVIK_COPYRIGHT_MESSAGE=off

# PostgreSQL on loopback, trusting local connections, in the temporary folder.
PGPORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"${AS_PG[@]}" "$PGBIN/initdb" -D "$PGDIR/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >"$WORK/initdb.out"
"${AS_PG[@]}" "$PGBIN/pg_ctl" -D "$PGDIR/data" -l "$PGDIR/log" -w \
  -o "-c listen_addresses=127.0.0.1 -p $PGPORT -k $PGDIR -c fsync=off -c synchronous_commit=off" start >/dev/null
PSQL=("$PGBIN/psql" -X -q -h 127.0.0.1 -p "$PGPORT" -U postgres -d postgres -v ON_ERROR_STOP=1)

COLUMNS_SQL="(I INTEGER, NAME VARCHAR(20), AMOUNT DECIMAL(12,2), D DATE, TS TIMESTAMP, X DOUBLE PRECISION)"
"${PSQL[@]}" -c "create table t $COLUMNS_SQL"
printf 'create table T1 %s;\ncreate table T4 %s;\ncreate table P1 %s;\ncreate table P4 %s;\n' \
  "$COLUMNS_SQL" "$COLUMNS_SQL" "$COLUMNS_SQL" "$COLUMNS_SQL" >"$WORK/create.sql"
for dsn in qv sink; do
  "$TOOLS/qvsubmit/qvsubmit" -s "$dsn" sys -p "$PASSWORD" "$WORK/create.sql" >/dev/null
done
# The rows the unloads and exports read, and the dumps the direct NRB
# imports read.
"$TOOLS/qvloader/qvloader" -s qv -u sys -p "$PASSWORD" -q T1 "$WORK/t1.csv"
"$TOOLS/qvloader/qvloader" -s qv -u sys -p "$PASSWORD" -q T4 "$WORK/t4.csv"
"$TOOLS/qvunloader/qvunloader" -s qv -u sys -p "$PASSWORD" -q -w -o "$WORK/t1.nrb" -t T1
"$TOOLS/qvunloader/qvunloader" -s qv -u sys -p "$PASSWORD" -q -w -o "$WORK/t4.nrb" -t T4

RESULTS=$WORK/results.txt
: >"$RESULTS"
# keep_least NAME SCALE: of that run's candidate lines (name scale rows
# bytes wall user sys ... backend_ticks), the successful one with the least
# user + system + backend time goes to the results.
keep_least() {
  python3 -c '
import sys
lines = [l.split() for l in open(sys.argv[1]) if l.strip()]
ok = [l for l in lines if len(l) > 10 and l[9] == "0"] or lines
print(" ".join(min(ok, key=lambda l: float(l[5]) + float(l[6]) + float(l[10]) / 100.0)))' \
    "$WORK/candidates.$1.$2" >>"$RESULTS"
}
rows_of() { [ "$1" = 4 ] && echo "$ROWS4" || echo "$ROWS"; }
size() { stat -c %s "$1"; }
# run NAME SCALE BYTES -- command...: one measured run, added to the run's
# candidates. BYTES given as an output file's name is that file's size
# after the run.
run() {
  local name=$1 scale=$2 bytes=$3
  shift 3
  rm -f "$WORK/m.txt"
  "$WORK/measure" "$WORK/m.txt" "$WORK/alloc_count.so" "$@" >"$WORK/$name.$scale.log" 2>&1 || true
  [ -f "$bytes" ] && bytes=$(size "$bytes")
  echo "$name $scale $(rows_of "$scale") $bytes $(cat "$WORK/m.txt") 0" >>"$WORK/candidates.$name.$scale"
}
# psql_run NAME SCALE BYTES COPY-COMMAND: a \copy with the backend's CPU
# time read before and after it from its own /proc entry.
psql_run() {
  local name=$1 scale=$2 bytes=$3 copy=$4
  cat >"$WORK/copy.sql" <<SQL
\pset tuples_only on
\pset format unaligned
\o $WORK/pg_before
select pg_read_file('/proc/self/stat');
\o
$copy
\o $WORK/pg_after
select pg_read_file('/proc/self/stat');
\o
SQL
  # A load starts from an empty table each time.
  [ "$name" = psql.from ] && "${PSQL[@]}" -c "truncate t"
  rm -f "$WORK/m.txt"
  "$WORK/measure" "$WORK/m.txt" "$WORK/alloc_count.so" -- "${PSQL[@]}" -f "$WORK/copy.sql" \
    >"$WORK/$name.$scale.log" 2>&1 || true
  local ticks
  ticks=$(python3 -c '
import sys
def cpu(path):
    text = open(path).read()
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])
print(cpu(sys.argv[2]) - cpu(sys.argv[1]))' "$WORK/pg_before" "$WORK/pg_after")
  echo "$name $scale $(rows_of "$scale") $bytes $(cat "$WORK/m.txt") $ticks" >>"$WORK/candidates.$name.$scale"
}

LOGIN=(-s qv -u sys -p "$PASSWORD")
SINK=(-s sink -u sys -p "$PASSWORD")
NAMES=(qvloader qvimport.csv qvimport.pi qvimport.nrb qvunloader.csv qvunloader.nrb qvexport.csv qvexport.nrb
  psql.from psql.to)
# The repeats go round every run in turn rather than one run after the
# other: what the machine's other load does to the CPU figures then falls
# on all of them alike, and the ratios keep their meaning.
for scale in 1 4; do
  csv=$WORK/t$scale.csv nrb=$WORK/t$scale.nrb
  echo "measuring the runs on $(rows_of "$scale") rows"
  for _ in $(seq 1 "$REPEAT"); do
    run qvloader "$scale" "$(size "$csv")" -- "$TOOLS/qvloader/qvloader" "${SINK[@]}" -q --no-stats "T$scale" "$csv"
    run qvimport.csv "$scale" "$(size "$csv")" -- "$TOOLS/qvimport/qvimport" /s sink sys /p "$PASSWORD" /n /ns \
      /f csv "$csv" "T$scale"
    run qvimport.pi "$scale" "$(size "$csv")" -- "$TOOLS/qvimport/qvimport" /s sink sys /p "$PASSWORD" /n /ns /pi \
      /d /f csv "$csv" "P$scale"
    run qvimport.nrb "$scale" "$(size "$nrb")" -- "$TOOLS/qvimport/qvimport" /s sink sys /p "$PASSWORD" /n /ns /b \
      /f nrb "$nrb" "T$scale"
    run qvunloader.csv "$scale" "$WORK/out.csv" -- "$TOOLS/qvunloader/qvunloader" "${LOGIN[@]}" -q \
      -o "$WORK/out.csv" -t "T$scale"
    run qvunloader.nrb "$scale" "$WORK/out.nrb" -- "$TOOLS/qvunloader/qvunloader" "${LOGIN[@]}" -q -w \
      -o "$WORK/out.nrb" -t "T$scale"
    rm -f "$WORK/out.csv" "$WORK/out.nrb"
    run qvexport.csv "$scale" "$WORK/out.csv" -- "$TOOLS/qvexport/qvexport" /s qv sys /p "$PASSWORD" /n /f csv \
      /d "$WORK/out.csv" "T$scale"
    run qvexport.nrb "$scale" "$WORK/out.nrb" -- "$TOOLS/qvexport/qvexport" /s qv sys /p "$PASSWORD" /n /b /f nrb \
      /d "$WORK/out.nrb" "T$scale"
    rm -f "$WORK/out.csv" "$WORK/out.nrb"
    psql_run psql.from "$scale" "$(size "$csv")" "\\copy t from '$csv' with (format csv)"
    psql_run psql.to "$scale" "$(size "$csv")" "\\copy t to '$WORK/out.csv' with (format csv)"
    rm -f "$WORK/out.csv"
  done
  for name in "${NAMES[@]}"; do keep_least "$name" "$scale"; done
done

# What any client pays whatever it does: a tool's start-up (qvloader on
# three rows: loading the driver manager and the driver, login, set-up) and
# the kernel's part of moving the NRB dump's bytes over loopback with no
# protocol at all.
head -3 "$WORK/t1.csv" >"$WORK/t0.csv"
for _ in $(seq 1 "$REPEAT"); do
  run startup 1 "$(size "$WORK/t0.csv")" -- "$TOOLS/qvloader/qvloader" "${SINK[@]}" -q --no-stats T1 "$WORK/t0.csv"
done
keep_least startup 1
FLOOR=$WORK/floor.txt
: >"$FLOOR"
for mode in send sendfile recv splice; do
  for _ in $(seq 1 "$REPEAT"); do
    "$WORK/floor" "$mode" "$WORK/t1.nrb" "$WORK/floor.out"
  done | sort -k3 -n | head -1 >>"$FLOOR"
done
rm -f "$WORK/floor.out"

echo "qvtestserver (--bulk-sink for the loads); PostgreSQL $("$PGBIN/postgres" --version | awk '{print $3}')"
python3 bench/bulk/report.py "$RESULTS" "$(getconf CLK_TCK)" "$FLOOR"
