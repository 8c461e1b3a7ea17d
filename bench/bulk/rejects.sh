#!/usr/bin/env bash
# Rows the server refuses: qvloader and qvimport load a CSV of two rows the
# server takes and N rows it refuses (each repeats the first row's primary
# key), so that every refused row goes to the tool's rejects file, at N =
# 10,000, 70,000 and 200,000; the peer is the same tool loading N + 2 rows
# the server takes, in the same run. Prints for each run the wall time, the
# rows per second, the client's CPU and allocations per row (getrusage of
# the child, alloc_count.so), the records in the rejects file, the exit
# status, and the time per row at each N against the smallest N: a cost
# linear in the count keeps that near 1 (or below, as start-up spreads).
# Results are printed, never asserted.
#
#   bench/bulk/rejects.sh [N...]   default 10000 70000 200000
#   REPEAT=R bench/bulk/rejects.sh each run R times (default 1), the one
#                                  with the least wall time kept.
set -euo pipefail
cd "$(dirname "$0")/../.."
COUNTS=("$@")
[ ${#COUNTS[@]} -gt 0 ] || COUNTS=(10000 70000 200000)
REPEAT=${REPEAT:-1}
BUILD=build/real/bench-release
WORK=$PWD/$BUILD/rejects-bench
rm -rf "$WORK"
mkdir -p "$WORK"

# GCC 12 reports a false -Wrestrict inside std::string at -O3; it is no error here.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
cmake --build "$BUILD" -j"${QV_JOBS:-3}" --target qv7odbc qvtestserver qvsubmit qvloader qvimport >/dev/null
g++ -O2 -std=c++20 -o "$WORK/measure" bench/bulk/measure.cpp
gcc -O2 -shared -fPIC -o "$WORK/alloc_count.so" bench/bulk/alloc_count.c -ldl
DRIVER=$PWD/$BUILD/src/libs/nrvodbc/libqv7odbc.so
TOOLS=$PWD/$BUILD/src/apps

PASSWORD=bench-pw
"$BUILD/tests/server/qvtestserver" --listen 127.0.0.1:0 --db "$WORK/qv.db" --sys-password "$PASSWORD" \
  >"$WORK/server.out" 2>&1 &
SERVER=$!
trap 'kill "$SERVER" 2>/dev/null || true' EXIT
PORT=
for _ in $(seq 1 100); do
  PORT=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$WORK/server.out" | head -1)
  [ -n "$PORT" ] && break
  sleep 0.05
done
[ -n "$PORT" ] || { echo "qvtestserver did not start"; cat "$WORK/server.out"; exit 1; }
printf '[Brenvik QV7]\nDriver=%s\n' "$DRIVER" >"$WORK/odbcinst.ini"
printf '[qv]\nDriver=Brenvik QV7\nServerAddress=127.0.0.1\nServerPort=%s\nSSLEnabled=N\n' "$PORT" >"$WORK/odbc.ini"
export ODBCSYSINI=$WORK ODBCINI=$WORK/odbc.ini BRENVIK_COPYRIGHT_MESSAGE=off

# A fresh table R (I INTEGER PRIMARY KEY, N INTEGER) before every run.
fresh_table() {
  printf 'drop table R;\ncreate table R (I INTEGER PRIMARY KEY, N INTEGER);\n' >"$WORK/fresh.sql"
  "$TOOLS/qvsubmit/qvsubmit" -s qv sys -p "$PASSWORD" "$WORK/fresh.sql" >/dev/null 2>&1 || true
}

RESULTS=$WORK/results.txt
: >"$RESULTS"
# run NAME N REJECTS -- command...: one measured run on a fresh table; the
# line keeps NAME N, what measure wrote (wall user sys maxrss allocs exit
# status) and the records in REJECTS.
run() {
  local name=$1 n=$2 rejects=$3
  shift 4
  local best=
  for _ in $(seq 1 "$REPEAT"); do
    fresh_table
    rm -f "$WORK/m.txt" "$rejects"
    "$WORK/measure" "$WORK/m.txt" "$WORK/alloc_count.so" -- "$@" >"$WORK/$name.$n.log" 2>&1 || true
    local records=0
    [ -f "$rejects" ] && records=$(wc -l <"$rejects")
    local line="$name $n $(cat "$WORK/m.txt") $records"
    if [ -z "$best" ] || python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)' \
      "$(echo "$line" | awk '{print $3}')" "$(echo "$best" | awk '{print $3}')"; then
      best=$line
    fi
  done
  echo "$best" >>"$RESULTS"
}

for n in "${COUNTS[@]}"; do
  echo "measuring $n refused rows"
  python3 - "$n" "$WORK/refused.$n.csv" "$WORK/taken.$n.csv" <<'PY'
import sys
n = int(sys.argv[1])
with open(sys.argv[2], "w") as f:
    f.write("1,0\n")
    f.writelines("1,%d\n" % k for k in range(1, n + 1))
    f.write("2,0\n")
with open(sys.argv[3], "w") as f:
    f.writelines("%d,0\n" % k for k in range(1, n + 3))
PY
  refused=$WORK/refused.$n.csv taken=$WORK/taken.$n.csv
  LOADER=("$TOOLS/qvloader/qvloader" -s qv -u sys -p "$PASSWORD" -q --no-stats --max-conversion-errors unlimited)
  IMPORT=("$TOOLS/qvimport/qvimport" /s qv sys /p "$PASSWORD" /n /ns /ne all /f csv)
  run qvloader.refused "$n" "$WORK/loader.bad" -- "${LOADER[@]}" -b "$WORK/loader.bad" R "$refused"
  run qvloader.taken "$n" "$WORK/loader.bad" -- "${LOADER[@]}" -b "$WORK/loader.bad" R "$taken"
  run qvimport.refused "$n" "$WORK/import.err" -- "${IMPORT[@]}" /er "$WORK/import.err" "$refused" R
  run qvimport.taken "$n" "$WORK/import.err" -- "${IMPORT[@]}" /er "$WORK/import.err" "$taken" R
done

python3 - "$RESULTS" <<'PY'
import sys
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
print("%-17s %7s %8s %9s %10s %10s %8s %6s %7s" %
      ("run", "N", "wall s", "rows/s", "cpu us/row", "allocs/row", "rejects", "exit", "per-row"))
first = {}
for name, n, wall, user, sys_, rss, allocs, status, records in rows:
    n, wall, cpu = int(n), float(wall), float(user) + float(sys_)
    per_row = wall / n
    base = first.setdefault(name, per_row)
    print("%-17s %7d %8.2f %9.0f %10.2f %10.1f %8s %6s %7.2f" %
          (name, n, wall, n / wall, cpu * 1e6 / n, int(allocs) / n, records, status, per_row / base))
PY
