#!/usr/bin/env bash
# The console's XPath engine against libxml2's xmlXPathEval on the same
# generated document of SMALL and LARGE elements, Release build; parsing
# and tree building are not timed. Results are printed, never asserted.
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
