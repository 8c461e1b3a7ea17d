#!/usr/bin/env python3
"""Prints the figures of bench/bulk/run.sh from its results file:
    report.py RESULTS CLK_TCK [FLOOR]
Each line: name scale rows bytes wall_s user_s sys_s maxrss_kb allocations
status backend_ticks."""
import sys

results, clk_tck = sys.argv[1], int(sys.argv[2])
floor_file = sys.argv[3] if len(sys.argv) > 3 else None
runs = {}
for line in open(results):
    f = line.split()
    if len(f) < 11:
        continue
    name, scale = f[0], int(f[1])
    rows, size = int(f[2]), int(f[3])
    wall, user, system = float(f[4]), float(f[5]), float(f[6])
    runs[(name, scale)] = {
        "rows": rows, "bytes": size, "wall": wall, "cpu": user + system, "rss": int(f[7]),
        "allocs": int(f[8]), "ok": f[9] == "0", "backend": int(f[10]) / clk_tck,
    }

def get(name, scale=1):
    r = runs.get((name, scale))
    return r if r and r["ok"] else None

names = ["qvloader", "qvimport.csv", "qvimport.pi", "qvimport.nrb", "qvunloader.csv", "qvunloader.nrb",
         "qvexport.csv", "qvexport.nrb", "psql.from", "psql.to"]
print("%-15s %9s %11s %10s %9s %11s %9s %9s %9s" % (
    "run (1x)", "MB/s", "rows/s", "cpu us/row", "cpu ms/MB", "backend us/row", "RSS MB", "RSS 4x", "allocs/rec"))
for name in names:
    r = get(name)
    if not r:
        print("%-15s %s" % (name, "not available (the run failed; see its log)"))
        continue
    r4 = get(name, 4)
    mb = r["bytes"] / 1e6
    print("%-15s %9.1f %11.0f %10.3f %9.2f %11s %9.1f %9s %9.3f" % (
        name, mb / r["wall"], r["rows"] / r["wall"], r["cpu"] * 1e6 / r["rows"],
        r["cpu"] * 1e3 / mb if mb else 0,
        "%.3f" % (r["backend"] * 1e6 / r["rows"]) if name.startswith("psql") else "-",
        r["rss"] / 1024, "%.1f" % (r4["rss"] / 1024) if r4 else "-", r["allocs"] / r["rows"]))

def per_row(r, with_backend=False):
    return (r["cpu"] + (r["backend"] if with_backend else 0)) * 1e6 / r["rows"]

def per_mb(r):
    return r["cpu"] * 1e3 / (r["bytes"] / 1e6)

print()
print("%-58s %8s %7s  %s" % ("target", "ratio", "limit", ""))
def target(label, ours, peer, value, limit):
    if not ours or not peer:
        print("%-58s %8s %7.2f  not measured" % (label, "-", limit))
        return
    v = value(ours, peer)
    print("%-58s %8.2f %7.2f  %s" % (label, v, limit, "met" if v <= limit else "NOT met"))

pf, pt = get("psql.from"), get("psql.to")
target("qvloader client CPU/row : psql \\copy from client", get("qvloader"), pf,
       lambda a, b: per_row(a) / per_row(b), 0.5)
target("qvunloader CSV client CPU/row : psql \\copy to client", get("qvunloader.csv"), pt,
       lambda a, b: per_row(a) / per_row(b), 0.5)
target("qvimport CSV client CPU/row : psql from client+backend", get("qvimport.csv"), pf,
       lambda a, b: per_row(a) / per_row(b, True), 1.0)
target("qvexport CSV client CPU/row : psql to client+backend", get("qvexport.csv"), pt,
       lambda a, b: per_row(a) / per_row(b, True), 1.0)
target("qvimport NRB client CPU/MB : psql from client CPU/MB", get("qvimport.nrb"), pf,
       lambda a, b: per_mb(a) / per_mb(b), 0.25)
target("qvexport NRB client CPU/MB : psql to client CPU/MB", get("qvexport.nrb"), pt,
       lambda a, b: per_mb(a) / per_mb(b), 0.25)
target("qvunloader NRB client CPU/MB : psql to client CPU/MB", get("qvunloader.nrb"), pt,
       lambda a, b: per_mb(a) / per_mb(b), 0.25)
for name in names:
    target("%s peak RSS 4x rows : 1x rows" % name, get(name, 4), get(name),
           lambda a, b: a["rss"] / b["rss"], 1.10)

# The floor: a tool's start-up plus the kernel's part of moving the dump's
# bytes (floor.cpp: mode bytes cpu_ms ms_per_MB). A ratio under it cannot be
# reached by a client that starts the same way and moves the bytes the same
# way, whatever its protocol.
floors = {}
if floor_file:
    for line in open(floor_file):
        f = line.split()
        if len(f) == 4:
            floors[f[0]] = float(f[3])
start = get("startup")
if floors and start:
    print()
    print("floor: a tool's start-up (qvloader on 3 rows) %.1f ms CPU; the kernel alone, per MB over loopback:" %
          (start["cpu"] * 1e3))
    print("  " + ", ".join("%s %.2f ms" % (m, floors[m]) for m in ("send", "sendfile", "recv", "splice") if m in floors))
    print("%-58s %8s %7s" % ("least reachable ratio (start-up + kernel)", "copy", "0-copy"))
    def least(label, ours, peer, copy_mode, zero_mode):
        if not ours or not peer or copy_mode not in floors:
            return
        mb = ours["bytes"] / 1e6
        def ratio(mode):
            return (start["cpu"] * 1e3 + floors[mode] * mb) / mb / per_mb(peer)
        print("%-58s %8.2f %7s" % (label, ratio(copy_mode),
                                   "%.2f" % ratio(zero_mode) if zero_mode in floors else "-"))
    least("qvimport NRB (read+send; sendfile)", get("qvimport.nrb"), pf, "send", "sendfile")
    least("qvexport NRB (recv+write; splice)", get("qvexport.nrb"), pt, "recv", "splice")
    least("qvunloader NRB (recv+write; splice)", get("qvunloader.nrb"), pt, "recv", "splice")
