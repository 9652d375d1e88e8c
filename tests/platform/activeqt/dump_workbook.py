# Prints what openpyxl sees in a workbook, as JSON: every cell's value with its type and look,
# the merges, the column widths and the row heights set in the file of each sheet.
import datetime
import json
import sys

import openpyxl


def describe(value):
    if value is None:
        return None
    if isinstance(value, bool):
        return {"type": "bool", "value": value}
    if isinstance(value, (int, float)):
        return {"type": "number", "value": float(value)}
    if isinstance(value, datetime.datetime):
        return {"type": "datetime", "value": value.isoformat()}
    if isinstance(value, datetime.date):
        return {"type": "datetime", "value": datetime.datetime(value.year, value.month, value.day).isoformat()}
    return {"type": "text", "value": str(value)}


book = openpyxl.load_workbook(sys.argv[1])
result = {}
for sheet in book.worksheets:
    cells = {}
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None and not cell.has_style:
                continue
            cells[cell.coordinate] = {
                "value": describe(cell.value),
                "size": cell.font.sz,
                "bold": bool(cell.font.b),
                "horizontal": cell.alignment.horizontal,
                "vertical": cell.alignment.vertical,
                "wrap": bool(cell.alignment.wrap_text),
                "format": cell.number_format,
                "border": [cell.border.left.style, cell.border.right.style,
                           cell.border.top.style, cell.border.bottom.style],
            }
    widths = {key: dim.width for key, dim in sheet.column_dimensions.items() if dim.width}
    heights = {str(key): dim.height for key, dim in sheet.row_dimensions.items() if dim.height}
    result[sheet.title] = {
        "cells": cells,
        "merges": sorted(str(r) for r in sheet.merged_cells.ranges),
        "widths": widths,
        "heights": heights,
    }
json.dump(result, sys.stdout, ensure_ascii=False)
