#!/usr/bin/env bash
# QvBarchart, the console's macro chart view, against Qt Charts (QChartView)
# painting the same 4 series of 10, 1,000 and 10,000 rows as column and line
# charts into images of the same size, in one run. Only the painting is
# timed (the models and series are built, and each chart painted once,
# before). Prints the least and median paint times and their ratio, and
# whether the targets are met: QvBarchart at most half of Qt Charts' time at
# every size, and under 16 ms for the 10-row charts. Then, in the same run,
# run_meter_pie.sh: 10,000 needle moves of the dial gauge against 10,000
# full dial renders (a move at most a tenth of a render) and a pie of 50
# slices against Qt Charts' QPieSeries (at most half its time). Results are
# printed, never asserted.
#   bench/macro_charts/run.sh [RUNS [CHART [ROWS]]]  (default 30 paints per chart)
# CHART (column or line) and ROWS (10, 1000 or 10000) run that one case alone,
# without the gauge and pie part, e.g. under perf record.
# Qt Charts serves only as this peer: the script installs qt6-charts-dev
# with apt-get when it is missing (needs root then); the console never links it.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=build/macro_charts/bench-release
mkdir -p "$BUILD"
dpkg -s qt6-charts-dev >/dev/null 2>&1 || { echo "installing qt6-charts-dev"; apt-get install -y qt6-charts-dev >/dev/null; }

MOC=/usr/lib/qt6/libexec/moc
"$MOC" src/qtapps/qvconsole/macros/qvc_barchart.h -o "$BUILD/moc_qvc_barchart.cpp"
# Qt Charts is linked by name: its pkg-config file also asks for the OpenGL
# development link, which no package here installs.
g++ -O2 -g -std=c++20 -fPIC -DNDEBUG -Isrc $(pkg-config --cflags Qt6Widgets Qt6Charts) -o "$BUILD/macro_charts_bench" \
  bench/macro_charts/macro_charts_bench.cpp src/qtapps/qvconsole/macros/qvc_barchart.cpp "$BUILD/moc_qvc_barchart.cpp" \
  $(pkg-config --libs Qt6Widgets) -lQt6Charts

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
QT_QPA_PLATFORM=offscreen "$BUILD/macro_charts_bench" "${1:-30}" "${@:2}"
[ $# -gt 1 ] || bench/macro_charts/run_meter_pie.sh
