#!/usr/bin/env bash
# The Tam engine's Lua core (luacore: Debian's Lua 5.2.4 with our patch,
# compiled as C++ so that errors are exceptions), bare and inside tamrun,
# against Debian's lua5.2 interpreter, on the same CPU-bound scripts in one
# run. Prints the best of RUNS CPU times (user + system) of each, their
# ratios ours/Debian and, when valgrind is installed, the ratios of the
# instructions they execute. Scripts that raise no errors should be at
# parity (ratio at most 1.00); errors.lua raises and catches errors in a loop
# and is listed apart. Then the cost of one call of the scripts in
# bench/tam/percall (pcall(error, "x"), a pcall that does not fail, an error
# out of coroutine.wrap's function): its
# instructions, from two loop counts so that start-up cancels out, and its
# CPU time. Results are printed, never asserted. bench/tam/sql.sh times
# statements.
#   bench/tam/run.sh [REPEAT [RUNS]]
#     REPEAT: each script's loop count (default 2); RUNS: runs of each
#     interpreter, interleaved (default 7); times are the fastest and the
#     median of them.
# Needs root to apt-get install lua5.2 when it is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
REPEAT=${1:-2}
RUNS=${2:-7}
BUILD=build/tam/bench-release
WORK=$PWD/$BUILD/tam-bench
mkdir -p "$WORK"

if ! command -v lua5.2 >/dev/null; then
  echo "installing lua5.2"
  apt-get install -y -qq lua5.2 >/dev/null
fi
scripts/bootstrap --lua
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --parallel "${QV_JOBS:-3}" --target luacore tamrun >/dev/null
TAMRUN=$PWD/$BUILD/src/apps/tamrun/tamrun
g++ -O2 -std=c++20 -Wall -Wextra -Werror -DLUA_COMPAT_ALL -DLUA_USE_LINUX \
  -I "$BUILD/third_party/lua-tam/src" -o "$WORK/tamlua" bench/tam/tamlua.cpp \
  "$BUILD/src/libs/lua/libluacore.a" -ldl -lm

# CPU time (user + system) of one run of "$@", output discarded: on a
# machine shared with other work it moves much less than wall time.
cpu() {
  local TIMEFORMAT='%U %S' t
  t=$( { time "$@" >/dev/null; } 2>&1 | tail -n 1)
  echo "$t" | awk '{ printf "%.3f", $1 + $2 }'
}

# "fastest/median" of the numbers given, with 'scale' applied to each
# (e.g. seconds to nanoseconds per call).
minmed() {
  local scale=$1
  shift
  printf '%s\n' "$@" | sort -g | awk -v s="$scale" '
    { v[NR] = $1 * s }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf (s == 1 ? "%.3f/%.3f" : "%.0f/%.0f"), v[1], m }'
}
# The fastest of the numbers given.
fastest() { printf '%s\n' "$@" | sort -g | head -n 1; }

# Instructions executed (callgrind), when valgrind is installed: unlike
# times they do not move with the machine's load.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/Collected/ { print $4 }'
}

# tamrun asks for a connection before a script; without -s, -u and -p it
# says so on standard error, which is discarded here.
tamrun() { "$TAMRUN" "$@" 2>/dev/null; }

row() { # RUNS interleaved runs of each interpreter on one script
  local script=bench/tam/suite/$1.lua ours=() tam=() theirs=()
  local expected
  expected=$(lua5.2 "$script" "$REPEAT")
  if [ "$("$WORK/tamlua" "$script" "$REPEAT")" != "$expected" ] ||
     [ "$(tamrun "$script" "$REPEAT")" != "$expected" ]; then
    echo "$1: luacore, tamrun and lua5.2 print different results" >&2
    exit 1
  fi
  for _ in $(seq "$RUNS"); do
    ours+=("$(cpu "$WORK/tamlua" "$script" "$REPEAT")")
    tam+=("$(cpu tamrun "$script" "$REPEAT")")
    theirs+=("$(cpu lua5.2 "$script" "$REPEAT")")
  done
  local ir=- irtam=-
  if command -v valgrind >/dev/null; then
    local base
    base=$(instructions lua5.2 "$script" 1)
    ir=$(printf '%.3f' "$(echo "$(instructions "$WORK/tamlua" "$script" 1) / $base" | bc -l)")
    irtam=$(printf '%.3f' "$(echo "$(instructions "$TAMRUN" "$script" 1) / $base" | bc -l)")
  fi
  local best=$(fastest "${theirs[@]}")
  printf '%-10s %13s %13s %13s %7.2f %7.2f %9s %9s\n' "$1" "$(minmed 1 "${ours[@]}")" \
    "$(minmed 1 "${tam[@]}")" "$(minmed 1 "${theirs[@]}")" \
    "$(echo "$(fastest "${ours[@]}") / $best" | bc -l)" "$(echo "$(fastest "${tam[@]}") / $best" | bc -l)" \
    "$ir" "$irtam"
}

# Instructions of one call: the difference between N and 2N loop rounds.
ircall() { # n command...
  local n=$1
  shift
  local one two
  one=$(instructions "$@" "$n")
  two=$(instructions "$@" $((2 * n)))
  echo "($two - $one) / $n" | bc -l
}

percall() { # one script of bench/tam/percall: instructions and time per call
  local script=bench/tam/percall/$1.lua n=$2 timed=$3 ours=() theirs=()
  for _ in $(seq "$RUNS"); do
    ours+=("$(cpu "$WORK/tamlua" "$script" "$timed")")
    theirs+=("$(cpu lua5.2 "$script" "$timed")")
  done
  local ir=- irbase=- ratio=-
  if command -v valgrind >/dev/null; then
    ir=$(ircall "$n" "$WORK/tamlua" "$script")
    irbase=$(ircall "$n" lua5.2 "$script")
    ratio=$(printf '%.3f' "$(echo "$ir / $irbase" | bc -l)")
    ir=$(printf '%.0f' "$ir")
    irbase=$(printf '%.0f' "$irbase")
  fi
  printf '%-14s %11s %11s %9s %9s %7s\n' "$1" "$(minmed $((1000000000 / timed)) "${ours[@]}")" \
    "$(minmed $((1000000000 / timed)) "${theirs[@]}")" "$ir" "$irbase" "$ratio"
}

echo "$(lua5.2 -v 2>&1 | head -n 1) (Debian) against luacore and tamrun:" \
  "CPU seconds, fastest/median of $RUNS runs, repeat $REPEAT; ratios (fastest) and instructions against lua5.2"
printf '%-10s %13s %13s %13s %7s %7s %9s %9s\n' script luacore tamrun lua5.2 luacore tamrun "ir core" "ir tamrun"
for script in recursion tables strings closures methods; do row "$script"; done
echo "raising and catching errors:"
row errors
echo
echo "one call: CPU ns (fastest/median of $RUNS runs of 2,000,000 calls) and instructions (callgrind)"
printf '%-14s %11s %11s %9s %9s %7s\n' call "luacore ns" "lua5.2 ns" "ir core" "ir lua5.2" ratio
percall pcall_error 100000 2000000
percall pcall_ok 100000 2000000
percall wrap_error 100000 2000000
