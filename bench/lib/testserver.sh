# Sourced by the benchmarks. Starts qvtestserver from a build folder on a free
# loopback port, stops it when the script exits, and points unixODBC (and
# HOME) at a data source "bench" of the driver from the same build.
#   bench_start_server BUILD WORK PASSWORD [more server options]
# Sets SERVER (its pid) and PORT.
bench_start_server() {
  local build work password
  build=$(cd "$1" && pwd)
  work=$(cd "$2" && pwd)
  password=$3
  shift 3
  "$build/tests/server/qvtestserver" --listen 127.0.0.1:0 --sys-password "$password" "$@" \
    >"$work/server.out" 2>&1 &
  SERVER=$!
  trap 'kill "$SERVER" 2>/dev/null || true' EXIT
  PORT=
  for _ in $(seq 1 100); do
    PORT=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/server.out" | head -1)
    [ -n "$PORT" ] && break
    sleep 0.05
  done
  [ -n "$PORT" ] || { echo "qvtestserver did not start"; cat "$work/server.out"; exit 1; }

  cat >"$work/odbcinst.ini" <<INI
[Brenvik QV7]
Driver=$build/src/libs/nrvodbc/libqv7odbc.so
INI
  cat >"$work/odbc.ini" <<INI
[bench]
Driver=Brenvik QV7
ServerAddress=127.0.0.1
ServerPort=$PORT
INI
  export ODBCSYSINI=$work ODBCINI=$work/odbc.ini HOME=$work
}
