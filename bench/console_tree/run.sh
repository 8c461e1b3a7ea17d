#!/usr/bin/env bash
# The console's object tree of TABLES tables of 30 columns each, loaded by
# the schema loader's bulk query, against isql (unixODBC) fetching the same
# statement through the same driver and server in the same run; one local
# qvtestserver, Release build, offscreen Qt. Results are printed, never
# asserted.
#   bench/console_tree/run.sh [TABLES]        (default 10000)
# STALLS=1 also lists every GUI stall over 50 ms with the tables shown by
# then. Stalls are wall time: on a loaded machine they measure the load as
# well, so the load average is printed beside them.
set -euo pipefail
cd "$(dirname "$0")/../.."
TABLES=${1:-10000}
BUILD=build/console_tree/bench-release
WORK=${BENCH_WORK:-$BUILD/console-tree-bench}
PASSWORD=bench-pw
source bench/lib/console_catalogue.sh
console_bench_build "$BUILD" "$WORK" console_tree bench/console_tree/console_tree.cpp qvc_dbview
console_catalogue_server "$BUILD" "$WORK" "$TABLES" "$PASSWORD"
${BENCH_WRAP:-} "$WORK/console_tree" bench "$PASSWORD" "$TABLES"
