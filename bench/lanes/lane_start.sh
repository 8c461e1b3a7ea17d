#!/usr/bin/env bash
# How long a lane takes to start while other lanes copy large tables
# through a linda of the same keeper: COPIERS lanes (default 3) pass a table
# of ELEMENTS numbers (default 200000) to and fro in a loop, and STARTS lanes
# (default 20) are started one after the other. Against one pass of the
# table with nobody else about, and the same starts with no copying lanes.
# Results are printed, never asserted.
#   bench/lanes/lane_start.sh [ELEMENTS [STARTS [COPIERS]]]
set -euo pipefail
cd "$(dirname "$0")/../.."
ELEMENTS=${1:-200000}
STARTS=${2:-20}
COPIERS=${3:-3}
source bench/lanes/build.sh lane_start_bench

echo "$ELEMENTS elements, $STARTS lane starts, $COPIERS copying lanes"
"$WORK/lane_start_bench" "$ELEMENTS" "$STARTS" "$COPIERS" | awk -v copiers="$COPIERS" '
  { v[$1] = $2 }
  END {
    printf "%-44s %10.1f\n", "one pass of the table alone (ms)", v["pass"]
    printf "%-44s %10s %10s\n", "lane start (ms)", "median", "longest"
    printf "  %-42s %10.1f %10.1f\n", "thread_new, nothing else running", v["idle.new.median"], v["idle.new.max"]
    printf "  %-42s %10.1f %10.1f\n", "thread_new, while the lanes copy", v["busy.new.median"], v["busy.new.max"]
    printf "  %-42s %10.1f %10.1f\n", "to its first message, nothing else running", v["idle.up.median"], v["idle.up.max"]
    printf "  %-42s %10.1f %10.1f\n", "to its first message, while the lanes copy", v["busy.up.median"], v["busy.up.max"]
    printf "%-44s %10.1f\n", "passes per second of the copying lanes", v["busy.passes"]
    # A taker waits for the copy under way and at most one copy of each
    # sleeper ahead of it, half a pass each, on an idle machine: thread_new
    # takes the keeper once, a start to its first message three times
    # (thread_new, the lane sending, the script receiving).
    printf "ratios to one pass\n"
    printf "  %-42s %10.2f  (expected up to %.1f)\n", "longest thread_new while copying", v["busy.new.max"] / v["pass"], copiers / 2
    printf "  %-42s %10.2f  (expected up to %.1f)\n", "longest start to its first message", v["busy.up.max"] / v["pass"], 3 * copiers / 2
  }'
