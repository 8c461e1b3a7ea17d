#!/usr/bin/env bash
# The Tam engine's Lua core (luacore: Debian's Lua 5.2.4 with our patch,
# compiled as C++ so that errors are exceptions), bare and inside tamrun,
# against Debian's lua5.2 interpreter, on the same CPU-bound scripts in one
# run. Prints the best of RUNS CPU times (user + system) of each, their
# ratios ours/Debian and, when valgrind is installed, the ratios of the
# instructions they execute. Scripts that raise no errors should be at
# parity (ratio at most 1.00); errors.lua raises and catches errors in a loop
# and is listed apart, since C++ exceptions cost more than longjmp there.
# Results are printed, never asserted. bench/tam/sql.sh times statements.
#   bench/tam/run.sh [REPEAT [RUNS]]
#     REPEAT: each script's loop count (default 2); RUNS: runs of each
#     interpreter, interleaved, of which the fastest counts (default 7).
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
cmake --build "$BUILD" --target luacore tamrun >/dev/null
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

min() { echo "if ($1 < $2) $1 else $2" | bc -l; }

# Instructions executed (callgrind), when valgrind is installed: unlike
# times they do not move with the machine's load.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/Collected/ { print $4 }'
}

# tamrun asks for a connection before a script; without -s, -u and -p it
# says so on standard error, which is discarded here.
tamrun() { "$TAMRUN" "$@" 2>/dev/null; }

row() { # best of RUNS interleaved runs of each interpreter on one script
  local script=bench/tam/suite/$1.lua ours=999 tam=999 theirs=999
  local expected
  expected=$(lua5.2 "$script" "$REPEAT")
  if [ "$("$WORK/tamlua" "$script" "$REPEAT")" != "$expected" ] ||
     [ "$(tamrun "$script" "$REPEAT")" != "$expected" ]; then
    echo "$1: luacore, tamrun and lua5.2 print different results" >&2
    exit 1
  fi
  for _ in $(seq "$RUNS"); do
    ours=$(min "$(cpu "$WORK/tamlua" "$script" "$REPEAT")" "$ours")
    tam=$(min "$(cpu tamrun "$script" "$REPEAT")" "$tam")
    theirs=$(min "$(cpu lua5.2 "$script" "$REPEAT")" "$theirs")
  done
  local ir=- irtam=-
  if command -v valgrind >/dev/null; then
    local base
    base=$(instructions lua5.2 "$script" 1)
    ir=$(printf '%.3f' "$(echo "$(instructions "$WORK/tamlua" "$script" 1) / $base" | bc -l)")
    irtam=$(printf '%.3f' "$(echo "$(instructions "$TAMRUN" "$script" 1) / $base" | bc -l)")
  fi
  printf '%-10s %7.3f s %7.3f s %7.3f s %7.2f %7.2f %9s %9s\n' "$1" "$ours" "$tam" "$theirs" \
    "$(echo "$ours / $theirs" | bc -l)" "$(echo "$tam / $theirs" | bc -l)" "$ir" "$irtam"
}

echo "$(lua5.2 -v 2>&1 | head -n 1) (Debian) against luacore and tamrun:" \
  "CPU seconds, best of $RUNS runs, repeat $REPEAT; ratios and instructions against lua5.2"
printf '%-10s %9s %9s %9s %7s %7s %9s %9s\n' script luacore tamrun lua5.2 luacore tamrun "ir core" "ir tamrun"
for script in recursion tables strings closures methods; do row "$script"; done
echo "raising and catching errors (C++ exceptions against longjmp):"
row errors
