#!/usr/bin/env python3
"""Writes ROWS rows of INTEGER, VARCHAR(20), DECIMAL(12,2), DATE, TIMESTAMP
and DOUBLE PRECISION as CSV, the same bytes on every run:
    gen_csv.py ROWS FILE"""
import random
import sys

rows, path = int(sys.argv[1]), sys.argv[2]
rng = random.Random(7)
words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa"]
with open(path, "w", newline="\n") as f:
    out = []
    for i in range(1, rows + 1):
        name = "%s-%d" % (words[i % 10], rng.randrange(1000000))
        amount = "%d.%02d" % (rng.randrange(-500000, 5000000), rng.randrange(100))
        d = "%04d-%02d-%02d" % (1990 + i % 35, 1 + i % 12, 1 + i % 28)
        ts = "%s %02d:%02d:%02d" % (d, i % 24, i % 60, (i * 7) % 60)
        x = "%.6f" % (rng.random() * 1e6)
        out.append("%d,%s,%s,%s,%s,%s\n" % (i, name, amount, d, ts, x))
        if len(out) == 10000:
            f.write("".join(out))
            out = []
    f.write("".join(out))
