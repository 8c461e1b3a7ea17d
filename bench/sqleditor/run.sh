#!/usr/bin/env bash
# The console's SQL editor over a generated script of LINES lines (default
# 100,000: statements, DDL, literals, quoted names, comments, superstrings),
# in one run, Release build, offscreen Qt: classification alone and a full
# highlight against kate-syntax-highlighter (KDE's syntax highlighting
# engine, Debian libkf5syntaxhighlighting-tools) with its SQL definition
# writing ANSI text, reformatting against `sqlformat --keywords upper`
# (Debian sqlformat), and the longest GUI stall for a keystroke on line 1.
# Each peer runs three times, the fastest kept. Results are printed, never
# asserted.
#   bench/sqleditor/run.sh [LINES]
# Needs root to apt-get install the two peers when they are missing (the
# highlighter pulls in KDE Frameworks 5, which nothing else here needs).
set -euo pipefail
cd "$(dirname "$0")/../.."
LINES=${1:-100000}
BUILD=build/sqleditor/bench-release
WORK=$PWD/$BUILD/sqleditor-bench
mkdir -p "$WORK/home" "$WORK/runtime"
chmod 700 "$WORK/runtime"
need=()
command -v ksyntaxhighlighter5 >/dev/null || command -v kate-syntax-highlighter >/dev/null ||
  need+=(libkf5syntaxhighlighting-tools)
command -v sqlformat >/dev/null || need+=(sqlformat)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing ${need[*]}"
  apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi
HIGHLIGHTER=$(command -v ksyntaxhighlighter5 || command -v kate-syntax-highlighter)

# GCC 12 reports a false -Wrestrict inside std::string at -O3; it is no error here.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_BENCH=ON \
  -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
cmake --build "$BUILD" -j3 --target sqleditor_bench >/dev/null

SCRIPT=$WORK/script-$LINES.sql
if [ ! -f "$SCRIPT" ]; then
  python3 - "$LINES" "$SCRIPT" <<'PY'
import sys
lines, path = int(sys.argv[1]), sys.argv[2]
pattern = [
    "-- the orders of customer {n}",
    "select o.ONO, c.\"Mixed Name\", 'it''s {n}' as NOTE, abs(o.AMOUNT) from SALES.ORDERS o, SALES.CUSTOMERS c",
    "  where o.CUST = c.ID and o.AMOUNT > {n}.25 and c.REGION in ('NO', 'SE');",
    "create table \"Table {n}\" (ID integer not null primary key, NAME varchar(40) default 'none');",
    "insert into \"Table {n}\" values ({n}, S'txt(a superstring",
    "  that runs over lines with a ' quote",
    "  and ends here)txt');",
    "/* a block comment",
    "   over two lines */ update SALES.ORDERS set NOTE = upper(NOTE) where ONO = {n};",
    "set autocommit on;",
]
with open(path + ".part", "w") as out:
    for i in range(lines):
        out.write(pattern[i % len(pattern)].format(n=i // len(pattern)) + "\n")
import os
os.rename(path + ".part", path)
PY
fi

best() {  # best of three wall times of a command, in seconds
  local best=""
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    local t
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$WORK/runtime HOME=$WORK/home
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
PEER_HIGHLIGHT=$(best "$HIGHLIGHTER" -s SQL -f ansi "$SCRIPT")
PEER_FORMAT=$(best sqlformat --keywords upper "$SCRIPT")
"$BUILD/bench/sqleditor/sqleditor_bench" "$SCRIPT" "$PEER_HIGHLIGHT" "$PEER_FORMAT"
