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
#   REPEAT=N bench/console_bulk/run.sh  each run N times in turn; the
#                                       table gives the fastest and the
#                                       median of the N (default 1)
#   KINDS="import unload" SCALES=1      only those jobs (default all four)
#                                       and sizes (default 1 and 4)
#   PIN="0 1"                           the console and the tools on these
#                                       cores, the servers on the others
set -euo pipefail
cd "$(dirname "$0")/../.."
MB=${1:-1024}
REPEAT=${REPEAT:-1}
KINDS=${KINDS:-import export load unload}
SCALES=${SCALES:-1 4}
PIN=${PIN:-}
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
case " $SCALES " in *" 4 "*) python3 bench/bulk/gen_csv.py "$ROWS4" "$WORK/t4.csv" ;; *) : >"$WORK/t4.csv" ;; esac

# Two servers: the sink for the imports, the one that keeps rows for the
# exports (its data source is "bench"; the sink's is added as "sink").
PASSWORD=bench-pw
source bench/lib/testserver.sh
# With PIN the servers keep off the measured programs' cores.
SERVER_CORES=
if [ -n "$PIN" ]; then
  SERVER_CORES=$(python3 -c "import os; pin={int(c) for c in '$PIN'.split()}; print(','.join(str(c) for c in range(os.cpu_count()) if c not in pin))")
fi
server_pin() { if [ -n "$SERVER_CORES" ]; then taskset -pc "$SERVER_CORES" "$1" >/dev/null; fi; }
bench_start_server "$BUILD" "$WORK/sink" "$PASSWORD" --db "$WORK/sink/sink.db" --bulk-sink
SINK_SERVER=$SERVER SINK_PORT=$PORT
server_pin "$SINK_SERVER"
bench_start_server "$BUILD" "$WORK/data" "$PASSWORD" --db "$WORK/data/data.db"
server_pin "$SERVER"
trap 'kill "$SERVER" "$SINK_SERVER" 2>/dev/null || true' EXIT
printf '[sink]\nDriver=Brenvik QV7\nServerAddress=127.0.0.1\nServerPort=%s\n' "$SINK_PORT" >>"$WORK/data/odbc.ini"
export BRENVIK_COPYRIGHT_MESSAGE=off
# Qt wants a runtime folder; without one it makes /tmp/runtime-$USER.
mkdir -p -m 700 "$WORK/runtime"
export XDG_RUNTIME_DIR=$WORK/runtime

COLUMNS_SQL="(I INTEGER, NAME VARCHAR(20), AMOUNT DECIMAL(12,2), D DATE, TS TIMESTAMP, X DOUBLE PRECISION)"
printf 'create table T1 %s;\ncreate table T4 %s;\n' "$COLUMNS_SQL" "$COLUMNS_SQL" >"$WORK/create.sql"
for dsn in bench sink; do
  "$TOOLS/qvsubmit/qvsubmit" -s "$dsn" sys -p "$PASSWORD" "$WORK/create.sql" >/dev/null
done
echo "loading the rows the exports read"
for scale in $SCALES; do
  "$TOOLS/qvloader/qvloader" -s bench -u sys -p "$PASSWORD" -q --no-stats "T$scale" "$WORK/t$scale.csv"
done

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
  ${PIN:+taskset -c "${PIN// /,}"} "$WORK/measure" "$WORK/m.txt" "$WORK/alloc_count.so" --stdout "$output" -- "$@" 2>"$WORK/$name.$scale.err" ||
    { echo "$name failed:"; cat "$WORK/$name.$scale.err"; }
  [ "$output" = /dev/null ] && : >"$WORK/$name.$scale.out"
  [ -f "$bytes" ] && bytes=$(stat -c %s "$bytes")
  # name scale bytes wall user sys maxrss allocations exit [console line]
  echo "$name $scale $bytes $(cat "$WORK/m.txt") $(cat "$WORK/$name.$scale.out" | tail -1)" >>"$RESULTS"
}

