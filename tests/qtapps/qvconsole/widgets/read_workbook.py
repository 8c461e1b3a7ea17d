#!/usr/bin/env python3
# Prints a workbook as JSON for the export tests: per sheet its title, its
# column widths and every cell's value, boldness and number format, as
# openpyxl reads them.
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheets = []
for sheet in book.worksheets:
    rows = []
    for row in sheet.iter_rows():
        rows.append([{"value": cell.value, "bold": bool(cell.font.b), "format": cell.number_format} for cell in row])
    widths = {name: dimension.width for name, dimension in sheet.column_dimensions.items()}
    formats = {name: dimension.number_format for name, dimension in sheet.column_dimensions.items()}
    sheets.append({"title": sheet.title, "rows": rows, "widths": widths, "columnFormats": formats})
print(json.dumps(sheets))
