#!/usr/bin/env bash
# Classic (SQL) scripts through tamrun at 1x and 10x their size: splitting a
# text into statements and running a command behind a chain of ifs must grow
# linearly, so each 10x run should take about ten times the time and no more
# than ten times the memory of its 1x run (a quadratic cost shows as 100).
# No server is needed: the scripts hold script commands only. Prints the best
# of RUNS wall times and the peak resident memory of each run, and the ratios
# 10x/1x. Results are printed, never asserted.
#   bench/classic/run.sh [SCALE [RUNS]]
#     SCALE multiplies the 1x sizes below (default 1); RUNS: runs of each
#     script, of which the fastest counts (default 3).
set -euo pipefail
# A run that could not start ends the bench from inside the substitutions too.
shopt -s inherit_errexit
cd "$(dirname "$0")/../.."
SCALE=${1:-1}
RUNS=${2:-3}
BUILD=build/classic/bench-release
WORK=$PWD/$BUILD/classic-bench
mkdir -p "$WORK"

scripts/bootstrap --lua
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target tamrun >/dev/null
TAMRUN=$PWD/$BUILD/src/apps/tamrun/tamrun
g++ -O2 -std=c++20 -o "$WORK/measure" bench/bulk/measure.cpp

# The scripts, each at n units:
#   ifs:    one statement of n nested ifs guarding an assignment (9 bytes each)
#   blank:  n blank lines before one statement
#   labels: n blank lines, a word, then n lines that end in a colon (each
#           line end asks whether the statement so far is a label line)
make_script() { # kind n file
  awk -v kind="$1" -v n="$2" 'BEGIN {
    if (kind == "ifs") { for (i = 0; i < n; i++) printf "if 1 = 1 "; print "set var x 1;" }
    if (kind == "blank") { for (i = 0; i < n; i++) print ""; print "set var x 1;" }
    if (kind == "labels") { for (i = 0; i < n; i++) print ""; print "y"; for (i = 0; i < n; i++) print "a:"; print ";" }
  }' >"$3"
}

# "wall_seconds peak_kb" of one run. bench/bulk's measure reads the wall
# clock in nanoseconds (GNU time's counts 10 ms, about as long as a 1x run)
# and takes the peak resident set from wait4, as GNU time does; no
# allocation counter is preloaded. tamrun says on standard error that it
# has no connection options, and the labels script's statement fails for
# want of a session: both are discarded with the echoed statements.
run_once() {
  rm -f "$WORK/m.txt"
  "$WORK/measure" "$WORK/m.txt" - --stdout /dev/null -- "$TAMRUN" "$1" 2>/dev/null || true
  local wall peak status
  read -r wall _ _ peak _ status <"$WORK/m.txt"
  # 127: the program could not be started, and its time would mean nothing.
  if [ "$status" = 127 ]; then
    echo "could not run $TAMRUN" >&2
    exit 1
  fi
  printf '%.4f %s\n' "$wall" "$peak"
}

# "wall_seconds peak_kb" of the best (fastest) of RUNS runs.
measure() {
  local best="" line
  for _ in $(seq "$RUNS"); do
    line=$(run_once "$1")
    if [ -z "$best" ] || [ "$(echo "${line% *} < ${best% *}" | bc -l)" = 1 ]; then best=$line; fi
  done
  echo "$best"
}

printf '%-8s %9s %9s %9s %10s %10s %7s %7s\n' script units "1x s" "10x s" "1x KiB" "10x KiB" "time" memory
for kind in ifs blank labels; do
  case $kind in
    ifs) n=$((8000 * SCALE)) ;;
    blank) n=$((16000 * SCALE)) ;;
    labels) n=$((8000 * SCALE)) ;;
  esac
  make_script "$kind" "$n" "$WORK/$kind-1x.sql"
  make_script "$kind" $((n * 10)) "$WORK/$kind-10x.sql"
  one=$(measure "$WORK/$kind-1x.sql")
  ten=$(measure "$WORK/$kind-10x.sql")
  read -r t1 m1 <<<"$one"
  read -r t10 m10 <<<"$ten"
  ratio=$(echo "$t10 / $t1" | bc -l)
  printf '%-8s %9d %9.3f %9.3f %10d %10d %7.1f %7.1f\n' "$kind" "$n" "$t1" "$t10" "$m1" "$m10" "$ratio" \
    "$(echo "$m10 / $m1" | bc -l)"
done
