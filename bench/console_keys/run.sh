#!/usr/bin/env bash
# One cycle of the table inspector's Keys tab over TABLES tables of 30
# columns each (the catalogue of bench/console_tree), against isql
# (unixODBC) running the same five queries through the same driver and
# server in the same run; one local qvtestserver, Release build, offscreen
# Qt. Results are printed, never asserted.
#   bench/console_keys/run.sh [TABLES]        (default 10000)
# STALLS=1 also lists every GUI stall over 50 ms. Stalls are wall time: on a
# loaded machine they measure the load as well, so the load average is
# printed beside them.
set -euo pipefail
cd "$(dirname "$0")/../.."
TABLES=${1:-10000}
BUILD=build/console_keys/bench-release
WORK=${BENCH_WORK:-$BUILD/console-keys-bench}
PASSWORD=bench-pw
source bench/lib/console_catalogue.sh
console_bench_build "$BUILD" "$WORK" console_keys bench/console_keys/console_keys.cpp qvc_inspect \
  "$BUILD/src/qtapps/qvconsole/inspect/libqvc_inspect.a"
console_catalogue_server "$BUILD" "$WORK" "$TABLES" "$PASSWORD"
${BENCH_WRAP:-} "$WORK/console_keys" bench "$PASSWORD" "$TABLES"
