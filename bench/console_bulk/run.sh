#!/usr/bin/env bash
# The console's import, export, load and unload jobs against the
# command-line tools that use the same libraries: a generated CSV
# (bench/bulk/gen_csv.py) imported by the console's Importer and by qvimport
# and loaded by its Loader and by qvloader into a qvtestserver that only
# reads, checks and counts IMPORT data (--bulk-sink), and the same rows
# exported by the console's Exporter and by qvexport and unloaded by its
# Unloader and by qvunloader from a qvtestserver that keeps them, all in one
# run, Release build, offscreen Qt. `cat` of the
# data file to /dev/null is the I/O floor. Prints MB/s, the console's ratio
# to the tool, the console's peak memory growth during a run against the
# tool's whole peak resident set, the same growth on 4 x the data (it should
# stay flat), and the progress events the GUI thread handled per second.
# Results are printed, never asserted.
#   bench/console_bulk/run.sh [MB]      data file of about MB megabytes
#                                       (default 1024) and of 4 x MB
#   REPEAT=N bench/console_bulk/run.sh  each run N times in turn, the
#                                       fastest kept (default 1)
set -euo pipefail
cd "$(dirname "$0")/../.."
MB=${1:-1024}
REPEAT=${REPEAT:-1}
BUILD=build/console_bulk/bench-release
WORK=$PWD/$BUILD/console-bulk-bench
rm -rf "$WORK"
mkdir -p "$WORK/sink" "$WORK/data"

# GCC 12 reports a false -Wrestrict inside std::string at -O3; it is no error here.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_BENCH=ON \
  -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
cmake --build "$BUILD" -j "${QV_JOBS:-3}" \
  --target qv7odbc qvtestserver qvsubmit qvloader qvunloader qvimport qvexport console_bulk_bench >/dev/null
g++ -O2 -std=c++20 -o "$WORK/measure" bench/bulk/measure.cpp
gcc -O2 -shared -fPIC -o "$WORK/alloc_count.so" bench/bulk/alloc_count.c -ldl
TOOLS=$PWD/$BUILD/src/apps
CONSOLE=$PWD/$BUILD/bench/console_bulk/console_bulk_bench

# Rows for the size asked: gen_csv.py's rows are alike in length.
python3 bench/bulk/gen_csv.py 10000 "$WORK/sample.csv"
ROWS=$(python3 -c "import os; print(int($MB * 1048576 * 10000 / os.path.getsize('$WORK/sample.csv')))")
ROWS4=$((ROWS * 4))
echo "generating $ROWS and $ROWS4 rows"
python3 bench/bulk/gen_csv.py "$ROWS" "$WORK/t1.csv"
python3 bench/bulk/gen_csv.py "$ROWS4" "$WORK/t4.csv"

# Two servers: the sink for the imports, the one that keeps rows for the
# exports (its data source is "bench"; the sink's is added as "sink").
PASSWORD=bench-pw
source bench/lib/testserver.sh
bench_start_server "$BUILD" "$WORK/sink" "$PASSWORD" --db "$WORK/sink/sink.db" --bulk-sink
SINK_SERVER=$SERVER SINK_PORT=$PORT
bench_start_server "$BUILD" "$WORK/data" "$PASSWORD" --db "$WORK/data/data.db"
trap 'kill "$SERVER" "$SINK_SERVER" 2>/dev/null || true' EXIT
printf '[sink]\nDriver=Brenvik QV7\nServerAddress=127.0.0.1\nServerPort=%s\n' "$SINK_PORT" >>"$WORK/data/odbc.ini"
export BRENVIK_COPYRIGHT_MESSAGE=off

COLUMNS_SQL="(I INTEGER, NAME VARCHAR(20), AMOUNT DECIMAL(12,2), D DATE, TS TIMESTAMP, X DOUBLE PRECISION)"
printf 'create table T1 %s;\ncreate table T4 %s;\n' "$COLUMNS_SQL" "$COLUMNS_SQL" >"$WORK/create.sql"
for dsn in bench sink; do
  "$TOOLS/qvsubmit/qvsubmit" -s "$dsn" sys -p "$PASSWORD" "$WORK/create.sql" >/dev/null
done
echo "loading the rows the exports read"
"$TOOLS/qvloader/qvloader" -s bench -u sys -p "$PASSWORD" -q --no-stats T1 "$WORK/t1.csv"
"$TOOLS/qvloader/qvloader" -s bench -u sys -p "$PASSWORD" -q --no-stats T4 "$WORK/t4.csv"

RESULTS=$WORK/results.txt
: >"$RESULTS"
# measured NAME SCALE BYTES [--stdout FILE] -- command...: wall, CPU and
# peak memory of the whole process, one candidate line; BYTES given as a
# file name is that file's size after the run.
measured() {
  local name=$1 scale=$2 bytes=$3
  shift 3
  local output=$WORK/$name.$scale.out
  if [ "$1" = --stdout ]; then
    output=$2
    shift 2
  fi
  shift
  rm -f "$WORK/m.txt"
  "$WORK/measure" "$WORK/m.txt" "$WORK/alloc_count.so" --stdout "$output" -- "$@" 2>"$WORK/$name.$scale.err" ||
    { echo "$name failed:"; cat "$WORK/$name.$scale.err"; }
  [ "$output" = /dev/null ] && : >"$WORK/$name.$scale.out"
  [ -f "$bytes" ] && bytes=$(stat -c %s "$bytes")
  # name scale bytes wall user sys maxrss allocations exit [console line]
  echo "$name $scale $bytes $(cat "$WORK/m.txt") $(cat "$WORK/$name.$scale.out" | tail -1)" >>"$RESULTS"
}

