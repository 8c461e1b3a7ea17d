#!/usr/bin/env bash
# The console's XPath engine against libxml2's xmlXPathEval on the same
# generated document of SMALL and LARGE elements, Release build; parsing
# and tree building are not timed. Then the work budget on the largest
# shapes of the console's tree: each path's answer (or the error) and time,
# alone and in slices (XPATH_BUDGET=0 leaves this out). Results are
# printed, never asserted.
#   bench/xpath/run.sh [SMALL [LARGE [RUNS]]]      (default 10000 100000 5)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=build/xpath/bench-release
WORK=$BUILD/xpath-bench
mkdir -p "$WORK"
pkg-config --exists libxml-2.0 || { echo "libxml2-dev is missing (scripts/bootstrap installs it)"; exit 1; }

# GCC 12 reports a false -Wrestrict inside std::string at -O3; it is no error here.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
cmake --build "$BUILD" -j3 --target qvc_xpath qvc_exec qvc_settings >/dev/null
g++ -O2 -std=c++20 -fPIC -I. -Isrc -Itests $(pkg-config --cflags Qt6Widgets Qt6Xml libxml-2.0) -o "$WORK/xpath_bench" \
  bench/xpath/xpath_bench.cpp tests/qtapps/qvconsole/xpath/xpath_peer.cpp \
  "$BUILD/src/qtapps/qvconsole/xpath/libqvc_xpath.a" "$BUILD/src/qtapps/qvconsole/exec/libqvc_exec.a" \
  "$BUILD/src/qtapps/qvconsole/settings/libqvc_settings.a" \
  $(pkg-config --libs Qt6Widgets Qt6Xml libxml-2.0) -lodbc -lpthread

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
QT_QPA_PLATFORM=offscreen "$WORK/xpath_bench" "${1:-10000}" "${2:-100000}" "${3:-5}"
if [ "${XPATH_BUDGET:-1}" != 0 ]; then
  echo
  QT_QPA_PLATFORM=offscreen "$WORK/xpath_bench" --budget
fi

# Instructions (callgrind), which do not move with the machine's load: one
# warm evaluation of each expression on each side, at both sizes. Set
# XPATH_CALLGRIND=0 to leave them out.
if [ "${XPATH_CALLGRIND:-1}" != 0 ] && command -v valgrind >/dev/null; then
  for n in "${1:-10000}" "${2:-100000}"; do
    rm -f "$WORK"/cg.out*
    QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --collect-atstart=no \
      --callgrind-out-file="$WORK/cg.out" "$WORK/xpath_bench" --instructions "$n" >/dev/null 2>&1
    for f in "$WORK"/cg.out.*; do
      awk '/^desc: Trigger: Client Request: / { sub(/^desc: Trigger: Client Request: /, ""); name = $0 }
           /^(summary|totals): / { print name "\t" $2; exit }' "$f"
    done >"$WORK/instructions.$n"
  done
  "$WORK/xpath_bench" --expressions >"$WORK/expressions"
  python3 - "$WORK" "${1:-10000}" "${2:-100000}" <<'PY'
import sys
work, small, large = sys.argv[1], sys.argv[2], sys.argv[3]
def counts(n):
    out = {}
    for line in open(f"{work}/instructions.{n}"):
        name, value = line.rstrip("\n").split("\t")
        out[name] = int(value)
    return out
s, l = counts(small), counts(large)
names = [e.rstrip("\n") for e in open(f"{work}/expressions")]
print(f"\ninstructions per evaluation (callgrind); ratio = engine / libxml2; growth = {large} / {small} elements")
print(f"{'expression':42} {'engine':>12} {'libxml2':>12} {'ratio':>6}   {'engine':>12} {'libxml2':>12} {'ratio':>6}   {'growth':>6} {'lx gr.':>6}")
met_ratio = met_growth = True
for i, e in enumerate(names):
    es, ls, el, ll = s[f"engine {i}"], s[f"libxml2 {i}"], l[f"engine {i}"], l[f"libxml2 {i}"]
    met_ratio = met_ratio and el <= ll
    met_growth = met_growth and el <= 12 * es
    print(f"{e:42} {es:12,} {ls:12,} {es / ls:6.2f}   {el:12,} {ll:12,} {el / ll:6.2f}   {el / es:6.2f} {ll / ls:6.2f}")
print(f"\ntarget: engine at most 1.0 x libxml2's instructions at {large} elements: {'met' if met_ratio else 'NOT met'}")
print(f"target: engine instructions grow at most 12 x for 10 x the elements: {'met' if met_growth else 'NOT met'}")
PY
fi
