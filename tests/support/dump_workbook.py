#!/usr/bin/env python3
"""Prints an .xlsx workbook as JSON, as openpyxl reads it back: per sheet its merged ranges and
every cell that holds a value or a fill, with its type, number format, fill and boldness."""
import datetime
import json
import sys

import openpyxl


def cell_json(cell):
    value = cell.value
    if isinstance(value, (datetime.datetime, datetime.date)):
        value = value.isoformat()
    fill = ""
    if cell.fill is not None and cell.fill.fill_type == "solid":
        fill = str(cell.fill.fgColor.rgb)[-6:]
    return {
        "value": value,
        "type": cell.data_type,
        "format": cell.number_format,
        "fill": fill,
        "bold": bool(cell.font.b),
        "fontColor": str(cell.font.color.rgb)[-6:] if cell.font.color is not None and cell.font.color.rgb else "",
    }


def main(path):
    book = openpyxl.load_workbook(path)
    sheets = []
    for sheet in book.worksheets:
        cells = {}
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is not None or cell.fill.fill_type == "solid":
                    cells[cell.coordinate] = cell_json(cell)
        sheets.append({
            "name": sheet.title,
            "merged": sorted(str(r) for r in sheet.merged_cells.ranges),
            "maxRow": sheet.max_row,
            "freeze": sheet.freeze_panes or "",
            "cells": cells,
        })
    json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False, default=str)


if __name__ == "__main__":
    main(sys.argv[1])
