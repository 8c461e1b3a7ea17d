#!/usr/bin/env bash
# The console's users and groups of a large server: COUNT users in one
# group (members, default 20000), or COUNT groups each holding the next
# (nested, default 70000), the membership rows listed in an order that
# makes the most work of each link (the one group's members shuffled, the
# chain from its bottom link up). Against isql (unixODBC) fetching the same
# two statements through the same driver and server in the same run; one
# local qvtestserver, Release build, offscreen Qt. Results are printed,
# never asserted.
#   bench/console_tree/groups.sh [members|nested [COUNT]]
# STALLS=1 also lists every GUI stall over 50 ms.
set -euo pipefail
cd "$(dirname "$0")/../.."
CASE=${1:-members}
case $CASE in
  members) COUNT=${2:-20000} ;;
  nested) COUNT=${2:-70000} ;;
  *) echo "usage: $0 [members|nested [COUNT]]"; exit 2 ;;
esac
BUILD=build/console_tree/bench-release
WORK=${BENCH_WORK:-$BUILD/console-groups-bench}
PASSWORD=bench-pw
source bench/lib/console_catalogue.sh
console_bench_build "$BUILD" "$WORK" console_groups bench/console_tree/console_groups.cpp qvc_dbview

# The server's own user table takes the ids given, so the membership rows
# can name them; a CREATE then fills the dictionary from it.
FIXTURE=$WORK/groups-$CASE-$COUNT.sql
python3 - "$CASE" "$COUNT" >"$FIXTURE" <<'PY'
import random, sys
case, count = sys.argv[1], int(sys.argv[2])
first = 1000
def batches(values):
    for at in range(0, len(values), 500):
        yield ", ".join(values[at:at + 500])
print("BEGIN;")
if case == "members":
    names = ["(%d, 'GBIG', 1)" % (first - 1)] + ["(%d, 'U%06d', 1)" % (first + i, i) for i in range(count)]
else:
    names = ["(%d, 'G%06d', 1)" % (first + i, i) for i in range(count)]
for values in batches(names):
    print("INSERT INTO QVTS_USERS (ID, NAME, DEFAULT_SCHEMA) VALUES %s;" % values)
print("CREATE SCHEMA GROUPSBENCH;")
print("COMMIT;")
if case == "members":
    print("UPDATE SYS.OXA_USER SET STATUS = 8 WHERE ID = %d;" % (first - 1))
    members = list(range(count))
    random.Random(7).shuffle(members)
    links = ["(%d, %d)" % (first - 1, first + i) for i in members]
else:
    print("UPDATE SYS.OXA_USER SET STATUS = 8 WHERE ID >= %d;" % first)
    links = ["(%d, %d)" % (first + i, first + i + 1) for i in reversed(range(count - 1))]
print("BEGIN;")
for values in batches(links):
    print("INSERT INTO SYS.OXA_GROUP_MEMBERS VALUES %s;" % values)
print("COMMIT;")
PY

console_fixture_server "$BUILD" "$WORK" "$PASSWORD" "$FIXTURE"
${BENCH_WRAP:-} "$WORK/console_groups" bench "$PASSWORD" "$CASE" "$COUNT"
