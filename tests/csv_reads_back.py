#!/usr/bin/env python3
"""Reads a result file with Python's csv module: every line must be exactly fifteen fields."""
import csv
import sys

path = sys.argv[1]
with open(path, encoding="cp1251", newline="") as f:
    rows = list(csv.reader(f, delimiter=";", quotechar='"', strict=True))

header, body = rows[0], rows[1:]
assert len(header) == 15 and header[0] == "№ ФЗ" and header[8] == "ИНН \\ КПП", header
assert body, "no rows"
for number, row in enumerate(body, start=2):
    assert len(row) == 15, f"row {number}: {len(row)} fields: {row}"
    assert row[0] in ("44", "223"), f"row {number}: column 1 is {row[0]!r}"
    assert row[11].startswith("https://"), f"row {number}: column 12 is {row[11]!r}"
    # A quote doubled in the file reads back as one; no field may hold a doubled quote.
    assert not any('""' in value for value in row), f"row {number}: {row}"
print(f"{len(body)} rows of 15 fields read back from {path}")
