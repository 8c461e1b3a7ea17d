#!/usr/bin/env bash
# The dial gauge's needle moves against full dial renders, and a pie of 50
# slices against Qt Charts' QPieSeries in a QChartView of the same image size,
# in one process, Release flags, offscreen Qt. Qt Charts is the peer only: it
# is installed here (qt6-charts-dev) when missing and linked by this program
# alone. Results are printed, never asserted.
#   bench/macro_charts/run_meter_pie.sh [MOVES [PAINTS]]
set -euo pipefail
cd "$(dirname "$0")/../.."
MOVES=${1:-10000}
PAINTS=${2:-200}
WORK=build/macro_charts/meter-pie-bench
mkdir -p "$WORK/home" "$WORK/runtime"
chmod 700 "$WORK/runtime"
if ! pkg-config --exists Qt6Charts 2>/dev/null && [ ! -f /usr/include/x86_64-linux-gnu/qt6/QtCharts/QChart ]; then
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y -qq qt6-charts-dev >/dev/null; else sudo apt-get install -y -qq qt6-charts-dev >/dev/null; fi
fi

QT_INC=/usr/include/x86_64-linux-gnu/qt6
MOC=/usr/lib/qt6/libexec/moc
MACROS=src/qtapps/qvconsole/macros
# The two views are plain widgets: compiled here with the benchmark, so that
# nothing else of the console is built.
$MOC "$MACROS/qvc_meterview.h" -o "$WORK/moc_qvc_meterview.cpp"
$MOC "$MACROS/qvc_piechartview.h" -o "$WORK/moc_qvc_piechartview.cpp"
g++ -O2 -std=c++20 -fPIC -I. -Isrc $(pkg-config --cflags Qt6Widgets) -I"$QT_INC/QtCharts" -o "$WORK/meter_pie_bench" \
  bench/macro_charts/meter_pie_bench.cpp "$MACROS/qvc_meterview.cpp" "$MACROS/qvc_piechartview.cpp" \
  "$WORK/moc_qvc_meterview.cpp" "$WORK/moc_qvc_piechartview.cpp" \
  $(pkg-config --libs Qt6Widgets) -lQt6Charts -lpthread

export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$PWD/$WORK/runtime HOME=$PWD/$WORK/home
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
${BENCH_WRAP:-} "$WORK/meter_pie_bench" "$MOVES" "$PAINTS"
