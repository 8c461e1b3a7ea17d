#!/usr/bin/env bash
# Lindas between two lanes against Python's queue.Queue between two threads
# (the peer) and a C++ queue on a mutex and a condition variable (the
# floor), in one run: throughput of MESSAGES numbers sent one per send and
# received one at a time or in batches, and the round trip of a ping-pong.
# Prints messages per second, microseconds per round trip and the ratios.
# Results are printed, never asserted.
#   bench/lanes/run.sh [MESSAGES [ROUND_TRIPS [RUNS]]]
#     MESSAGES: numbers sent (default 1000000); ROUND_TRIPS: ping-pong
#     exchanges (default 20000); RUNS: runs of each, the best counts
#     (default 3).
set -euo pipefail
cd "$(dirname "$0")/../.."
MESSAGES=${1:-1000000}
TRIPS=${2:-20000}
RUNS=${3:-3}
source bench/lanes/build.sh lanes_bench

echo "$MESSAGES messages, $TRIPS round trips, best of $RUNS interleaved runs; $(python3 --version)"
# One run of each program at a time, alternately, so that the machine's
# load weighs on both alike; the best figure of each counts.
for _ in $(seq "$RUNS"); do
  "$WORK/lanes_bench" "$MESSAGES" "$TRIPS" 1
  python3 bench/lanes/queue_bench.py "$MESSAGES" "$TRIPS" 1
done | awk '
  /roundtrip/ { if (!($1 in v) || $2 < v[$1]) v[$1] = $2; next }
  { if (!($1 in v) || $2 > v[$1]) v[$1] = $2 }
  END {
    printf "%-34s %14s\n", "throughput (messages/s)", ""
    printf "  %-32s %14.0f\n", "linda, one receive per number", v["linda.plain"]
    printf "  %-32s %14.0f\n", "linda, batched receive", v["linda.batched"]
    printf "  %-32s %14.0f\n", "queue.Queue (python3)", v["queue.throughput"]
    printf "  %-32s %14.0f\n", "C++ mutex + condition (floor)", v["floor.throughput"]
    printf "%-34s\n", "ping-pong round trip (us)"
    printf "  %-32s %14.2f\n", "linda", v["linda.roundtrip"]
    printf "  %-32s %14.2f\n", "queue.Queue (python3)", v["queue.roundtrip"]
    printf "  %-32s %14.2f\n", "C++ mutex + condition (floor)", v["floor.roundtrip"]
    printf "ratios\n"
    printf "  %-48s %6.2f  (target >= 2)\n", "linda / queue.Queue throughput, one receive", v["linda.plain"] / v["queue.throughput"]
    printf "  %-48s %6.2f  (target >= 2)\n", "linda / queue.Queue throughput, batched", v["linda.batched"] / v["queue.throughput"]
    printf "  %-48s %6.2f  (target <= 1.5)\n", "linda / floor round trip", v["linda.roundtrip"] / v["floor.roundtrip"]
    printf "  %-48s %6.2f\n", "queue.Queue / floor round trip", v["queue.roundtrip"] / v["floor.roundtrip"]
  }'