wants() { case " $KINDS " in *" $1 "*) return 0 ;; esac; return 1; }
for scale in $SCALES; do
  csv=$WORK/t$scale.csv out=$WORK/out.csv
  echo "measuring on $(stat -c %s "$csv") bytes"
  for _ in $(seq 1 "$REPEAT"); do
    echo "  load $(cut -d' ' -f1-3 /proc/loadavg)"
    measured cat "$scale" "$csv" --stdout /dev/null -- cat "$csv"
    if wants import; then
      measured qvimport "$scale" "$csv" -- "$TOOLS/qvimport/qvimport" /s sink sys /p "$PASSWORD" /n /ns /f csv "$csv" "T$scale"
      measured console.import "$scale" "$csv" -- "$CONSOLE" import sink "$PASSWORD" "$csv" "T$scale"
    fi
    if wants export; then
      measured qvexport "$scale" "$out" -- "$TOOLS/qvexport/qvexport" /s bench sys /p "$PASSWORD" /n /f csv /d "$out" "T$scale"
      rm -f "$out"
      measured console.export "$scale" "$out" -- "$CONSOLE" export bench "$PASSWORD" "$out" "T$scale"
      rm -f "$out"
    fi
    if wants load; then
      measured qvloader "$scale" "$csv" -- "$TOOLS/qvloader/qvloader" -s sink -u sys -p "$PASSWORD" -q --no-stats "T$scale" "$csv"
      measured console.load "$scale" "$csv" -- "$CONSOLE" load sink "$PASSWORD" "$csv" "T$scale"
    fi
    if wants unload; then
      measured qvunloader "$scale" "$out" -- "$TOOLS/qvunloader/qvunloader" -s bench -u sys -p "$PASSWORD" -q -o "$out" -t "T$scale"
      rm -f "$out"
      measured console.unload "$scale" "$out" -- "$CONSOLE" unload bench "$PASSWORD" "$out" "T$scale"
      rm -f "$out"
    fi
  done
done

echo "qvtestserver (--bulk-sink for the imports); $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$RESULTS" <<'PY'
import statistics, sys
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
    r["seconds"] = r.get("run", r["wall"])
    runs.setdefault((name, scale), []).append(r)
def mbs(r):
    return r["bytes"] / 1048576 / r["seconds"]
def fastest(key):
    return min(runs[key], key=lambda r: r["seconds"])
def median_seconds(key):
    return statistics.median(r["seconds"] for r in runs[key])
print("%-16s %5s %10s %4s %9s %9s %9s %12s" % ("run", "scale", "MB", "n", "min s", "median s", "MB/s", "peak RSS MB"))
for key in sorted(runs, key=lambda k: (k[1], k[0])):
    name, scale = key
    r = fastest(key)
    print("%-16s %5d %10.1f %4d %9.2f %9.2f %9.1f %12.1f" % (name, scale, r["bytes"] / 1048576, len(runs[key]),
                                                          r["seconds"], median_seconds(key), mbs(r),
                                                          max(x["rss"] for x in runs[key]) / 1024))
print()
for kind, tool in (("import", "qvimport"), ("export", "qvexport"), ("load", "qvloader"), ("unload", "qvunloader")):
    for scale in (1, 4):
        ck, tk = ("console." + kind, scale), (tool, scale)
        if ck not in runs or tk not in runs:
            continue
        c, t = fastest(ck), fastest(tk)
        if "growth" not in c:
            print("console %s x%d: no figures" % (kind, scale))
            continue
        # The same data in both: a ratio of rates is the inverse ratio of
        # times.
        best = t["seconds"] / c["seconds"]
        median = median_seconds(tk) / median_seconds(ck)
        events = max(x["events"] for x in runs[ck])
        busiest = max(x["busiest"] for x in runs[ck])
        ok = all(x.get("ok", True) for x in runs[ck])
        # Each repeat ran the tool and then the console: their pairs, in
        # run order.
        pairs = [a["seconds"] / b["seconds"] for a, b in zip(runs[tk], runs[ck])]
        if len(pairs) > 1:
            print("console %s x%d to %s, pair by pair: %s (lowest %.3f)"
                  % (kind, scale, tool, ", ".join("%.3f" % p for p in pairs), min(pairs)))
        print("console %s x%d: %.1f MB/s, %.3f of %s by the fastest runs, %.3f by the medians (target >= 0.95: %s); "
              "growth %.1f MB, %s's peak %.1f MB (target <=: %s); at most %d progress events in a run, at most %d "
              "in any 10 s (target: about 1 a second: %s)%s"
              % (kind, scale, mbs(c), best, tool, median, "met" if min(best, median) >= 0.95 else "NOT met",
                 c["growth"] / 1024, tool, t["rss"] / 1024, "met" if c["growth"] <= t["rss"] else "NOT met",
                 events, busiest, "met" if all(x["events"] <= x["seconds"] + 2 for x in runs[ck]) and busiest <= 11 else "NOT met",
                 "" if ok else " (a run FAILED)"))
    one, four = runs.get(("console." + kind, 1)), runs.get(("console." + kind, 4))
    if one and four and "growth" in one[0] and "growth" in four[0] and one[0]["growth"] > 0:
        g1 = min(x["growth"] for x in one)
        g4 = min(x["growth"] for x in four)
        change = g4 / g1 - 1 if g1 > 0 else 0
        print("console %s memory on 4 x the data: %+.1f %% (target within 10 %%: %s)"
              % (kind, change * 100, "met" if abs(change) <= 0.10 else "NOT met"))
cat = runs.get(("cat", 1))
if cat:
    print("I/O floor (cat): %.1f MB/s" % mbs(min(cat, key=lambda r: r["seconds"])))
PY