for scale in 1 4; do
  csv=$WORK/t$scale.csv out=$WORK/out.csv
  echo "measuring on $(stat -c %s "$csv") bytes"
  for _ in $(seq 1 "$REPEAT"); do
    measured cat "$scale" "$csv" --stdout /dev/null -- cat "$csv"
    measured qvimport "$scale" "$csv" -- "$TOOLS/qvimport/qvimport" /s sink sys /p "$PASSWORD" /n /ns /f csv "$csv" "T$scale"
    measured console.import "$scale" "$csv" -- "$CONSOLE" import sink "$PASSWORD" "$csv" "T$scale"
    measured qvexport "$scale" "$out" -- "$TOOLS/qvexport/qvexport" /s bench sys /p "$PASSWORD" /n /f csv /d "$out" "T$scale"
    rm -f "$out"
    measured console.export "$scale" "$out" -- "$CONSOLE" export bench "$PASSWORD" "$out" "T$scale"
    rm -f "$out"
    measured qvloader "$scale" "$csv" -- "$TOOLS/qvloader/qvloader" -s sink -u sys -p "$PASSWORD" -q --no-stats "T$scale" "$csv"
    measured console.load "$scale" "$csv" -- "$CONSOLE" load sink "$PASSWORD" "$csv" "T$scale"
    measured qvunloader "$scale" "$out" -- "$TOOLS/qvunloader/qvunloader" -s bench -u sys -p "$PASSWORD" -q -o "$out" -t "T$scale"
    rm -f "$out"
    measured console.unload "$scale" "$out" -- "$CONSOLE" unload bench "$PASSWORD" "$out" "T$scale"
    rm -f "$out"
  done
done

echo "qvtestserver (--bulk-sink for the imports); $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$RESULTS" <<'PY'
import sys
runs = {}
for line in open(sys.argv[1]):
    f = line.split()
    if len(f) < 9:
        continue
    name, scale = f[0], int(f[1])
    r = {"bytes": int(f[2]), "wall": float(f[3]), "rss": int(f[6])}
    # measure's wall user sys maxrss allocations exit, then the console's
    # seconds bytes events busiest_10s rss_before growth status
    if name.startswith("console") and len(f) >= 16:
        r.update(run=float(f[9]), events=int(f[11]), busiest=int(f[12]), growth=int(f[14]), ok=f[15] == "0")
    key = (name, scale)
    seconds = r.get("run", r["wall"])
    if key not in runs or seconds < runs[key].get("run", runs[key]["wall"]):
        runs[key] = r
def mbs(r):
    return r["bytes"] / 1048576 / r.get("run", r["wall"])
print("%-16s %5s %10s %9s %9s %12s" % ("run", "scale", "MB", "seconds", "MB/s", "peak RSS MB"))
for (name, scale), r in sorted(runs.items(), key=lambda kv: (kv[0][1], kv[0][0])):
    print("%-16s %5d %10.1f %9.2f %9.1f %12.1f" % (name, scale, r["bytes"] / 1048576, r.get("run", r["wall"]), mbs(r),
                                                   r["rss"] / 1024))
print()
for kind, tool in (("import", "qvimport"), ("export", "qvexport"), ("load", "qvloader"), ("unload", "qvunloader")):
    for scale in (1, 4):
        c, t = runs.get(("console." + kind, scale)), runs.get((tool, scale))
        if not c or not t or "growth" not in c:
            print("console %s x%d: no figures" % (kind, scale))
            continue
        ratio = mbs(c) / mbs(t)
        # A run reports at its start and at its end besides once a second;
        # the ten-second window keeps a busy GUI thread's queue from
        # counting as extra events.
        print("console %s x%d: %.1f MB/s, %.3f of %s (target >= 0.95: %s); growth %.1f MB, %s's peak %.1f MB "
              "(target <=: %s); %d progress events in %.1f s, at most %d in any 10 s (target: about 1 a second: %s)%s"
              % (kind, scale, mbs(c), ratio, tool, "met" if ratio >= 0.95 else "NOT met", c["growth"] / 1024, tool,
                 t["rss"] / 1024, "met" if c["growth"] <= t["rss"] else "NOT met", c["events"], c["run"], c["busiest"],
                 "met" if c["events"] <= c["run"] + 2 and c["busiest"] <= 11 else "NOT met",
                 "" if c["ok"] else " (the run FAILED)"))
    one, four = runs.get(("console." + kind, 1)), runs.get(("console." + kind, 4))
    if one and four and "growth" in one and "growth" in four and one["growth"] > 0:
        change = four["growth"] / one["growth"] - 1
        print("console %s memory on 4 x the data: %+.1f %% (target within 10 %%: %s)"
              % (kind, change * 100, "met" if abs(change) <= 0.10 else "NOT met"))
cat = runs.get(("cat", 1))
if cat:
    print("I/O floor (cat): %.1f MB/s" % mbs(cat))
PY
