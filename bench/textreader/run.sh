#!/usr/bin/env bash
# The text record reader splitting a UTF-8 CSV file into fields (conversion
# stream and reader together) against iconv converting the same file from
# UTF-8 to UTF-32LE into /dev/null. Results are printed, never asserted.
#   bench/textreader/run.sh [megabytes]      (default 1024)
set -euo pipefail
cd "$(dirname "$0")/../.."
MB=${1:-1024}
BUILD=build/textreader/bench-release
WORK=$BUILD/textreader-bench
mkdir -p "$WORK"

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target ie >/dev/null
LIBS=$(find "$BUILD/src/libs/ie" "$BUILD/src/libs/lulcommon" "$BUILD/src/libs/ziroduz" "$BUILD/src/libs/clientutil" -maxdepth 1 -name 'lib*.a' | sort)
g++ -O2 -std=c++20 -Isrc -o "$WORK/textreader_bench" bench/textreader/textreader_bench.cpp -Wl,--start-group $LIBS -Wl,--end-group -lodbc
g++ -O2 -std=c++20 -o "$WORK/gen_csv" bench/textreader/gen_csv.cpp

make_data() { # file megabytes
  if [ ! -f "$1" ] || [ "$(( $(stat -c %s "$1") >> 20 ))" -lt "$2" ]; then
    "$WORK/gen_csv" "$1" "$2"
  fi
}
DATA=$WORK/data.csv
SMALL=$WORK/small.csv
make_data "$DATA" "$MB"
make_data "$SMALL" $(( MB / 16 > 1 ? MB / 16 : 1 ))
SIZE=$(stat -c %s "$DATA")

best_time() { # best wall time in seconds of three runs of "$@"
  local best=
  for _ in 1 2 3; do
    local t0 t1 t
    t0=$(date +%s.%N)
    "$@" >/dev/null
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
best_reader() { # best "bytes seconds records fields chars peak_kb" line of three runs
  local best= line
  for _ in 1 2 3; do
    line=$("$WORK/textreader_bench" "$1")
    if [ -z "$best" ] || [ "$(echo "$(echo "$line" | cut -d' ' -f2) < $(echo "$best" | cut -d' ' -f2)" | bc -l)" = 1 ]; then
      best=$line
    fi
  done
  echo "$best"
}

T_ICONV=$(best_time iconv -f UTF-8 -t UTF-32LE "$DATA")
read -r BYTES T_READER RECORDS FIELDS CHARS PEAK _ <<<"$(best_reader "$DATA")"
read -r SBYTES _ _ _ _ SPEAK _ <<<"$(best_reader "$SMALL")"
[ "$BYTES" = "$SIZE" ] || echo "warning: the reader took $BYTES of $SIZE bytes"
printf 'input              %d bytes, %d records, %d fields, %d characters\n' "$SIZE" "$RECORDS" "$FIELDS" "$CHARS"
printf 'iconv to UTF-32LE  %8.3f s  %8.1f MB/s\n' "$T_ICONV" "$(echo "$SIZE / 1048576 / $T_ICONV" | bc -l)"
printf 'text reader        %8.3f s  %8.1f MB/s\n' "$T_READER" "$(echo "$SIZE / 1048576 / $T_READER" | bc -l)"
printf 'rate ratio         %8.2f of iconv (target at least 0.5)\n' "$(echo "$T_ICONV / $T_READER" | bc -l)"
printf 'peak memory        %d KiB for %d MB, %d KiB for %d MB\n' "$PEAK" "$(( SIZE >> 20 ))" "$SPEAK" "$(( SBYTES >> 20 ))"
