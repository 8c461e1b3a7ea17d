#!/usr/bin/env python3
# The peer of the console's "Results To Excel": python3-xlsxwriter writes the
# same workbook from the same rows (sqlite3's tab-separated output with a
# header line): a bold header, the text format "@" on the text columns,
# numbers in the others, columns as wide as their longest text, constant
# memory as the console writes. Prints the seconds the writing took, from
# rows in memory to the closed file (the benchmark times the whole run).
#   xlsx_peer.py TSV TEXTCOLUMNS OUT.xlsx     (TEXTCOLUMNS: "1,3,5", from 0)
import sys
import time

import xlsxwriter

tsv, text_columns, out = sys.argv[1], {int(c) for c in sys.argv[2].split(",") if c}, sys.argv[3]
with open(tsv, encoding="utf-8") as f:
    rows = [line.rstrip("\n").split("\t") for line in f]

start = time.perf_counter()
book = xlsxwriter.Workbook(out, {"constant_memory": True})
bold = book.add_format({"bold": True})
text = book.add_format({"num_format": "@"})
bold_text = book.add_format({"bold": True, "num_format": "@"})
sheet = book.add_worksheet()
columns = len(rows[0])
for c in range(columns):
    longest = max(len(row[c]) for row in rows if c < len(row))
    sheet.set_column(c, c, min(255.0, max(2.0, longest * 1.1 + 1.0)), text if c in text_columns else None)
for r, row in enumerate(rows):
    for c, cell in enumerate(row):
        if cell == "":
            continue
        is_text = c in text_columns
        cell_format = (bold_text if is_text else bold) if r == 0 else (text if is_text else None)
        if not is_text and r > 0:
            try:
                sheet.write_number(r, c, float(cell), cell_format)
                continue
            except ValueError:
                pass
        sheet.write_string(r, c, cell, cell_format)
book.close()
print("%.6f" % (time.perf_counter() - start))
