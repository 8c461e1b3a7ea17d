#!/usr/bin/env bash
# Statements through tamrun against the same statements through qvsubmit, on
# one qvtestserver in one run: INSERTS auto-commit INSERTs, then SELECTS
# one-row SELECTs, each as an SQL script file run by tamrun, as a loop of a
# Tam script, and as the SQL script file run by qvsubmit. Output goes to
# /dev/null. Prints statements per second (wall time of the whole program,
# start-up and login included) and each tamrun form's rate over qvsubmit's.
# The best of RUNS runs of each counts. Results are printed, never asserted.
#   bench/tam/sql.sh [INSERTS [SELECTS [RUNS]]]   (defaults 10000 2000 3)
set -euo pipefail
cd "$(dirname "$0")/../.."
INSERTS=${1:-10000}
SELECTS=${2:-2000}
RUNS=${3:-3}
BUILD=build/real/bench-release
WORK=$PWD/$BUILD/tam-sql-bench
mkdir -p "$WORK"

scripts/bootstrap --lua
# GCC 12 reports a false -Wrestrict inside std::string at -O3; it is no error here.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
cmake --build "$BUILD" --target qv7odbc qvtestserver qvsubmit tamrun >/dev/null
TAMRUN=$PWD/$BUILD/src/apps/tamrun/tamrun
QVSUBMIT=$PWD/$BUILD/src/apps/qvsubmit/qvsubmit

# qvtestserver with its database in a file, like a server keeps its data.
PASSWORD=bench-pw
rm -f "$WORK/qv.db"*
source bench/lib/testserver.sh
bench_start_server "$BUILD" "$WORK" "$PASSWORD" --db "$WORK/qv.db"

# The statements, written once for both programs and once as a Tam loop.
awk -v n="$INSERTS" 'BEGIN { for (i = 1; i <= n; i++) printf "insert into bench_t values (%d, '\''row %d'\'');\n", i, i }' \
  >"$WORK/inserts.sql"
awk -v n="$SELECTS" -v rows="$INSERTS" \
  'BEGIN { for (i = 1; i <= n; i++) printf "select s from bench_t where i = %d;\n", (i * 7919) % rows + 1 }' \
  >"$WORK/selects.sql"
cat >"$WORK/inserts.tam" <<TAM
for i = 1, $INSERTS do
  insert into bench_t values (\$i, 'row \$i');
end
TAM
cat >"$WORK/selects.tam" <<TAM
for n = 1, $SELECTS do
  local i = (n * 7919) % $INSERTS + 1
  select s from bench_t where i = \$i;
end
TAM

submit() { "$QVSUBMIT" -q -s bench sys -p "$PASSWORD" "$@"; }
fresh_table() {
  submit -x "drop table bench_t" >/dev/null 2>&1 || true
  submit -x "create table bench_t (i integer, s varchar(20))" >/dev/null
}
# Wall seconds of one run of "$@", output discarded.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>"$WORK/last.err"
  end=$(date +%s.%N)
  if [ -s "$WORK/last.err" ]; then
    echo "errors from $*:" >&2
    head -n 5 "$WORK/last.err" >&2
    exit 1
  fi
  echo "$end - $start" | bc -l
}
min() { echo "if ($1 < $2) $1 else $2" | bc -l; }

declare -A best
for form in tamrun.sql tamrun.tam qvsubmit; do
  best[$form.insert]=999999
  best[$form.select]=999999
done
for _ in $(seq "$RUNS"); do
  for form in tamrun.sql tamrun.tam qvsubmit; do
    case $form in
      tamrun.sql) run=("$TAMRUN" -s bench -u sys -p "$PASSWORD"); ext=sql ;;
      tamrun.tam) run=("$TAMRUN" -s bench -u sys -p "$PASSWORD"); ext=tam ;;
      qvsubmit) run=("$QVSUBMIT" -q -s bench sys -p "$PASSWORD"); ext=sql ;;
    esac
    fresh_table
    best[$form.insert]=$(min "$(seconds "${run[@]}" "$WORK/inserts.$ext")" "${best[$form.insert]}")
    best[$form.select]=$(min "$(seconds "${run[@]}" "$WORK/selects.$ext")" "${best[$form.select]}")
  done
done

echo "statements per second through qvtestserver on loopback (Release, best of $RUNS runs,"
echo "wall time of the whole program):"
printf '%-34s %12s %12s %12s\n' "" "tamrun .sql" "tamrun .tam" "qvsubmit"
for what in insert select; do
  count=$INSERTS
  label="$INSERTS auto-commit INSERTs"
  if [ "$what" = select ]; then
    count=$SELECTS
    label="$SELECTS one-row SELECTs"
  fi
  rate() { echo "$count / ${best[$1.$what]}" | bc -l; }
  sql=$(rate tamrun.sql) tam=$(rate tamrun.tam) sub=$(rate qvsubmit)
  printf '%-34s %12.0f %12.0f %12.0f\n' "$label" "$sql" "$tam" "$sub"
  printf '%-34s %12.2f %12.2f %12s\n' "  ratio to qvsubmit" "$(echo "$sql / $sub" | bc -l)" \
    "$(echo "$tam / $sub" | bc -l)" "1.00"
done
